// decode_buffer.cpp - morlDecode: one stream decoded from a whole buffer of
// any size_t length in one call, through one stream whose 32-bit windows
// are moved along the buffers as the decoder uses them up.
//
// Below 2 GiB that is a single inflate call with everything: the decoder
// writes straight into the destination and never keeps a history.
#include "decode/decode_buffer.h"

#include <cstdint>

#include "common/buffer_windows.h"
#include "morl.h"

namespace morl {

namespace {

// When both buffers are used up and the stream has not ended, the stream is
// either cut short or goes on to output there was no room for; the decoder
// tells which when given one more byte of room. That byte is dropped (the
// call fails either way) and the record is left as it was.
bool more_output_waiting(StreamRecord& record) {
    unsigned char* const end = record.out_ptr;
    unsigned char byte;
    record.out_ptr = &byte;
    record.out_avail = 1;
    inflate(&record, MORL_FLUSH_NONE);
    const bool waiting = record.out_avail == 0;
    record.out_ptr = end;
    record.out_avail = 0;
    return waiting;
}

// Runs the stream to its end; MORL_SUCCESS or the failure. The record's
// pointers show how far it got.
int run_stream(StreamRecord& record, BufferRest& input, BufferRest& output) {
    for (;;) {
        input.refill(record.in_avail);
        output.refill(record.out_avail);
        const int rc = inflate(&record, MORL_FLUSH_NONE);
        if (rc == MORL_STREAM_END) return MORL_SUCCESS;
        if (rc == MORL_NEEDS_DICTIONARY) return MORL_DATA_ERROR;  // no way to give one here
        if (rc != MORL_SUCCESS && rc != MORL_BUFFER_ERROR) return rc;
        if (input.can_refill(record.in_avail) || output.can_refill(record.out_avail)) continue;
        // Neither window can be refilled. With room left the decoder stopped
        // for input, and there is no more; with input left it stopped for
        // room; with both used up it may wait for either.
        if (!output.exhausted(record.out_avail)) return MORL_DATA_ERROR;
        if (!input.exhausted(record.in_avail) || more_output_waiting(record)) return MORL_BUFFER_ERROR;
        return MORL_DATA_ERROR;
    }
}

}  // namespace

int decode_buffer(int format, const unsigned char* source, std::size_t source_len, unsigned char* dest,
                  std::size_t dest_room, std::size_t* source_used, std::size_t* dest_len,
                  std::size_t window_limit) {
    if (!source_used || !dest_len || (!source && source_len > 0) || (!dest && dest_room > 0) ||
        format < MORL_FORMAT_WRAPPED || format > MORL_FORMAT_AUTO)
        return MORL_STREAM_ERROR;
    *source_used = 0;
    *dest_len = 0;
    StreamRecord record{};
    int rc = inflateInitFormat(&record, format, 15, MORL_VERSION, sizeof record);
    if (rc != MORL_SUCCESS) return rc;
    record.in_ptr = source;
    record.out_ptr = dest;
    BufferRest input{source_len, window_limit}, output{dest_room, window_limit};
    rc = run_stream(record, input, output);
    *source_used = static_cast<std::size_t>(record.in_ptr - source);
    *dest_len = static_cast<std::size_t>(record.out_ptr - dest);
    inflateEnd(&record);
    return rc;
}

}  // namespace morl

extern "C" {

MORL_API int morlDecode(int format, const void* source, size_t source_len, void* dest, size_t dest_room,
                        size_t* source_used, size_t* dest_len) {
    return morl::decode_buffer(format, static_cast<const unsigned char*>(source), source_len,
                               static_cast<unsigned char*>(dest), dest_room, source_used, dest_len,
                               morl::kMaxBufferWindow);
}

}  // extern "C"
