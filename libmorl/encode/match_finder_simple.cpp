// match_finder_simple.cpp - the parsers that walk no chains: stored blocks
// only (level 0), literals only, and runs (matches at distance 1 only).
#include <algorithm>

#include "encode/match_finder.h"

namespace morl {

using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

// The only candidate tried is the byte just before the position, so a run becomes a match that
// overlaps its own output: for "aaaaa" while draining, one literal, then a match of length 4.
ParseEnd parse_runs(MatchWindow& w, SymbolBuffer& s, bool drain) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    while (w.lookahead >= min_lookahead) {
        // add_literal and add_match check no capacity themselves; stopping here leaves pos and
        // lookahead at the first unparsed byte, where a later call resumes.
        if (s.room() < 1) return ParseEnd::symbols_full;
        uint32_t run = 0;
        if (w.pos > w.floor && w.pos >= 1) {
            const unsigned char* here = w.data + w.pos;
            const unsigned char byte = here[-1];
            // Keeps the compare inside the input; 300 further equal bytes become matches of 258
            // and 42.
            const uint32_t limit = std::min<uint32_t>(kMaxMatch, w.lookahead);
            while (run < limit && here[run] == byte) ++run;
        }
        if (run >= kMinMatch) {
            s.add_match(run, 1);
            w.pos += run;
            w.lookahead -= run;
        } else {
            s.add_literal(w.data[w.pos]);
            ++w.pos;
            --w.lookahead;
        }
    }
    return ParseEnd::need_input;
}

ParseEnd parse_literals(MatchWindow& w, SymbolBuffer& s, bool drain) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    while (w.lookahead >= min_lookahead) {
        if (s.room() < 1) return ParseEnd::symbols_full;
        s.add_literal(w.data[w.pos]);
        ++w.pos;
        --w.lookahead;
    }
    return ParseEnd::need_input;
}

// Consumes all lookahead without recording symbols, so it needs no room check.
ParseEnd parse_store(MatchWindow& w) {
    w.pos += w.lookahead;
    w.lookahead = 0;
    return ParseEnd::need_input;
}

}  // namespace morl
