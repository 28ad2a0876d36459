// large_stream.cpp - whole-buffer streaming: three pieces compressed into one
// stream while the level and strategy change between them, then decompressed
// through one reused output window, counting only the bytes that come out.
#include <cstdio>

#include "selftest.h"

void large_deflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                   uint32_t plain_len) {
    StreamRecord stream = {};
    check_ok(deflateInit(&stream, 1, built_version, sizeof(StreamRecord)), "deflateInit");

    // One output window for the whole stream.
    stream.out_ptr = packed_buf;
    stream.out_avail = packed_len;

    // The sample text and zero bytes: the call must take all of it.
    stream.in_ptr = plain_buf;
    stream.in_avail = plain_len;
    check_ok(deflate(&stream, MORL_FLUSH_NONE), "deflate");
    if (stream.in_avail != 0) fail("deflate not greedy\n");

    // Stored, read from the buffer the output is being written into. The
    // retuning results are not examined; a failure shows later, if at all.
    deflateRetune(&stream, 0, MORL_STRATEGY_DEFAULT);
    stream.in_ptr = packed_buf;
    stream.in_avail = packed_len / 2;
    check_ok(deflate(&stream, MORL_FLUSH_NONE), "deflate");

    deflateRetune(&stream, 9, MORL_STRATEGY_FILTERED);
    stream.in_ptr = plain_buf;
    stream.in_avail = plain_len;
    check_ok(deflate(&stream, MORL_FLUSH_NONE), "deflate");

    if (deflate(&stream, MORL_FLUSH_FINISH) != MORL_STREAM_END)
        fail("deflate should report MORL_STREAM_END\n");
    check_ok(deflateEnd(&stream), "deflateEnd");
}

void large_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                   uint32_t plain_len) {
    write_filler(plain_buf);

    StreamRecord stream = {};
    stream.in_ptr = packed_buf;
    stream.in_avail = packed_len;
    check_ok(inflateInit(&stream, built_version, sizeof(StreamRecord)), "inflateInit");

    // Every call writes over the same window: only the count matters.
    for (;;) {
        stream.out_ptr = plain_buf;
        stream.out_avail = plain_len;
        int result = inflate(&stream, MORL_FLUSH_NONE);
        if (result == MORL_STREAM_END) break;
        check_ok(result, "large inflate");
    }
    check_ok(inflateEnd(&stream), "inflateEnd");

    if (stream.out_total != 2 * plain_len + packed_len / 2)
        fail("bad large inflate: %ld\n", static_cast<long>(stream.out_total));
    std::printf("large_inflate(): OK\n");
}
