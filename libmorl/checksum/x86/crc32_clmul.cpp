// crc32_clmul.cpp - CRC-32 by carry-less multiplication.
//
// Instead of a table lookup per byte, the message is kept as a few 128-bit
// blocks that are folded forward over the data: multiplying a block by
// x^D mod P (two carry-less multiplies) moves it D bits on, where it is XORed
// into the data found there. Several independent accumulators hide the
// multiply's latency; at the end they are folded into one block, which a
// Barrett reduction turns into the 32-bit CRC. The derivation of the
// multipliers is in crc32_fold_constants.h. Inputs too short to be worth a
// vector go to the table-driven version, as does the tail of under 16 bytes.
#include "common/portable.h"

#if MORL_X86

#include <immintrin.h>

#include "checksum/checksum.h"
#include "checksum/x86/checksum_x86.h"
#include "checksum/x86/crc32_fold_constants.h"

namespace morl {

namespace {

#define MORL_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define MORL_TARGET_VPCLMUL __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

constexpr crc_fold::FoldMultipliers kFold128 = crc_fold::fold_by(128);
constexpr crc_fold::FoldMultipliers kFold512 = crc_fold::fold_by(512);
constexpr crc_fold::FoldMultipliers kFold256 = crc_fold::fold_by(256);
constexpr crc_fold::FoldMultipliers kFold1024 = crc_fold::fold_by(1024);

MORL_TARGET_CLMUL MORL_FORCE_INLINE __m128i multipliers(crc_fold::FoldMultipliers m) {
    return _mm_set_epi64x(static_cast<long long>(m.second_lane), static_cast<long long>(m.first_lane));
}

MORL_TARGET_CLMUL MORL_FORCE_INLINE __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The block `acc` moved forward by the distance `k` was made for, XORed into
// the block found there.
MORL_TARGET_CLMUL MORL_FORCE_INLINE __m128i fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i first = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i second = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

// The CRC register of a message whose last 16 bytes are congruent to `block`
// (the register before the final complement).
MORL_TARGET_CLMUL MORL_FORCE_INLINE uint32_t reduce(__m128i block) {
    // block * x^32 = L * x^96 + H * x^32: a value below x^96, in bits 32..127.
    const __m128i high_lane = _mm_slli_si128(_mm_srli_si128(block, 8), 4);
    const __m128i narrow96 = _mm_set_epi64x(0, static_cast<long long>(crc_fold::kNarrowTo96));
    __m128i r = _mm_xor_si128(_mm_clmulepi64_si128(block, narrow96, 0x00), high_lane);
    // Its top 32 bits (bits 32..63) times x^64, added to bits 64..127: below x^64.
    const __m128i narrow64 = _mm_set_epi64x(0, static_cast<long long>(crc_fold::kNarrowTo64));
    r = _mm_xor_si128(_mm_clmulepi64_si128(r, narrow64, 0x00), r);
    const __m128i u = _mm_srli_si128(r, 8);  // the 64-bit remainder U in lane 0
    // Barrett: q (bits 0..31) from the top half of U, then U + q P.
    const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(crc_fold::kPolynomial33),
                                           static_cast<long long>(crc_fold::kBarrettQuotient));
    __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(u, low32), barrett, 0x00), low32);
    const __m128i qp = _mm_clmulepi64_si128(q, barrett, 0x10);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(u, qp), 1));
}

// Folds 16-byte blocks into `acc` while at least 16 bytes remain, then reduces
// and finishes the tail of fewer than 16 bytes by table.
MORL_TARGET_CLMUL MORL_FORCE_INLINE uint32_t finish(__m128i acc, const unsigned char* data, std::size_t length) {
    const __m128i k128 = multipliers(kFold128);
    for (; length >= 16; data += 16, length -= 16) acc = fold(acc, k128, load16(data));
    return crc32_portable(~reduce(acc), data, length);
}

// Below this the table-driven loop is as fast: set-up and reduction cost
// about as much as a few dozen bytes by table.
constexpr std::size_t kMinVectorLength = 64;

}  // namespace

// Four accumulators, 64 bytes a step.
// Invariant: acc[0..3] hold, congruent modulo P, the message up to `data`,
// acc[i] standing for the 16 bytes at data - 64 + 16 i; the initial CRC
// register is XORed into the first four message bytes.
MORL_TARGET_CLMUL uint32_t crc32_pclmul(uint32_t crc, const unsigned char* data, std::size_t length) {
    if (length < kMinVectorLength) return crc32_portable(crc, data, length);
    const __m128i start = _mm_cvtsi32_si128(static_cast<int>(~crc));
    __m128i acc0 = _mm_xor_si128(load16(data), start);
    __m128i acc1 = load16(data + 16), acc2 = load16(data + 32), acc3 = load16(data + 48);
    data += 64;
    length -= 64;
    const __m128i k512 = multipliers(kFold512);
    for (; length >= 64; data += 64, length -= 64) {
        acc0 = fold(acc0, k512, load16(data));
        acc1 = fold(acc1, k512, load16(data + 16));
        acc2 = fold(acc2, k512, load16(data + 32));
        acc3 = fold(acc3, k512, load16(data + 48));
    }
    const __m128i k128 = multipliers(kFold128);
    __m128i acc = fold(acc0, k128, acc1);
    acc = fold(acc, k128, acc2);
    acc = fold(acc, k128, acc3);
    return finish(acc, data, length);
}

namespace {

MORL_TARGET_VPCLMUL MORL_FORCE_INLINE __m256i load32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

MORL_TARGET_VPCLMUL MORL_FORCE_INLINE __m256i multipliers256(crc_fold::FoldMultipliers m) {
    return _mm256_broadcastsi128_si256(multipliers(m));
}

// fold() on both 128-bit halves at once.
MORL_TARGET_VPCLMUL MORL_FORCE_INLINE __m256i fold256(__m256i acc, __m256i k, __m256i next) {
    const __m256i first = _mm256_clmulepi64_epi128(acc, k, 0x00);
    const __m256i second = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(first, second), next);
}

// Below this the 128-bit version is as fast.
constexpr std::size_t kMinWideLength = 512;

}  // namespace

// Four 256-bit accumulators, 128 bytes a step.
// Invariant: acc[0..3] hold, congruent modulo P, the message up to `data`,
// acc[i] standing for the 32 bytes at data - 128 + 32 i.
MORL_TARGET_VPCLMUL uint32_t crc32_vpclmul(uint32_t crc, const unsigned char* data, std::size_t length) {
    if (length < kMinWideLength) return crc32_pclmul(crc, data, length);
    const __m256i start = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m256i acc0 = _mm256_xor_si256(load32(data), start);
    __m256i acc1 = load32(data + 32), acc2 = load32(data + 64), acc3 = load32(data + 96);
    data += 128;
    length -= 128;
    const __m256i k1024 = multipliers256(kFold1024);
    for (; length >= 128; data += 128, length -= 128) {
        acc0 = fold256(acc0, k1024, load32(data));
        acc1 = fold256(acc1, k1024, load32(data + 32));
        acc2 = fold256(acc2, k1024, load32(data + 64));
        acc3 = fold256(acc3, k1024, load32(data + 96));
    }
    // Four 256-bit accumulators to two (512 bits apart), to one, to 128 bits.
    const __m256i k512 = multipliers256(kFold512);
    acc0 = fold256(acc0, k512, acc2);
    acc1 = fold256(acc1, k512, acc3);
    acc0 = fold256(acc0, multipliers256(kFold256), acc1);
    const __m128i acc =
        fold(_mm256_castsi256_si128(acc0), multipliers(kFold128), _mm256_extracti128_si256(acc0, 1));
    return finish(acc, data, length);
}

}  // namespace morl

#endif  // MORL_X86
