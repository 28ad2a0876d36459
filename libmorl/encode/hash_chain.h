// hash_chain.h - the hash-chain primitives the parsers share: hashing a
// position, putting it into its chain, comparing two window positions,
// walking a chain for the longest match and pricing a match by the last
// block's codes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "encode/match_finder.h"
#include "common/portable.h"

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

// Number of equal bytes at a and b, at most `limit`. Whole words while
// they fit inside `limit`, then one word whose bytes past `limit` are masked
// off: those bytes may never have been written (the end of the input so
// far), and no branch may depend on them. The last load reads up to 7 bytes
// past `limit`, inside the window's padding.
MORL_FORCE_INLINE uint32_t match_length(const unsigned char* a, const unsigned char* b, uint32_t limit) {
    uint32_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        const uint64_t diff = load_word(a + n) ^ load_word(b + n);
        if (diff) return n + equal_prefix_bytes(diff);
    }
    const uint32_t rest = limit - n;  // 0..7
    if (rest == 0) return limit;
    const uint64_t diff = (load_le64(a + n) ^ load_le64(b + n)) & ((uint64_t{1} << (8 * rest)) - 1);
    return diff ? n + (static_cast<uint32_t>(std::countr_zero(diff)) >> 3) : limit;
}

// The lowest position a match from `pos` may start at.
MORL_FORCE_INLINE uint32_t lowest_candidate(const MatchWindow& w, uint32_t pos) {
    const uint32_t by_distance = pos > w.max_distance ? pos - w.max_distance : 1;
    return std::max({by_distance, w.floor, 1u});
}

// Walks the chain from `candidate` for a match longer than `best_length`
// (of at most `limit` bytes, limit <= lookahead). Returns the length found,
// or best_length with *distance untouched when none is longer.
// Invariant: candidates run strictly downwards, each below pos.
MORL_FORCE_INLINE uint32_t best_chain_match(const MatchWindow& w, uint32_t pos, uint32_t candidate,
                                         uint32_t limit, uint32_t best_length, uint32_t depth,
                                         uint32_t nice, uint32_t* distance) {
    if (best_length >= limit) return best_length;
    const unsigned char* here = w.data + pos;
    const uint32_t lowest = lowest_candidate(w, pos);
    if (nice > limit) nice = limit;
    while (candidate >= lowest && depth-- > 0) {
        const unsigned char* there = w.data + candidate;
        // Cheap rejection first: the byte that would make the match longer
        // and the first bytes must agree.
        if (there[best_length] == here[best_length] && load_le16(there) == load_le16(here)) {
            const uint32_t len = match_length(here, there, limit);
            if (len > best_length) {
                best_length = len;
                *distance = pos - candidate;
                if (len >= nice) break;
            }
        }
        candidate = w.prev[candidate & w.mask];
    }
    return best_length;
}

// Filtered: a match is taken only when it costs fewer bits than the
// literals it replaces would, priced by the last block's codes. On data of
// small numeric deltas short matches often lose to well-coded literals.
MORL_FORCE_INLINE bool cheaper_than_literals(const CostModel& c, const unsigned char* p, unsigned length,
                                             unsigned distance) {
    unsigned literal_bits = 0;
    for (unsigned i = 0; i < length; ++i) literal_bits += c.literal[p[i]];
    return c.match_bits(length, distance) < literal_bits;
}

}  // namespace morl::hash_chain
