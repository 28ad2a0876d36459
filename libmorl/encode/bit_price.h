// bit_price.h - base-2 logarithms in fixed point, for pricing symbols by
// their share of a count (a symbol seen c times out of t costs about
// log2(t / c) bits in a code built for those counts).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace morl::bit_price {

// Fraction bits of log2_fixed's results.
constexpr unsigned kLogFractionBits = 10;

// log2(1 + i / 2^IndexBits) for i <= 2^IndexBits, with FractionBits bits
// of fraction, rounded down: squaring the mantissa, each square past 2
// gives a one bit. The last entry, log2(2), ends the range for
// interpolation.
template <class T, unsigned IndexBits, unsigned FractionBits>
constexpr std::array<T, (1u << IndexBits) + 1> make_log2_fractions() {
    static_assert(IndexBits <= 16 && FractionBits <= 30);
    constexpr uint32_t n = 1u << IndexBits;
    std::array<T, n + 1> t{};
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t m = uint64_t{n + i} << (30 - IndexBits);  // in [1, 2) as a 30-bit fraction; its square fits 61 bits
        uint32_t fraction = 0;
        for (unsigned bit = 0; bit < FractionBits; ++bit) {
            m = (m * m) >> 30;
            fraction <<= 1;
            if (m >= uint64_t{2} << 30) {
                m >>= 1;
                fraction |= 1;
            }
        }
        t[i] = static_cast<T>(fraction);
    }
    t[n] = static_cast<T>(uint32_t{1} << FractionBits);
    return t;
}

// log2(1 + i / 1024) in 1/1024ths of a bit.
inline constexpr auto kLog2Fractions = make_log2_fractions<uint16_t, 10, kLogFractionBits>();
static_assert(kLog2Fractions[0] == 0 && kLog2Fractions[1] == 1 && kLog2Fractions[512] == 599 &&
              kLog2Fractions[1023] == 1023);  // log2(1.5) = 0.58496

// log2(x) in 1/1024ths of a bit for x >= 1, from the highest set bit and
// the 10 bits below it (exact below 2048, else low by less than 1/700 of a
// bit).
constexpr uint32_t log2_fixed(uint32_t x) {
    const uint32_t whole = static_cast<uint32_t>(std::bit_width(x)) - 1;
    const uint32_t mantissa = whole <= 10 ? x << (10 - whole) : x >> (whole - 10);  // in [1024, 2048)
    return whole << kLogFractionBits | kLog2Fractions[mantissa & 1023];
}
static_assert(log2_fixed(1) == 0 && log2_fixed(2) == 1024 && log2_fixed(3) == 1024 + 599 &&
              log2_fixed(1u << 20) == 20 << 10);

}  // namespace morl::bit_price
