// checksum_simd.cpp - the stream checksum on 16- and 32-byte vectors.
//
// For a run of blocks of W bytes, with a0, b0 the sums before the run and n
// its length, the sums after it are
//   a = a0 + sum of bytes
//   b = b0 + n a0 + sum over blocks k of W * (sum of the bytes before block k)
//         + sum over bytes of (W - i) * byte, i its place within its block.
// Per block the vector code adds the bytes (SAD against zero), the weighted
// bytes (multiply-add with the weights W..1) and the byte sum so far into
// 32-bit lanes; the modulo is taken once a run, whose length keeps every
// lane and the scalar sums below 2^32 as in the portable version.
#include "common/portable.h"

#if MORL_X86

#include <immintrin.h>

#include "checksum/checksum.h"
#include "checksum/x86/checksum_x86.h"

namespace morl {

namespace {

// The longest run of whole blocks whose sums cannot overflow 32 bits
// (5552 bytes, as in the portable version), for W = 32; it serves W = 16 too.
constexpr std::size_t kRunBytes = 5552 / 32 * 32;
static_assert(kRunBytes % 16 == 0 && kRunBytes <= 5552);

// Folds one run's vector sums into the scalar sums and takes the modulo.
// Kept in 64 bits so the bound only has to hold for the lanes.
MORL_FORCE_INLINE void add_run(uint32_t& a, uint32_t& b, std::size_t run_length, unsigned block_bytes,
                               uint64_t byte_sum, uint64_t prefix_sum, uint64_t weighted_sum) {
    const uint64_t b_total = b + uint64_t{a} * run_length + block_bytes * prefix_sum + weighted_sum;
    a = static_cast<uint32_t>((a + byte_sum) % kChecksumModulus);
    b = static_cast<uint32_t>(b_total % kChecksumModulus);
}

#define MORL_TARGET_SSSE3 __attribute__((target("ssse3")))
#define MORL_TARGET_AVX2 __attribute__((target("avx2")))

MORL_TARGET_SSSE3 MORL_FORCE_INLINE uint64_t sum_lanes32(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Invariant: `data` has at least `blocks` * 16 bytes; the lanes start at zero
// and `blocks` * 16 <= kRunBytes keeps them below 2^32.
MORL_TARGET_SSSE3 void run_ssse3(uint32_t& a, uint32_t& b, const unsigned char* data, std::size_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1);
    __m128i byte_sum = zero, prefix_sum = zero, weighted_sum = zero;
    for (std::size_t k = 0; k < blocks; ++k, data += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        prefix_sum = _mm_add_epi32(prefix_sum, byte_sum);
        byte_sum = _mm_add_epi32(byte_sum, _mm_sad_epu8(v, zero));
        weighted_sum = _mm_add_epi32(weighted_sum, _mm_madd_epi16(_mm_maddubs_epi16(v, weights), ones));
    }
    add_run(a, b, blocks * 16, 16, sum_lanes32(byte_sum), sum_lanes32(prefix_sum), sum_lanes32(weighted_sum));
}

MORL_TARGET_AVX2 MORL_FORCE_INLINE uint64_t sum_lanes32(__m256i v) {
    return sum_lanes32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// As run_ssse3, with 32-byte blocks.
MORL_TARGET_AVX2 void run_avx2(uint32_t& a, uint32_t& b, const unsigned char* data, std::size_t blocks) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                             16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i byte_sum = zero, prefix_sum = zero, weighted_sum = zero;
    for (std::size_t k = 0; k < blocks; ++k, data += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        prefix_sum = _mm256_add_epi32(prefix_sum, byte_sum);
        byte_sum = _mm256_add_epi32(byte_sum, _mm256_sad_epu8(v, zero));
        weighted_sum =
            _mm256_add_epi32(weighted_sum, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    add_run(a, b, blocks * 32, 32, sum_lanes32(byte_sum), sum_lanes32(prefix_sum), sum_lanes32(weighted_sum));
}

using RunFn = void (*)(uint32_t&, uint32_t&, const unsigned char*, std::size_t);

// Whole blocks in runs of at most kRunBytes, the tail by the portable loop.
MORL_FORCE_INLINE uint32_t by_runs(RunFn run, std::size_t block_bytes, uint32_t value, const unsigned char* data,
                                   std::size_t length) {
    uint32_t a = value & 0xffff, b = value >> 16;
    while (length >= block_bytes) {
        const std::size_t bytes = (length < kRunBytes ? length : kRunBytes) / block_bytes * block_bytes;
        run(a, b, data, bytes / block_bytes);
        data += bytes;
        length -= bytes;
    }
    return stream_checksum_portable((b << 16) | a, data, length);
}

}  // namespace

uint32_t stream_checksum_ssse3(uint32_t value, const unsigned char* data, std::size_t length) {
    return by_runs(run_ssse3, 16, value, data, length);
}

uint32_t stream_checksum_avx2(uint32_t value, const unsigned char* data, std::size_t length) {
    return by_runs(run_avx2, 32, value, data, length);
}

}  // namespace morl

#endif  // MORL_X86
