// gzfile.cpp - the compressed-file operations: the sample text is built in a
// file from four kinds of writes, read back whole, then read again from the
// middle after a backward seek and a pushed-back byte.
#include <cstdio>
#include <cstring>

#include "selftest.h"

namespace {

// The library's text for the handle's last error; its code is not needed.
const char* last_error_text(GzFile* file) {
    int code = 0;
    return gzlasterror(file, &code);
}

}  // namespace

void gzfile_round_trip(const char* file_name, unsigned char* plain_buf, uint32_t plain_len) {
    // The tail of the sample text from offset 6: a blank and "hello!".
    const char* sample_tail = sample_text + 6;

    GzFile* file = gzopen(file_name, "wb");
    if (file == nullptr) fail("gzopen error\n");
    gzputbyte(file, 'h');  // result not examined: a lost byte shows in the read
    if (gzputs(file, "ello") != 4) fail("gzputs err: %s\n", last_error_text(file));
    if (gzprintf(file, ", %s!", "hello") != 8) fail("gzprintf err: %s\n", last_error_text(file));
    // A forward seek while writing adds the text's terminating zero byte.
    gzseek(file, 1L, SEEK_CUR);
    gzrelease(file);

    file = gzopen(file_name, "rb");
    if (file == nullptr) fail("gzopen error\n");
    write_filler(plain_buf);
    if (gzread(file, plain_buf, plain_len) != static_cast<int>(sample_text_len))
        fail("gzread err: %s\n", last_error_text(file));
    if (std::strcmp(text_of(plain_buf), sample_text) != 0) fail("bad gzread: %s\n", text_of(plain_buf));
    std::printf("gzread(): %s\n", text_of(plain_buf));

    long position = gzseek(file, -8L, SEEK_CUR);
    if (position != 6 || gztell(file) != 6)
        fail("gzseek error, pos=%ld, gztell=%ld\n", position, gztell(file));

    int byte = gzgetc(file);
    if (byte != ' ') fail("gzgetc error\n");
    if (gzungetc(byte, file) != ' ') fail("gzungetc error\n");

    // Reads the pushed-back blank, "hello!" and the zero byte, then the data end.
    gzgets(file, reinterpret_cast<char*>(plain_buf), static_cast<int>(plain_len));
    if (std::strlen(text_of(plain_buf)) != 7) fail("gzgets err after gzseek: %s\n", last_error_text(file));
    if (std::strcmp(text_of(plain_buf), sample_tail) != 0) fail("bad gzgets after gzseek\n");
    std::printf("gzgets() after gzseek: %s\n", text_of(plain_buf));

    gzrelease(file);
}
