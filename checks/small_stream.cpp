// small_stream.cpp - the streaming operations with the smallest windows: one
// byte of input and one byte of output room per call, in both directions.
#include <cstdio>
#include <cstring>

#include "selftest.h"

void small_deflate(unsigned char* packed_buf, uint32_t packed_len) {
    StreamRecord stream = {};  // no allocator: the library allocates for itself
    check_ok(deflateInit(&stream, MORL_LEVEL_DEFAULT, built_version, sizeof(StreamRecord)), "deflateInit");

    stream.in_ptr = bytes_of(sample_text);
    stream.out_ptr = packed_buf;
    // Stops once the whole text is taken, even if the library still holds
    // output; the finishing calls below drain it a byte at a time.
    while (stream.in_total != sample_text_len && stream.out_total < packed_len) {
        stream.in_avail = 1;
        stream.out_avail = 1;
        check_ok(deflate(&stream, MORL_FLUSH_NONE), "deflate");
    }
    for (;;) {
        stream.out_avail = 1;
        int result = deflate(&stream, MORL_FLUSH_FINISH);
        if (result == MORL_STREAM_END) break;
        check_ok(result, "deflate");
    }
    check_ok(deflateEnd(&stream), "deflateEnd");
}

void small_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                   uint32_t plain_len) {
    write_filler(plain_buf);

    StreamRecord stream = {};
    stream.in_ptr = packed_buf;
    stream.in_avail = 0;
    stream.out_ptr = plain_buf;
    check_ok(inflateInit(&stream, built_version, sizeof(StreamRecord)), "inflateInit");

    // The stream's own length is not known: its end ends the loop, or the
    // end of either buffer does and the text comparison decides.
    while (stream.out_total < plain_len && stream.in_total < packed_len) {
        stream.in_avail = 1;
        stream.out_avail = 1;
        int result = inflate(&stream, MORL_FLUSH_NONE);
        if (result == MORL_STREAM_END) break;
        check_ok(result, "inflate");
    }
    check_ok(inflateEnd(&stream), "inflateEnd");

    if (std::strcmp(text_of(plain_buf), sample_text) != 0) fail("bad inflate\n");
    std::printf("inflate(): %s\n", text_of(plain_buf));
}
