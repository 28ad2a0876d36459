// window_slide.h - the one loop of the window slide: every chain entry drops
// by the slide's distance, and entries below it become 0 ("no candidate");
// the versions the CPU dispatch chooses from (cpu_dispatch.h).
#pragma once

#include <cstdint>

#include "common/cpu_dispatch.h"

namespace morl {

using DropPositionsSignature = void(uint16_t* entries, uint32_t count, uint32_t by);

// Always built, and the last row of the table.
void drop_positions_portable(uint16_t* entries, uint32_t count, uint32_t by);

#if MORL_X86
void drop_positions_sse2(uint16_t* entries, uint32_t count, uint32_t by);  // sse2
void drop_positions_avx2(uint16_t* entries, uint32_t count, uint32_t by);  // avx2
#endif

inline constexpr CpuPath<DropPositionsSignature> kDropPositionsPaths[] = {
#if MORL_X86
    {"avx2", kCpuAvx2, drop_positions_avx2},
    {"sse2", kCpuSse2, drop_positions_sse2},
#endif
    {"portable", 0, drop_positions_portable},
};
using DropPositionsDispatch = CpuDispatch<kDropPositionsPaths>;

}  // namespace morl
