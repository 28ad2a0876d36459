// main.cpp - the entry routine: checks that the library is one this program
// can work with, prints the version line, sets up the two work buffers and
// runs the ten checks in their fixed order.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "selftest.h"

namespace {

constexpr uint32_t work_buffer_len = 40000;

}  // namespace

void write_filler(unsigned char* buf) { std::memcpy(buf, filler_text, filler_text_len); }

void check_ok(int code, const char* label) {
    if (code == 0) return;
    std::fprintf(stderr, "%s error: %d\n", label, code);
    std::exit(1);
}

// Ends through the ordinary exit so that lines already on standard output
// are delivered; nothing is released first.
void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(1);
}

int main(int argc, char** argv) {
    // A different first character means an incompatible library; any other
    // difference is only worth a warning.
    if (morlVersionText()[0] != built_version[0]) fail("incompatible morl version\n");
    if (std::strcmp(morlVersionText(), built_version) != 0)
        std::fprintf(stderr, "warning: different morl version\n");

    std::printf("morl version %s = 0x%04x, compile flags = 0x%lx\n", built_version,
                built_version_number, morlBuildFlags());

    // Both buffers start zero-filled and are never cleared again: the large
    // stream check compresses plain_buf as the earlier checks left it.
    uint32_t packed_len = work_buffer_len;
    uint32_t plain_len = work_buffer_len;
    auto* packed_buf = static_cast<unsigned char*>(std::calloc(packed_len, 1));
    auto* plain_buf = static_cast<unsigned char*>(std::calloc(plain_len, 1));
    if (packed_buf == nullptr || plain_buf == nullptr) {
        std::printf("out of memory\n");
        std::exit(1);
    }

    const char* file_name = argc > 1 ? argv[1] : default_file_name;

    oneshot_compress(packed_buf, packed_len, plain_buf, plain_len);
    gzfile_round_trip(file_name, plain_buf, plain_len);
    small_deflate(packed_buf, packed_len);
    small_inflate(packed_buf, packed_len, plain_buf, plain_len);
    large_deflate(packed_buf, packed_len, plain_buf, plain_len);
    large_inflate(packed_buf, packed_len, plain_buf, plain_len);
    flush_deflate(packed_buf, packed_len);
    sync_inflate(packed_buf, packed_len, plain_buf, plain_len);
    // The dictionary pair gets the whole buffer again, whatever the flush
    // check stored.
    packed_len = plain_len;
    dictionary_deflate(packed_buf, packed_len);
    dictionary_inflate(packed_buf, packed_len, plain_buf, plain_len);

    std::free(packed_buf);
    std::free(plain_buf);
    return 0;
}
