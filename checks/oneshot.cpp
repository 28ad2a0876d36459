// oneshot.cpp - the one-call buffer operations: the sample text compressed by
// one call and decompressed by another must come back unchanged.
#include <cstdio>
#include <cstring>

#include "selftest.h"

void oneshot_compress(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                      uint32_t plain_len) {
    uint32_t packed_size = packed_len;
    check_ok(compress(packed_buf, &packed_size, bytes_of(sample_text), sample_text_len), "compress");

    write_filler(plain_buf);
    // The decompressed size is not examined: the text comparison decides.
    uint32_t plain_size = plain_len;
    check_ok(uncompress(plain_buf, &plain_size, packed_buf, packed_size), "uncompress");

    if (std::strcmp(text_of(plain_buf), sample_text) != 0) fail("bad uncompress\n");
    std::printf("uncompress(): %s\n", text_of(plain_buf));
}
