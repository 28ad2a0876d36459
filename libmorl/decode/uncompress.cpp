// uncompress.cpp - whole-buffer decoding of one wrapped stream: a single
// inflate call with the whole input and the whole output room.
#include "morl.h"

extern "C" {

MORL_API int uncompress(unsigned char* dest, uint32_t* dest_len, const unsigned char* source,
                        uint32_t source_len) {
    if (!dest_len || (!dest && *dest_len > 0) || (!source && source_len > 0)) return MORL_STREAM_ERROR;
    StreamRecord record{};
    record.in_ptr = source;
    record.in_avail = source_len;
    record.out_ptr = dest;
    record.out_avail = *dest_len;
    int rc = inflateInit(&record, MORL_VERSION, static_cast<int>(sizeof record));
    if (rc != MORL_SUCCESS) return rc;
    rc = inflate(&record, MORL_FLUSH_FINISH);
    inflateEnd(&record);
    switch (rc) {
        case MORL_STREAM_END:
            *dest_len = record.out_total;
            return MORL_SUCCESS;
        case MORL_SUCCESS:
        case MORL_BUFFER_ERROR:
            // The stream did not end. With all of the input used it never
            // will, however large the room: the data is cut short (a room
            // that fills exactly at the end of the data says nothing about
            // it). Only input left over behind a full room means more room
            // would let the stream go on.
            return record.in_avail > 0 && record.out_avail == 0 ? MORL_BUFFER_ERROR : MORL_DATA_ERROR;
        case MORL_NEEDS_DICTIONARY:
            return MORL_DATA_ERROR;  // no way to supply one here
        default:
            return rc;
    }
}

}  // extern "C"
