// window_slide_avx2.cpp - the slide's entry drop as a saturating subtraction
// in 16-bit lanes (by <= 2^15), sixteen entries an instruction.
#include "common/portable.h"

#if MORL_X86

#include <immintrin.h>

#include "encode/window_slide.h"

namespace morl {

__attribute__((target("avx2"))) void drop_positions_avx2(uint16_t* entries, uint32_t count, uint32_t by) {
    const __m256i step = _mm256_set1_epi16(static_cast<short>(by));
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i* p = reinterpret_cast<__m256i*>(entries + i);
        _mm256_storeu_si256(p, _mm256_subs_epu16(_mm256_loadu_si256(p), step));
    }
    drop_positions_portable(entries + i, count - i, by);
}

}  // namespace morl

#endif
