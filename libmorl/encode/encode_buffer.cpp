// encode_buffer.cpp - morlEncode and morlEncodeBound: a whole buffer of any
// size_t length compressed in one call, through one stream whose 32-bit
// windows are moved along the buffers as the encoder uses them up.
#include "encode/encode_buffer.h"

#include <algorithm>
#include <cstdint>

#include "common/buffer_windows.h"
#include "encode/deflate.h"
#include "morl.h"

namespace morl::encoder {

namespace {

bool encodable_format(int format) {
    return format == MORL_FORMAT_WRAPPED || format == MORL_FORMAT_RAW || format == MORL_FORMAT_GZIP;
}

// Runs the stream to its end; MORL_SUCCESS or the failure.
int run_stream(StreamRecord& record, BufferRest& input, BufferRest& output) {
    for (;;) {
        input.refill(record.in_avail);
        output.refill(record.out_avail);
        const int rc = deflate(&record, input.left == 0 ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
        if (rc == MORL_STREAM_END) return MORL_SUCCESS;
        if (rc != MORL_SUCCESS && rc != MORL_BUFFER_ERROR) return rc;
        // A NONE call takes its whole input window while room remains, and a
        // FINISH call stops short of the end only when the room runs out: a
        // window that cannot be refilled means the destination is full.
        if (!input.can_refill(record.in_avail) && !output.can_refill(record.out_avail)) return MORL_BUFFER_ERROR;
    }
}

}  // namespace

int encode_buffer(int format, int level, const unsigned char* source, std::size_t source_len,
                  unsigned char* dest, std::size_t dest_room, std::size_t* dest_len,
                  std::size_t window_limit) {
    if (!dest_len) return MORL_STREAM_ERROR;
    *dest_len = 0;
    if ((!source && source_len > 0) || (!dest && dest_room > 0) || !encodable_format(format))
        return MORL_STREAM_ERROR;
    StreamRecord record{};
    int rc = deflateInitFormat(&record, level, format, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof record);
    if (rc != MORL_SUCCESS) return rc;
    record.in_ptr = source;
    record.out_ptr = dest;
    BufferRest input{source_len, window_limit}, output{dest_room, window_limit};
    rc = run_stream(record, input, output);
    if (rc == MORL_SUCCESS) *dest_len = static_cast<std::size_t>(record.out_ptr - dest);
    deflateEnd(&record);
    return rc;
}

}  // namespace morl::encoder

extern "C" {

MORL_API size_t morlEncodeBound(int format, size_t source_len) {
    if (!morl::encoder::encodable_format(format)) return 0;
    // The encoder's bound grows with the length by less than the length
    // itself, so a 64-bit sum that wrapped around comes out below it.
    uint64_t most = 0;
    for (int level = 0; level <= 9; ++level) {
        const uint64_t b = morl::encoder::bound(source_len, 15, level, MORL_STRATEGY_DEFAULT, format, false);
        if (b < source_len) return SIZE_MAX;
        most = std::max(most, b);
    }
    return static_cast<size_t>(std::min<uint64_t>(most, SIZE_MAX));
}

MORL_API int morlEncode(int format, int level, const void* source, size_t source_len, void* dest,
                        size_t dest_room, size_t* dest_len) {
    return morl::encoder::encode_buffer(format, level, static_cast<const unsigned char*>(source), source_len,
                                        static_cast<unsigned char*>(dest), dest_room, dest_len,
                                        morl::kMaxBufferWindow);
}

}  // extern "C"
