// hash_chain.h - the chain primitives every parser shares: hashing a
// position, the view of the window's chains that a parser holds in locals
// (putting a position in, the lowest candidate a match may start at), and
// comparing two window positions.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/portable.h"
#include "encode/match_finder.h"

namespace morl::hash_chain {

template <unsigned HashBytes>
MORL_FORCE_INLINE uint32_t hash_at(const unsigned char* p, unsigned bits) {
    static_assert(HashBytes >= 3 && HashBytes <= 8);
    if constexpr (HashBytes > 4) {
        // The first HashBytes bytes of a word: the load reads up to 8 - HashBytes
        // bytes more (kCompareOverread covers them), which the shift drops.
        const uint64_t w = load_le64(p) << (64 - 8 * HashBytes);
        return static_cast<uint32_t>((w * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    uint32_t v = load_le32(p);
    if constexpr (HashBytes == 3) v <<= 8;
    return (v * 0x9E3779B1u) >> (32 - bits);
}

// The window's chains and their bounds, copied into locals for the length
// of a parse: stores into the chains and the symbols could otherwise alias
// the window's fields, and every step would read them again. Chains run
// strictly backwards (each link older than its position), and a walk stops
// at the first candidate below lowest().
struct ChainView {
    const unsigned char* data;
    uint16_t* head;
    uint16_t* prev;
    uint16_t* recent;  // newest position per 3-byte hash (the window's short_head)
    uint32_t mask;
    unsigned hash_bits;
    unsigned recent_bits;
    int32_t max_distance;
    int32_t floor;  // at least 1: position 0 means "no candidate"

    explicit ChainView(const MatchWindow& w)
        : data(w.data),
          head(w.head),
          prev(w.prev),
          recent(w.short_head),
          mask(w.mask),
          hash_bits(w.hash_bits),
          recent_bits(w.short_heads ? static_cast<unsigned>(__builtin_ctz(w.short_heads)) : 0),
          max_distance(static_cast<int32_t>(w.max_distance)),
          floor(static_cast<int32_t>(std::max(w.floor, 1u))) {}

    // HashBits, when not 0, is hash_bits known at compile time: a constant
    // shift, and one register fewer in a parser's loop.
    template <unsigned HashBytes, unsigned HashBits = 0>
    MORL_FORCE_INLINE uint32_t hash(uint32_t pos) const {
        return hash_at<HashBytes>(data + pos, HashBits ? HashBits : hash_bits);
    }

    // Puts `pos` into its chain and returns the previous head (0: none).
    template <unsigned HashBytes, unsigned HashBits = 0>
    MORL_FORCE_INLINE uint32_t insert(uint32_t pos) const {
        const uint32_t h = hash<HashBytes, HashBits>(pos);
        const uint32_t candidate = head[h];
        prev[pos & mask] = static_cast<uint16_t>(candidate);
        head[h] = static_cast<uint16_t>(pos);
        return candidate;
    }

    // Puts `pos` into the table of newest positions by 3-byte hash and
    // returns the position it replaces (0: none).
    MORL_FORCE_INLINE uint32_t insert_recent(uint32_t pos) const {
        const uint32_t h = hash_at<3>(data + pos, recent_bits);
        const uint32_t candidate = recent[h];
        recent[h] = static_cast<uint16_t>(pos);
        return candidate;
    }

    // The lowest position a match from `pos` may start at. Window positions
    // stay below 2^16, so the difference compares as signed.
    MORL_FORCE_INLINE uint32_t lowest(uint32_t pos) const {
        return static_cast<uint32_t>(std::max(static_cast<int32_t>(pos) - max_distance, floor));
    }
};

// Writes the literals from `pos` up to the next position a strided search
// looks at (where the literal run is a multiple of the power-of-two
// `stride`), at most `most` of them; returns how many.
MORL_FORCE_INLINE uint32_t literals_to_stride(SymbolSink& out, const unsigned char* data, uint32_t pos, uint32_t run,
                                              uint32_t stride, uint32_t most) {
    const uint32_t n = std::min(stride - (run & (stride - 1)), most);
    for (uint32_t i = 0; i < n; ++i) out.literal(data[pos + i]);
    return n;
}

// Number of equal bytes at a and b, at most `limit`. Reads whole words and
// may look up to kCompareOverread bytes past `limit`; those bytes cannot
// change the result, which is clamped to `limit`, and the window keeps them
// written (MatchWindow::write_after_input), so that no branch depends on
// bytes never written.
MORL_FORCE_INLINE uint32_t match_length(const unsigned char* a, const unsigned char* b, uint32_t limit) {
    static_assert(sizeof(uint64_t) - 1 <= kCompareOverread);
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

}  // namespace morl::hash_chain
