// dictionary.cpp - preset dictionaries: the sample text compressed after the
// sample dictionary was given, and decompressed by supplying the same
// dictionary when the decoder asks for it by its identifier.
#include <cstdio>
#include <cstring>

#include "selftest.h"

namespace {

// The identifier the library gave the dictionary while compressing; the
// decoder must ask for this one.
uint32_t dictionary_id = 0;

}  // namespace

void dictionary_deflate(unsigned char* packed_buf, uint32_t packed_len) {
    StreamRecord stream = {};
    check_ok(deflateInit(&stream, 9, built_version, sizeof(StreamRecord)), "deflateInit");
    check_ok(deflateSetDictionary(&stream, bytes_of(sample_dictionary), sample_dictionary_len),
             "deflateSetDictionary");
    dictionary_id = stream.check_value;

    stream.out_ptr = packed_buf;
    stream.out_avail = packed_len;
    stream.in_ptr = bytes_of(sample_text);
    stream.in_avail = sample_text_len;
    if (deflate(&stream, MORL_FLUSH_FINISH) != MORL_STREAM_END) fail("deflate should report MORL_STREAM_END\n");
    check_ok(deflateEnd(&stream), "deflateEnd");
}

void dictionary_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                        uint32_t plain_len) {
    write_filler(plain_buf);

    StreamRecord stream = {};
    stream.in_ptr = packed_buf;
    stream.in_avail = packed_len;
    check_ok(inflateInit(&stream, built_version, sizeof(StreamRecord)), "inflateInit");

    // One output window: output continues across the dictionary call. A
    // stream that never asks for a dictionary passes if its text is right.
    stream.out_ptr = plain_buf;
    stream.out_avail = plain_len;
    for (;;) {
        int result = inflate(&stream, MORL_FLUSH_NONE);
        if (result == MORL_STREAM_END) break;
        if (result == MORL_NEEDS_DICTIONARY) {
            if (stream.check_value != dictionary_id) fail("unexpected dictionary");
            result = inflateLoadDictionary(&stream, bytes_of(sample_dictionary), sample_dictionary_len);
        }
        check_ok(result, "inflate with dict");
    }
    check_ok(inflateEnd(&stream), "inflateEnd");

    if (std::strcmp(text_of(plain_buf), sample_text) != 0) fail("bad inflate with dict\n");
    std::printf("inflate with dictionary: %s\n", text_of(plain_buf));
}
