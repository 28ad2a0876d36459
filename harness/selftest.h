// selftest.h - what the entry routine and the checks share: the sample data,
// the version the program is built against, the result check and the checks
// themselves, in the order main runs them.
#pragma once

#include <cstdint>

#include "morl.h"

// "hello, hello!" and its zero: always 14 bytes, the zero included, so that
// the zero travels through every round trip and ends the compared text.
inline constexpr char sample_text[] = "hello, hello!";
inline constexpr uint32_t sample_text_len = 14;
static_assert(sizeof(sample_text) == sample_text_len);

// The preset dictionary, always passed as 6 bytes (its zero included).
inline constexpr char sample_dictionary[] = "hello";
inline constexpr uint32_t sample_dictionary_len = 6;
static_assert(sizeof(sample_dictionary) == sample_dictionary_len);

// Written over the start of the output buffer before each decompression, so
// that one that writes nothing leaves a text the comparisons reject.
inline constexpr char filler_text[] = "garbage";
inline constexpr uint32_t filler_text_len = 8;
static_assert(sizeof(filler_text) == filler_text_len);

// The library version this program is built against.
inline constexpr char built_version[] = MORL_VERSION;
inline constexpr unsigned built_version_number = MORL_VERSION_NUMBER;

inline constexpr char default_file_name[] = "foo.gz";

// The library takes bytes; the sample data are texts.
inline const unsigned char* bytes_of(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}
inline const char* text_of(const unsigned char* bytes) {
    return reinterpret_cast<const char*>(bytes);
}

// Writes filler_text over the start of buf.
void write_filler(unsigned char* buf);

// Returns when code is 0; otherwise prints "LABEL error: CODE" on standard
// error and ends the process with status 1.
void check_ok(int code, const char* label);

// Prints a failure message (a printf format and its arguments) on standard
// error and ends the process with status 1, leaving everything open as it is.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The checks, in run order. Each either returns or ends the process.
void oneshot_compress(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                      uint32_t plain_len);
void gzfile_round_trip(const char* file_name, unsigned char* plain_buf, uint32_t plain_len);
void small_deflate(unsigned char* packed_buf, uint32_t packed_len);
void small_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                   uint32_t plain_len);
void large_deflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                   uint32_t plain_len);
void large_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                   uint32_t plain_len);
void flush_deflate(unsigned char* packed_buf, uint32_t& packed_len);
void sync_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                  uint32_t plain_len);
void dictionary_deflate(unsigned char* packed_buf, uint32_t packed_len);
void dictionary_inflate(unsigned char* packed_buf, uint32_t packed_len, unsigned char* plain_buf,
                        uint32_t plain_len);
