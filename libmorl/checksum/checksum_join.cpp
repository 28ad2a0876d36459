// checksum_join.cpp - the checksum of A followed by B from the checksums of
// A and of B, without the data.
//
// CRC-32. The CRC is linear over GF(2): feeding B's n bytes after a
// register value s gives s * x^(8n) mod P plus what B gives from zero. The
// initial all-ones value and the final complement cancel between the two
// halves, so crc(AB) = crc(A) * x^(8n) mod P  xor  crc(B). x^(8n) mod P comes
// from a table of x^(8 * 2^k) mod P, one factor for each set bit of n: at
// most 64 multiplications of 32-bit polynomials.
//
// Stream checksum. Over B, sum a grows by B's byte total and b by n times the
// a it started from plus B's own b-part; B's own value started from a = 1,
// b = 0, which gives the correction terms below, all modulo 65521.
#include <array>

#include "checksum/checksum.h"
#include "morl.h"

namespace morl {

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected: bit 31 holds x^0

// a * b mod P in the CRC register's bit order. Walks a's coefficients from
// x^0 up while b is multiplied by x at each step.
constexpr uint32_t multiply_mod_p(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 0x80000000u; bit != 0 && a != 0; bit >>= 1) {
        if (a & bit) {
            product ^= b;
            a ^= bit;
        }
        b = (b >> 1) ^ (kCrcPolynomial & (0u - (b & 1)));
    }
    return product;
}

// kZerosPowers[k] = x^(8 * 2^k) mod P: the register's multiplier for 2^k
// zero bytes. Each entry is the square of the one before, from x^8.
constexpr std::array<uint32_t, 64> make_zeros_powers() {
    std::array<uint32_t, 64> powers{};
    powers[0] = 0x00800000u;  // x^8
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = multiply_mod_p(powers[k - 1], powers[k - 1]);
    return powers;
}

constexpr auto kZerosPowers = make_zeros_powers();

}  // namespace

uint32_t crc32_join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    uint32_t shifted = crc_a;
    for (std::size_t k = 0; length_b != 0; ++k, length_b >>= 1)
        if (length_b & 1) shifted = multiply_mod_p(shifted, kZerosPowers[k]);
    return shifted ^ crc_b;
}

uint32_t stream_checksum_join(uint32_t sum_a, uint32_t sum_b, uint64_t length_b) {
    constexpr uint64_t m = kChecksumModulus;
    const uint64_t a1 = (sum_a & 0xffff) % m, b1 = (sum_a >> 16) % m;
    const uint64_t a2 = (sum_b & 0xffff) % m, b2 = (sum_b >> 16) % m;
    const uint64_t n = length_b % m;
    // a = a1 + a2 - 1; b = b1 + b2 + n (a1 - 1); each term below m, so the
    // sums stay far from overflow.
    const uint64_t a = (a1 + a2 + m - 1) % m;
    const uint64_t b = (b1 + b2 + n * ((a1 + m - 1) % m)) % m;
    return static_cast<uint32_t>(b << 16 | a);
}

}  // namespace morl

extern "C" {

MORL_API uint32_t morlCrc32Join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    return morl::crc32_join(crc_a, crc_b, length_b);
}

MORL_API uint32_t morlChecksumJoin(uint32_t sum_a, uint32_t sum_b, uint64_t length_b) {
    return morl::stream_checksum_join(sum_a, sum_b, length_b);
}

}  // extern "C"
