// flush_sync.cpp - recovery from damaged data: a stream with a full-flush
// point after its first three bytes is damaged before that point, and the
// decoder skips to the point, decodes the rest and rejects the final check.
#include <cstdio>

#include "selftest.h"

namespace {

// Bytes of the sample text compressed before the full flush.
constexpr uint32_t head_len = 3;
// The byte damaged: inside the data written before the flush point.
constexpr uint32_t damaged_offset = 3;
// The stream header, offered alone first.
constexpr uint32_t header_len = 2;

}  // namespace

void flush_deflate(unsigned char* packed_buf, uint32_t& packed_len) {
    StreamRecord stream = {};
    check_ok(deflateInit(&stream, MORL_LEVEL_DEFAULT, built_version, sizeof(StreamRecord)), "deflateInit");

    stream.in_ptr = bytes_of(sample_text);
    stream.out_ptr = packed_buf;
    stream.in_avail = head_len;
    stream.out_avail = packed_len;
    check_ok(deflate(&stream, MORL_FLUSH_FULL), "deflate");

    packed_buf[damaged_offset] = static_cast<unsigned char>(packed_buf[damaged_offset] + 1);

    // The input and output windows continue where the library left them.
    stream.in_avail = sample_text_len - head_len;
    int result = deflate(&stream, MORL_FLUSH_FINISH);
    if (result != MORL_STREAM_END) check_ok(result, "deflate");  // 0 is accepted too
    check_ok(deflateEnd(&stream), "deflateEnd");

    packed_len = stream.out_total;
}

void sync_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                  uint32_t plain_len) {
    write_filler(plain_buf);

    StreamRecord stream = {};
    stream.in_ptr = packed_buf;
    stream.in_avail = header_len;
    check_ok(inflateInit(&stream, built_version, sizeof(StreamRecord)), "inflateInit");

    stream.out_ptr = plain_buf;
    stream.out_avail = plain_len;
    inflate(&stream, MORL_FLUSH_NONE);  // takes the header; result not examined

    stream.in_avail = packed_len - header_len;
    check_ok(inflateSync(&stream), "inflateSync");
    // The trailing check value covers all 14 bytes, the decoder saw 11.
    if (inflate(&stream, MORL_FLUSH_FINISH) != MORL_DATA_ERROR) fail("inflate should report DATA_ERROR\n");
    check_ok(inflateEnd(&stream), "inflateEnd");

    // No comparison: the line shows what was decoded after the flush point.
    std::printf("after inflateSync(): hel%s\n", text_of(plain_buf));
}
