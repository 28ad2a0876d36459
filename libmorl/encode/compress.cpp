// compress.cpp - the one-call compression operations and their bound.
#include "encode/deflate.h"
#include "morl.h"

extern "C" {

// Compresses in a single finish call over a record on the stack. *dest_len is read as the room in
// dest and overwritten with the compressed size only on success; on failure it keeps its value.
MORL_API int compressLevel(unsigned char* dest, uint32_t* dest_len, const unsigned char* source,
                           uint32_t source_len, int level) {
    // A null pointer passes only with a zero length, so an empty source may be null.
    if (!dest_len || (!dest && *dest_len > 0) || (!source && source_len > 0)) return MORL_STREAM_ERROR;
    StreamRecord record{};
    int rc = deflateInit(&record, level, MORL_VERSION, sizeof record);
    if (rc != MORL_SUCCESS) return rc;
    record.in_ptr = source;
    record.in_avail = source_len;
    record.out_ptr = dest;
    record.out_avail = *dest_len;
    rc = deflate(&record, MORL_FLUSH_FINISH);
    const uint32_t written = record.out_total;
    // Runs whatever deflate returned, so failures release the encoder too.
    deflateEnd(&record);
    if (rc == MORL_STREAM_END) {
        *dest_len = written;
        return MORL_SUCCESS;
    }
    // Anything short of the end means the room ran out.
    return rc == MORL_SUCCESS || rc == MORL_BUFFER_ERROR ? MORL_BUFFER_ERROR : rc;
}

MORL_API int compress(unsigned char* dest, uint32_t* dest_len, const unsigned char* source, uint32_t source_len) {
    return compressLevel(dest, dest_len, source, source_len, MORL_LEVEL_DEFAULT);
}

MORL_API uint32_t compressBound(uint32_t source_len) {
    // Computed for the default level, which compress uses.
    const uint64_t b = morl::encoder::bound(source_len, 15, MORL_LEVEL_DEFAULT, MORL_STRATEGY_DEFAULT,
                                            MORL_FORMAT_WRAPPED, false);
    // A plain cast would wrap, turning 4294967300 into 4.
    return b > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(b);
}

}  // extern "C"
