// window_slide_sse2.cpp - the slide's entry drop as a saturating subtraction
// in 16-bit lanes (by <= 2^15), eight entries an instruction.
#include "common/portable.h"

#if MORL_X86

#include <emmintrin.h>

#include "encode/window_slide.h"

namespace morl {

__attribute__((target("sse2"))) void drop_positions_sse2(uint16_t* entries, uint32_t count, uint32_t by) {
    const __m128i step = _mm_set1_epi16(static_cast<short>(by));
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(entries + i);
        _mm_storeu_si128(p, _mm_subs_epu16(_mm_loadu_si128(p), step));
    }
    drop_positions_portable(entries + i, count - i, by);
}

}  // namespace morl

#endif
