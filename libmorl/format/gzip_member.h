// gzip_member.h - the frame of a gzip member (RFC 1952) around its Deflate
// data: the header, read from input that arrives in pieces of any size, and
// the CRC-32 and length trailer. The streaming decoder (gzip format) and the
// file reader both read members through this one parser.
//
// The header is ten fixed bytes (magic, method, flags, time, extra flags,
// system) followed by the optional fields the flags announce: an extra field
// with a two-byte length, a zero-terminated name, a zero-terminated comment
// and a 16-bit header CRC. Names and comments have no length limit, so the
// parser never needs the whole header at once: it walks the fields in
// pieces, keeping only counts and the running CRC-32, and hands each field's
// bytes to an optional sink as it meets them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/wrapper.h"

namespace morl::gzip_member {

// The header fields a sink receives, in header order. `flags` is the flag
// byte (bit 0 is the text hint), `time` the 4-byte little-endian
// modification time.
enum class HeaderField : uint8_t { flags, time, extra_flags, os, extra, name, comment };

// Where the parser hands the header's fields, when set. Each field the
// header holds comes as one or more pieces of its bytes, the last with
// `ends` set (an empty field: one empty piece). Names and comments come
// without their zero, the extra field without its length. Pieces point into
// the input given to feed and are valid only during the call. They are handed
// as they are parsed, so a fault found later (a wrong header CRC) comes
// after the fields it covers.
struct HeaderSink {
    using Take = void (*)(void* context, HeaderField field, const unsigned char* bytes, std::size_t size,
                          bool ends);
    Take take = nullptr;
    void* context = nullptr;
};

enum class HeaderStatus { need_more, complete, bad };

class HeaderParser {
  public:
    HeaderParser() = default;
    explicit HeaderParser(HeaderSink sink) : sink_(sink) {}

    // Consumes header bytes from data[0, size) and stores how many in *used.
    // need_more: all of them were header, more is needed; complete: the
    // header ended after *used bytes (the Deflate data follows); bad: the
    // header is invalid, problem() says why.
    HeaderStatus feed(const unsigned char* data, std::size_t size, std::size_t* used);

    // Back to the start of a header; the sink stays.
    void reset() { *this = HeaderParser{sink_}; }

    const char* problem() const { return problem_; }
    uint8_t flags() const { return fixed_[3]; }

  private:
    enum class Field : uint8_t { fixed, extra_length, extra, name, comment, header_crc, done };

    HeaderStatus fail(const char* why);
    // The field that follows `field` under the header's flags.
    Field next_field(Field field) const;
    // Checks the fixed bytes gathered so far; false (and the problem set)
    // at the first one that cannot start a member header.
    bool fixed_bytes_valid();
    void hand(HeaderField field, const unsigned char* bytes, std::size_t size, bool ends) const {
        if (sink_.take) sink_.take(sink_.context, field, bytes, size, ends);
    }

    HeaderSink sink_;
    Field field_ = Field::fixed;
    unsigned char fixed_[wrapper::kGzipHeaderSize] = {};
    unsigned char pair_[2] = {};  // the extra length or the header CRC being read
    uint32_t count_ = 0;          // bytes of the current fixed-size field read so far
    uint32_t extra_left_ = 0;
    uint32_t crc_ = 0;            // CRC-32 of every header byte before the header CRC
    const char* problem_ = nullptr;
};

// Why a member's 8-byte trailer does not fit the data decoded before it
// (its CRC-32, and its length modulo 2^32), or null when it does.
const char* trailer_problem(const unsigned char* trailer, uint32_t data_crc, uint32_t data_length);

}  // namespace morl::gzip_member
