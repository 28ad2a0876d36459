// match_copy.h - the decoder's match copies in word and vector steps that
// may run past the match's end, for the loops whose output room leaves space
// for that overshoot (the fast loop always, the tail loop where it fits).
#pragma once

#include <cstdint>
#include <cstring>

#include "common/portable.h"

namespace morl::inflate_detail {

MORL_FORCE_INLINE void copy16(unsigned char* dst, const unsigned char* src) {
    unsigned char chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(dst, chunk, 16);
}

MORL_FORCE_INLINE void copy8(unsigned char* dst, const unsigned char* src) {
    uint64_t chunk;
    std::memcpy(&chunk, src, 8);
    std::memcpy(dst, &chunk, 8);
}

// Copies `length` bytes from src, which lies at least 16 bytes before out
// or in another buffer, in 16-byte steps: each step reads bytes written at
// least 16 bytes earlier. Steps go in fixed groups of two (most matches are
// shorter than 32 bytes), then two more, then a loop: fewer mispredicted
// exits than one loop from the first step (measured: 1-2% faster over the
// corpus for the first group, 0.6% more for the second, which gains 2-4% on
// text with long matches). Writes (and reads) up to 31 bytes past the end:
// 32 or 64 bytes for a match of at least 3 or 33, at most 15 past the end
// in the loop.
MORL_FORCE_INLINE void copy_far(unsigned char* out, const unsigned char* src, unsigned length) {
    copy16(out, src);
    copy16(out + 16, src + 16);
    if (length > 32) {  // a third of the matches of XML (unhinted: 0.5% faster)
        copy16(out + 32, src + 32);
        copy16(out + 48, src + 48);
        for (unsigned i = 64; i < length; i += 16) copy16(out + i, src + i);
    }
}
constexpr unsigned kCopyOvershoot = 31;

// Copies a match within this call's output (distance <= bytes written).
// May write up to kCopyOvershoot bytes past out + length.
MORL_FORCE_INLINE unsigned char* copy_match_fast(unsigned char* out, unsigned distance, unsigned length) {
    const unsigned char* src = out - distance;
    unsigned char* const end = out + length;
    // Unhinted, although most matches go this way: the compiler's layout is
    // better without the hint (measured: 1.7% faster over the corpus).
    if (distance >= 16) {
        copy_far(out, src, length);
    } else if (distance >= 8) {
        do {
            copy8(out, src);
            out += 8;
            src += 8;
        } while (out < end);
    } else if (distance == 1) {
        const uint64_t run = uint64_t{*src} * 0x0101010101010101ull;
        do {
            std::memcpy(out, &run, 8);
            out += 8;
        } while (out < end);
    } else {
        // Distances 2..7: each word step copies 8 bytes from `distance`
        // back, of which the first `distance` are already final; stepping
        // by the distance keeps every step's source final.
        do {
            copy8(out, src);
            out += distance;
            src += distance;
        } while (out < end);
    }
    return end;
}

}  // namespace morl::inflate_detail
