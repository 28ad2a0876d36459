// copy_block.cpp - copy_block: 64-byte steps of 16-byte moves.
#include "decode/copy_block.h"

#include <cstring>

namespace morl {

void copy_block(unsigned char* dst, const unsigned char* src, std::size_t n) {
    constexpr std::size_t kStep = 64;
    constexpr std::size_t kMove = 16;
    while (n >= kStep) {
        for (std::size_t i = 0; i < kStep; i += kMove) {
            unsigned char chunk[kMove];
            std::memcpy(chunk, src + i, kMove);
            std::memcpy(dst + i, chunk, kMove);
        }
        // Hides the loop's pattern from the optimiser, which would otherwise
        // turn it back into a call of memcpy.
        __asm__("" : "+r"(src));
        src += kStep;
        dst += kStep;
        n -= kStep;
    }
    std::memcpy(dst, src, n);
}

}  // namespace morl
