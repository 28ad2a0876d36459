// match_finder_greedy.cpp - the greedy parser of the fastest levels: the longest
// match found at each position, else a literal.
#include "match_finder.h"

#include <algorithm>

#include "hash_chain.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

// Greedy parse: at each position the longest match found, else a literal.
template <unsigned HashBytes>
ParseEnd parse_greedy_with(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, bool drain, bool filtered,
                           const CostModel& costs) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    while (w.lookahead >= min_lookahead) {
        if (s.room() < 1) return ParseEnd::symbols_full;
        uint32_t length = 0, distance = 0;
        // In a long stretch without matches (data that does not compress)
        // only every fourth position is hashed and searched.
        const bool skip = w.literal_run >= kLiteralRunBeforeSkipping && (w.literal_run & 3) != 0;
        if (w.lookahead >= HashBytes && !skip) {
            const uint32_t candidate = insert<HashBytes>(w, w.pos);
            const uint32_t limit = std::min<uint32_t>(kMaxMatch, w.lookahead);
            length = best_chain_match(w, w.pos, candidate, limit, kMinMatch - 1, p.chain_depth, p.nice_length,
                                   &distance);
            if (length == kMinMatch && distance > kTooFarForLength3) length = 0;
            if (filtered && length >= kMinMatch && !cheaper_than_literals(costs, w.data + w.pos, length, distance))
                length = 0;
        }
        if (length >= kMinMatch) {
            s.add_match(length, distance);
            const uint32_t hashable = w.lookahead - HashBytes + 1;
            if (length <= p.lazy_length) {
                const uint32_t end = w.pos + std::min(length, hashable);
                for (uint32_t q = w.pos + 1; q < end; ++q) insert<HashBytes>(w, q);
            } else if (length - 1 < hashable) {
                // Only the last position of a long match: a run then goes on
                // at distance 1 instead of at the match's length.
                insert<HashBytes>(w, w.pos + length - 1);
            }
            w.pos += length;
            w.lookahead -= length;
            w.literal_run = 0;
        } else {
            s.add_literal(w.data[w.pos]);
            ++w.pos;
            --w.lookahead;
            ++w.literal_run;
        }
    }
    return ParseEnd::need_input;
}

}  // namespace

ParseEnd parse_greedy(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, bool drain, bool filtered,
                      const CostModel& costs) {
    return p.hash_bytes == 3 ? parse_greedy_with<3>(w, s, p, drain, filtered, costs)
                             : parse_greedy_with<4>(w, s, p, drain, filtered, costs);
}

}  // namespace morl
