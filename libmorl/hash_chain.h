// hash_chain.h - the hash-chain primitives the parsers share: hashing a
// position, putting it into its chain, and comparing two window positions.
#pragma once

#include <algorithm>
#include <cstdint>

#include "match_finder.h"
#include "portable.h"

namespace morl::hash_chain {

template <unsigned HashBytes>
MORL_FORCE_INLINE uint32_t hash_at(const unsigned char* p, unsigned bits) {
    uint32_t v = load_le32(p);
    if constexpr (HashBytes == 3) v <<= 8;
    return (v * 0x9E3779B1u) >> (32 - bits);
}

// Puts `pos` into its chain and returns the previous head (0: none).
template <unsigned HashBytes>
MORL_FORCE_INLINE uint32_t insert(MatchWindow& w, uint32_t pos) {
    const uint32_t h = hash_at<HashBytes>(w.data + pos, w.hash_bits);
    const uint32_t candidate = w.head[h];
    w.prev[pos & w.mask] = static_cast<uint16_t>(candidate);
    w.head[h] = static_cast<uint16_t>(pos);
    return candidate;
}

// Number of equal bytes at a and b, at most `limit`. Reads whole words and
// may look up to 7 bytes past `limit` (inside the window's padding); those
// bytes cannot change the result, which is clamped to `limit`.
MORL_FORCE_INLINE uint32_t match_length(const unsigned char* a, const unsigned char* b, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit) {
        const uint64_t diff = load_word(a + n) ^ load_word(b + n);
        if (diff) {
            n += equal_prefix_bytes(diff);
            return n < limit ? n : limit;
        }
        n += 8;
    }
    return limit;
}

// The lowest position a match from `pos` may start at.
MORL_FORCE_INLINE uint32_t lowest_candidate(const MatchWindow& w, uint32_t pos) {
    const uint32_t by_distance = pos > w.max_distance ? pos - w.max_distance : 1;
    return std::max({by_distance, w.floor, 1u});
}


}  // namespace morl::hash_chain
