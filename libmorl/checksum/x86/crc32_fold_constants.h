// crc32_fold_constants.h - the multipliers of CRC-32 by carry-less
// multiplication, derived at compile time from the polynomial.
//
// Bit order. The CRC is bit-reflected: the first bit of the message is bit 0
// of its first byte, and the CRC register's bit 0 holds the coefficient of
// x^31. A 16-byte block loaded little-endian into a 128-bit register
// therefore holds the polynomial sum of bit[m] * x^(127-m), and a 64-bit lane
// holds sum of bit[i] * x^(63-i). In that view the 127-bit integer result of
// a carry-less multiply of two 64-bit lanes, read as a 128-bit register, is
// their polynomial product times x; so each multiplier below is chosen one
// power of x lower.
//
// Folding. A 128-bit block A sitting D bits ahead of later data stands for
// A * x^D; writing A = L * x^64 + H (L the lane of the first eight bytes),
// A * x^D = L * x^(D+64) + H * x^D, and each term is replaced by the lane
// times (x^k mod P), a 32-bit polynomial, giving a 128-bit value congruent
// modulo P that lines up with the block D bits later. Only congruence
// matters: the CRC is the remainder of the whole.
#pragma once

#include <cstdint>

namespace morl::crc_fold {

constexpr uint32_t kPolynomialReflected = 0xEDB88320u;

// x^n mod P in the CRC register's bit order (bit 0 holds x^31).
constexpr uint32_t x_pow_mod_p(unsigned n) {
    uint32_t r = 0x80000000u;  // x^0
    for (unsigned i = 0; i < n; ++i) r = (r >> 1) ^ (kPolynomialReflected & (0u - (r & 1)));
    return r;
}

// Multipliers for folding a block forward by `distance` bits. A 32-bit
// constant in the low half of a lane stands for itself times x^32, so with
// the extra x of the multiply the first lane (L) needs x^(D+64-33) and the
// second (H) x^(D-33).
struct FoldMultipliers {
    uint64_t first_lane, second_lane;
};
constexpr FoldMultipliers fold_by(unsigned distance) {
    return {x_pow_mod_p(distance + 31), x_pow_mod_p(distance - 33)};
}

// Reduction of the last 128-bit block B to the CRC, B * x^32 mod P, in two
// narrowing steps and a Barrett reduction. The narrowing multipliers sit in
// the high half of their lane (standing for themselves, so products stay
// below 96 and 64 bits): first L * x^96 via x^95, then the top 32 bits of
// the 96-bit result times x^64 via x^63.
constexpr uint64_t kNarrowTo96 = uint64_t{x_pow_mod_p(95)} << 32;
constexpr uint64_t kNarrowTo64 = uint64_t{x_pow_mod_p(63)} << 32;

// Barrett reduction of a 64-bit remainder U: q = floor(floor(U / x^32) * mu / x^32)
// with mu = floor(x^64 / P) is exactly floor(U / P), and U + q P leaves the
// remainder. Both 33-bit constants are stored reflected in bits 0..32
// (bit i holds x^(32-i)), which lines q and the remainder up on 32-bit lanes.
constexpr uint64_t reflect33(uint64_t normal) {
    uint64_t out = 0;
    for (int d = 0; d <= 32; ++d)
        if ((normal >> d) & 1) out |= uint64_t{1} << (32 - d);
    return out;
}

// floor(x^64 / P) by long division, in normal order (bit d holds x^d).
constexpr uint64_t barrett_quotient_normal() {
    constexpr uint64_t p_low = 0x04C11DB7u;  // P without its x^32 term
    uint64_t quotient = uint64_t{1} << 32;   // x^64 = x^32 * P + (p_low << 32)
    uint64_t remainder = p_low << 32;
    for (int d = 63; d >= 32; --d) {
        if ((remainder >> d) & 1) {
            quotient |= uint64_t{1} << (d - 32);
            remainder ^= (uint64_t{1} << d) ^ (p_low << (d - 32));
        }
    }
    return quotient;
}

constexpr uint64_t kBarrettQuotient = reflect33(barrett_quotient_normal());
constexpr uint64_t kPolynomial33 = (uint64_t{kPolynomialReflected} << 1) | 1;

static_assert(kPolynomial33 == reflect33(0x104C11DB7u), "the two spellings of P agree");

}  // namespace morl::crc_fold
