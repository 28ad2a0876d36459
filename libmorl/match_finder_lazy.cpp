// match_finder_lazy.cpp - the lazy parser of the middle levels: a match is
// kept back one position and written only if the next one offers nothing
// longer.
#include "match_finder.h"

#include <algorithm>

#include "hash_chain.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

// Lazy parse: a match found at pos - 1 is kept back one position and
// written only if pos offers nothing longer.
template <unsigned HashBytes>
ParseEnd parse_lazy_with(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, bool drain, bool filtered,
                         const CostModel& costs) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    while (w.lookahead >= min_lookahead) {
        if (s.room() < 2) return ParseEnd::symbols_full;
        const uint32_t held_length = w.holding ? w.held_length : kMinMatch - 1;
        uint32_t length = kMinMatch - 1, distance = 0;
        if (w.lookahead >= HashBytes) {
            const uint32_t candidate = insert<HashBytes>(w, w.pos);
            if (held_length < p.lazy_length) {
                const uint32_t depth = held_length >= p.good_length ? (p.chain_depth >> 2) + 1 : p.chain_depth;
                const uint32_t limit = std::min<uint32_t>(kMaxMatch, w.lookahead);
                length = best_chain_match(w, w.pos, candidate, limit, held_length, depth, p.nice_length,
                                       &distance);
                if (distance == 0) length = kMinMatch - 1;
                if (length == kMinMatch && distance > kTooFarForLength3) length = kMinMatch - 1;
                if (filtered && length >= kMinMatch && length < p.nice_length &&
                    !cheaper_than_literals(costs, w.data + w.pos, length, distance))
                    length = kMinMatch - 1;
            }
        }
        if (held_length >= kMinMatch && length <= held_length) {
            // The match at pos - 1 wins: write it and hash what it covers.
            s.add_match(held_length, w.held_distance);
            const uint32_t start = w.pos - 1;
            const uint32_t end_hashable = w.pos + w.lookahead - HashBytes + 1;
            const uint32_t end = std::min(start + held_length, end_hashable);
            for (uint32_t q = w.pos + 1; q < end; ++q) insert<HashBytes>(w, q);
            w.pos += held_length - 1;
            w.lookahead -= held_length - 1;
            w.holding = false;
            w.held_length = kMinMatch - 1;
            continue;
        }
        if (w.holding) s.add_literal(w.data[w.pos - 1]);
        w.holding = true;
        w.held_length = static_cast<uint16_t>(length);
        w.held_distance = static_cast<uint16_t>(distance);
        ++w.pos;
        --w.lookahead;
    }
    if (drain && w.holding) {
        if (s.room() < 1) return ParseEnd::symbols_full;
        s.add_literal(w.data[w.pos - 1]);
        w.holding = false;
        w.held_length = kMinMatch - 1;
    }
    return ParseEnd::need_input;
}

}  // namespace

ParseEnd parse_lazy(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, bool drain, bool filtered,
                    const CostModel& costs) {
    return p.hash_bytes == 3 ? parse_lazy_with<3>(w, s, p, drain, filtered, costs)
                             : parse_lazy_with<4>(w, s, p, drain, filtered, costs);
}

}  // namespace morl
