// window_slide.cpp - the portable version of the slide's entry drop.
#include "encode/window_slide.h"

namespace morl {

void drop_positions_portable(uint16_t* entries, uint32_t count, uint32_t by) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t e = entries[i];
        entries[i] = e >= by ? static_cast<uint16_t>(e - by) : uint16_t{0};
    }
}

}  // namespace morl
