// gzfile_header.h - reads the header of a gzip member (RFC 1952) from input
// that arrives in pieces of any size.
//
// The header is ten fixed bytes (magic, method, flags, time, extra flags,
// system) followed by the optional fields the flags announce: an extra field
// with a two-byte length, a zero-terminated name, a zero-terminated comment
// and a 16-bit header CRC. Names and comments have no length limit, so the
// parser never needs the whole header at once: it walks the fields byte by
// byte, keeping only counts and the running CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morl::gz {

enum class HeaderStatus { need_more, complete, bad };

class MemberHeaderParser {
  public:
    // Consumes header bytes from data[0, size) and stores how many in *used.
    // need_more: all of them were header, more is needed; complete: the
    // header ended after *used bytes (the Deflate data follows); bad: the
    // header is invalid, problem() says why.
    HeaderStatus feed(const unsigned char* data, std::size_t size, std::size_t* used);

    // Back to the start of a header.
    void reset() { *this = MemberHeaderParser{}; }

    const char* problem() const { return problem_; }
    uint8_t flags() const { return fixed_[3]; }

  private:
    enum class Field { fixed, extra_length, extra, name, comment, header_crc, done };

    HeaderStatus fail(const char* why);
    // The field that follows `field` under the header's flags.
    Field next_field(Field field) const;

    Field field_ = Field::fixed;
    unsigned char fixed_[10] = {};
    unsigned char pair_[2] = {};  // the extra length or the header CRC being read
    uint32_t count_ = 0;          // bytes of the current field read so far
    uint32_t extra_left_ = 0;
    uint32_t crc_ = 0;            // CRC-32 of every header byte before the header CRC
    const char* problem_ = nullptr;
};

}  // namespace morl::gz
