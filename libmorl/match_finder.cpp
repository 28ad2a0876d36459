// match_finder.cpp - hash chains, the window slide, and the greedy, lazy,
// run-length and literal-only parsers.
#include "match_finder.h"

#include "hash_chain.h"

#include <algorithm>
#include <cstring>

#include "morl.h"
#include "match_finder_optimal.h"
#include "portable.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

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

// Greedy parse: at each position the longest match found, else a literal.
template <unsigned HashBytes>
ParseEnd parse_greedy(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, bool drain, bool filtered,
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

// Lazy parse: a match found at pos - 1 is kept back one position and
// written only if pos offers nothing longer.
template <unsigned HashBytes>
ParseEnd parse_lazy(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, bool drain, bool filtered,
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

// Run-length parse: matches at distance 1 only.
ParseEnd parse_runs(MatchWindow& w, SymbolBuffer& s, bool drain) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    while (w.lookahead >= min_lookahead) {
        if (s.room() < 1) return ParseEnd::symbols_full;
        uint32_t run = 0;
        if (w.pos > w.floor && w.pos >= 1) {
            const unsigned char* here = w.data + w.pos;
            const unsigned char byte = here[-1];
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

ParseEnd parse_store(MatchWindow& w) {
    w.pos += w.lookahead;
    w.lookahead = 0;
    return ParseEnd::need_input;
}

}  // namespace

void CostModel::set_fixed() {
    set_from_lengths(deflate_format::kFixedLitLenLengths.data(), nullptr);
}

void CostModel::set_from_lengths(const uint8_t* litlen_lengths, const uint8_t* distance_lengths) {
    using namespace deflate_format;
    auto bits = [](uint8_t len) -> unsigned { return len ? len : kUnusedSymbolBits; };
    for (unsigned b = 0; b < 256; ++b) literal[b] = static_cast<uint8_t>(bits(litlen_lengths[b]));
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned slot = symbol_tables::kLengthSlot[i];
        length[i] = static_cast<uint8_t>(bits(litlen_lengths[kFirstLengthSymbol + slot]) + kLengthExtraBits[slot]);
    }
    for (unsigned code = 0; code < 30; ++code)
        distance[code] = static_cast<uint8_t>(
            (distance_lengths ? bits(distance_lengths[code]) : kFixedDistanceLength) + kDistanceExtraBits[code]);
}

void MatchWindow::slide() {
    std::memcpy(data, data + size, size);
    pos -= size;
    block_start -= size;
    floor = floor > size ? floor - size : 0;
    const uint32_t heads = 1u << hash_bits;
    for (uint32_t i = 0; i < heads; ++i) head[i] = static_cast<uint16_t>(head[i] >= size ? head[i] - size : 0);
    for (uint32_t i = 0; i < size; ++i) prev[i] = static_cast<uint16_t>(prev[i] >= size ? prev[i] - size : 0);
    if (right)
        for (uint32_t i = 0; i < size; ++i) right[i] = static_cast<uint16_t>(right[i] >= size ? right[i] - size : 0);
    for (uint32_t i = 0; i < short_heads; ++i)
        short_head[i] = static_cast<uint16_t>(short_head[i] >= size ? short_head[i] - size : 0);
}

void MatchWindow::clear_heads() {
    std::memset(head, 0, (size_t{1} << hash_bits) * sizeof(uint16_t));
    if (short_head) std::memset(short_head, 0, short_heads * sizeof(uint16_t));
}

void MatchWindow::insert_range(uint32_t from, uint32_t to, unsigned hash_bytes) {
    for (uint32_t q = from; q < to; ++q) {
        if (hash_bytes == 3) insert<3>(*this, q);
        else insert<4>(*this, q);
    }
}

ParseEnd parse(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, int strategy, bool drain,
               const CostModel& costs, OptimalParser* optimal) {
    if (p.parser == Parser::store) return parse_store(w);
    if (strategy == MORL_STRATEGY_LITERALS_ONLY) return parse_literals(w, s, drain);
    if (strategy == MORL_STRATEGY_RUN_LENGTH) return parse_runs(w, s, drain);
    const bool filtered = strategy == MORL_STRATEGY_FILTERED;
    // Filtered data is parsed by cost at every level, when the memory for it is there.
    if (filtered && optimal) return optimal->parse(w, s, p, drain, costs);
    switch (p.parser) {
        case Parser::greedy:
            return p.hash_bytes == 3 ? parse_greedy<3>(w, s, p, drain, filtered, costs)
                                     : parse_greedy<4>(w, s, p, drain, filtered, costs);
        case Parser::optimal:
            if (optimal) return optimal->parse(w, s, p, drain, costs);
            [[fallthrough]];
        case Parser::lazy:
            return p.hash_bytes == 3 ? parse_lazy<3>(w, s, p, drain, filtered, costs)
                                     : parse_lazy<4>(w, s, p, drain, filtered, costs);
        case Parser::store:
            break;
    }
    return parse_store(w);
}

}  // namespace morl
