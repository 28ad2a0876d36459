// deflate_format.h - the constants of the Deflate format (RFC 1951) that the
// encoder and the decoder share: symbol alphabets, the length and distance
// code tables, and the order of code-length codes.
#pragma once

#include <array>
#include <cstdint>

namespace morl::deflate_format {

constexpr unsigned kWindowBitsMax = 15;
constexpr unsigned kWindowSizeMax = 1u << kWindowBitsMax;  // 32 KiB history

constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;

constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLengthSymbol = 257;
constexpr unsigned kNumLitLenSymbols = 288;   // 286 used, 2 reserved
constexpr unsigned kNumUsedLitLenSymbols = 286;
constexpr unsigned kNumDistanceSymbols = 32;  // 30 used, 2 reserved
constexpr unsigned kNumUsedDistanceSymbols = 30;
constexpr unsigned kNumCodeLengthSymbols = 19;

constexpr unsigned kMaxCodeBits = 15;        // literal/length and distance codes
constexpr unsigned kMaxCodeLengthBits = 7;   // the code-length code

// Block types of the 2-bit BTYPE field.
enum BlockType : unsigned { kStored = 0, kFixed = 1, kDynamic = 2, kReserved = 3 };

// Code-length code symbols 16, 17, 18: repeat previous 3-6, zeros 3-10, zeros 11-138.
constexpr unsigned kRepeatPrevious = 16;
constexpr unsigned kRepeatZeroShort = 17;
constexpr unsigned kRepeatZeroLong = 18;

// The order in which code-length code lengths are sent.
constexpr std::array<uint8_t, kNumCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbols 257..285: base length and extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance symbols 0..29: base distance and extra bits.
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtraBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Code lengths of the fixed codes (block type 1).
constexpr std::array<uint8_t, kNumLitLenSymbols> make_fixed_litlen_lengths() {
    std::array<uint8_t, kNumLitLenSymbols> lengths{};
    for (unsigned i = 0; i < kNumLitLenSymbols; ++i)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return lengths;
}
constexpr auto kFixedLitLenLengths = make_fixed_litlen_lengths();
constexpr unsigned kFixedDistanceLength = 5;

// Stored blocks carry at most this many bytes.
constexpr unsigned kMaxStoredBlock = 65535;

static_assert(kLengthBase[28] == kMaxMatch);
static_assert(kDistanceBase[29] + (1u << kDistanceExtraBits[29]) - 1 == kWindowSizeMax);

}  // namespace morl::deflate_format
