// wrapper.h - the two framings around Deflate data: the stream wrapper
// (2-byte header, optional dictionary identifier, stream checksum trailer)
// and the gzip member (RFC 1952 header and CRC-32/length trailer).
#pragma once

#include <cstdint>

namespace morl::wrapper {

// ---- stream wrapper
constexpr unsigned kMethodDeflate = 8;
constexpr unsigned kHeaderSize = 2;
constexpr unsigned kDictionaryIdSize = 4;
constexpr unsigned kTrailerSize = 4;
constexpr unsigned kPresetDictionaryFlag = 0x20;  // bit 5 of the second byte
constexpr unsigned kHeaderCheckDivisor = 31;

// The two header bytes for a 2^window_bits window, a level hint 0..3 and the
// dictionary flag, with the check bits making the pair a multiple of 31.
constexpr uint16_t make_header(unsigned window_bits, unsigned level_hint, bool dictionary) {
    const unsigned first = ((window_bits - 8) << 4) | kMethodDeflate;
    unsigned second = (level_hint << 6) | (dictionary ? kPresetDictionaryFlag : 0);
    second += (kHeaderCheckDivisor - (first * 256 + second) % kHeaderCheckDivisor) % kHeaderCheckDivisor;
    return static_cast<uint16_t>(first << 8 | second);
}

// The level hint of the header for a compression level 0..9.
constexpr unsigned level_hint(int level) { return level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3; }

static_assert(make_header(15, 2, false) % kHeaderCheckDivisor == 0);
static_assert(make_header(15, 2, false) >> 8 == 0x78);

// ---- gzip member
constexpr uint8_t kGzipMagic1 = 0x1f;
constexpr uint8_t kGzipMagic2 = 0x8b;
constexpr uint8_t kGzipMethodDeflate = 8;
constexpr unsigned kGzipHeaderSize = 10;  // without optional fields
constexpr unsigned kGzipTrailerSize = 8;  // CRC-32, then length mod 2^32, both little-endian
// Flag bits of header byte 3.
constexpr uint8_t kGzipFlagText = 0x01;
constexpr uint8_t kGzipFlagHeaderCrc = 0x02;
constexpr uint8_t kGzipFlagExtra = 0x04;
constexpr uint8_t kGzipFlagName = 0x08;
constexpr uint8_t kGzipFlagComment = 0x10;
constexpr uint8_t kGzipFlagsReserved = 0xe0;
constexpr uint8_t kGzipOsUnknown = 255;

}  // namespace morl::wrapper
