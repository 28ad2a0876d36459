// match_finder_lazy.cpp - the lazy parser of the middle levels: a match is
// kept back one position (a long one two) and written only if the next ones
// offer nothing better. Matches are weighed by what they cost under the
// last block's codes, so that a slightly shorter match much nearer can win.
#include "encode/match_finder.h"

#include <algorithm>

#include "encode/hash_chain.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

// What a byte a match covers is taken to be worth in bits when matches of
// different lengths are compared (5: level 6 0.02-0.06% smaller than at 4 or 6).
constexpr int32_t kByteBits = 5;

// A held match at least kSettledLength long from at most kSettledDistance
// back is written without looking on: at level 6 one position on beat such
// a match in 2% of the looks, against 20% for the others (4 and 64: level 6
// 3% faster and 0.02% smaller than looking on from every match).
constexpr uint32_t kSettledLength = 4;
constexpr uint32_t kSettledDistance = 64;

// A match's worth in bits: what its bytes are taken to be worth minus what
// the match costs under the last block's codes.
MORL_FORCE_INLINE int32_t worth(const CostModel& costs, uint32_t length, uint32_t distance) {
    return static_cast<int32_t>(length) * kByteBits - static_cast<int32_t>(costs.match_bits(length, distance));
}

// Asks for what the walk at `q` reads first, the bytes and the link of
// the newest candidate, while the work before it runs: the walks are
// chains of dependent loads that end in mispredicted branches, past which
// the processor does not run ahead on its own. Issued one position ahead
// and at a match's end for the position after it, where the level's row
// asks for it (level 6 1.8% and 0.9% faster, the same bytes). Needs
// HashBytes bytes from q on.
template <unsigned HashBytes, unsigned HashBits>
MORL_FORCE_INLINE void prefetch_chain(const ChainView& c, uint32_t q) {
#if defined(__GNUC__) || defined(__clang__)
    const uint32_t candidate = c.head[c.hash<HashBytes, HashBits>(q)];
    __builtin_prefetch(c.data + candidate);
    __builtin_prefetch(c.prev + (candidate & c.mask));
#else
    (void)c;
    (void)q;
#endif
}

// Walks the chain from `candidate` for the match of most worth that is
// longer than `best_length` (and at most `limit` <= lookahead bytes): a
// longer match further back wins only when its length pays for its dearer
// distance. At most `depth` candidates are examined, and only a quarter of
// those left once a match of `enough` bytes is found; the walk ends at one
// of `nice`. Returns the length found, or best_length with *distance
// untouched when none.
// Invariant: candidates run strictly downwards, each below pos; `probe` is
// the longest length seen, which a candidate must pass to be measured.
MORL_FORCE_INLINE uint32_t priced_chain_match(const ChainView& c, const CostModel& costs, uint32_t pos,
                                              uint32_t candidate, uint32_t limit, uint32_t best_length,
                                              uint32_t depth, uint32_t nice, uint32_t enough,
                                              uint32_t* distance) {
    if (best_length >= limit) return best_length;
    const unsigned char* here = c.data + pos;
    const uint32_t lowest = c.lowest(pos);
    if (nice > limit) nice = limit;
    const uint16_t first_two = load_le16(here);
    int32_t best_worth = INT32_MIN;
    uint32_t probe = best_length;
    while (candidate >= lowest && depth-- > 0) {
        const unsigned char* there = c.data + candidate;
        const uint32_t next = c.prev[candidate & c.mask];
        if (there[probe] == here[probe] && load_le16(there) == first_two) {
            const uint32_t len = match_length(here, there, limit);
            if (len > probe) {
                probe = len;
                const int32_t v = worth(costs, len, pos - candidate);
                if (v > best_worth) {
                    best_worth = v;
                    best_length = len;
                    *distance = pos - candidate;
                }
                if (len >= nice) break;
                if (len >= enough) {
                    // Long enough: the rest of the chain seldom offers more.
                    depth >>= 2;
                    enough = UINT32_MAX;
                }
            }
        }
        candidate = next;
    }
    return best_length;
}

// Chains of 4-byte hashes miss 3-byte matches: those come from the table
// of the newest position per 3-byte hash, which every stream has (the
// window's own, or the cost parser's once that exists).
// Lazy parse: a match found at pos - 1 is kept back one position (a long one
// two) and written only if pos (and pos + 1) offer nothing better. The
// window's pos, lookahead and held match live in locals and are stored back
// on every way out. Fixed, when its chain_depth is not 0, is `p` known at
// compile time, and HashBits, when not 0, the window's hash bits: constant
// depths, limits and shifts, and registers free for the loop's state.
template <unsigned HashBits, LazyParams Fixed>
ParseEnd parse_lazy_with(MatchWindow& w, SymbolBuffer& s, const LazyParams& given, bool drain,
                         const CostModel& costs) {
    constexpr unsigned HashBytes = kChainHashBytes;
    const LazyParams& p = Fixed.chain_depth ? Fixed : given;
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    const ChainView c(w);
    const uint32_t lazy_length = p.lazy_length, good_length = p.good_length;
    const uint32_t chain_depth = p.chain_depth, nice_length = p.nice_length, enough_length = p.enough_length;
    uint32_t pos = w.pos, lookahead = w.lookahead;
    bool holding = w.holding;
    uint32_t held_length = w.held_length, held_distance = w.held_distance;
    uint32_t literal_run = w.literal_run;
    ParseEnd result = ParseEnd::need_input;

    while (lookahead >= min_lookahead) {
        if (s.room() < 2) {
            result = ParseEnd::symbols_full;
            break;
        }
        const uint32_t held = holding ? held_length : kMinMatch - 1;
        if (held < kMinMatch && literal_run >= kLiteralRunBeforeSkipping && (literal_run & 3) != 0) {
            // A long stretch without matches (data that does not compress):
            // only every fourth position is hashed and searched.
            if (holding) s.add_literal(c.data[pos - 1]);
            holding = true;
            held_length = kMinMatch - 1;
            ++literal_run;
            ++pos;
            --lookahead;
            continue;
        }
        const bool settled = held >= lazy_length || (held >= kSettledLength && held_distance <= kSettledDistance);
        uint32_t length = kMinMatch - 1, distance = 0;
        if (lookahead >= HashBytes) {
            const uint32_t candidate = c.insert<HashBytes, HashBits>(pos);
            const uint32_t recent_candidate = c.insert_recent(pos);
            // The next position is searched unless a match is written
            // here or the literals come too many in a row.
            if (p.ask_ahead && lookahead > HashBytes && literal_run + 1 < kLiteralRunBeforeSkipping)
                prefetch_chain<HashBytes, HashBits>(c, pos + 1);
            if (!settled) {
                // One position on from a held match half the chain is walked
                // (a quarter from a good one): level 6 7% faster, 0.04% larger
                // than the whole chain.
                const uint32_t depth = held >= good_length  ? (chain_depth >> 2) + 1
                                       : held >= kMinMatch ? (chain_depth >> 1) + 1
                                                           : chain_depth;
                const uint32_t limit = std::min<uint32_t>(kMaxMatch, lookahead);
                // A match at pos as long as the held one ends one byte after
                // it, and may still win on a nearer distance (see below).
                const uint32_t shortest = held >= kMinMatch ? held - 1 : held;
                length = priced_chain_match(c, costs, pos, candidate, limit, shortest, depth, nice_length,
                                            enough_length, &distance);
                if (distance == 0) length = kMinMatch - 1;
                if (length < kMinMatch && held < kMinMatch && recent_candidate >= c.lowest(pos) &&
                    pos - recent_candidate <= kTooFarForLength3) {
                    const unsigned char* here = c.data + pos;
                    const unsigned char* there = c.data + recent_candidate;
                    if (load_le16(here) == load_le16(there) && here[2] == there[2]) {
                        length = match_length(here, there, limit);
                        distance = pos - recent_candidate;
                    }
                }
                if (length == kMinMatch && distance > kTooFarForLength3) length = kMinMatch - 1;
            }
        }
        if (length >= kMinMatch) literal_run = 0;
        else if (held < kMinMatch) ++literal_run;
        // The match at pos is priced against the held one not only when it is
        // longer but also at the same length: on line records
        // a near match (the line above) starting one byte later often covers
        // as much as a far one, and its distance, repeated line after line,
        // gets a short code (records-unicode.txt 11% smaller at level 6, the
        // corpus 1.1%, at the same speed).
        bool held_wins = held >= kMinMatch && (length < kMinMatch || length + 1 < held);
        if (!held_wins && held >= kMinMatch) {
            // pos - 1 as a literal and the match at pos, against the held match.
            const int32_t next = worth(costs, length, distance) + kByteBits -
                                 static_cast<int32_t>(costs.literal[c.data[pos - 1]]);
            held_wins = worth(costs, held, held_distance) >= next;
        }
        uint32_t first_unhashed = pos + 1;
        if (held_wins && held >= good_length && !settled && lookahead > HashBytes) {
            // A match this long is kept back one position more: pos - 1 and pos
            // as literals and a match at pos + 1 may be worth more. The newest
            // few candidates suffice there (a sixteenth of the chain: within
            // 0.02% of a quarter's size at every level). A match there two
            // shorter than the held one ends where it ends: only longer ones
            // are weighed.
            const uint32_t at = pos + 1;
            const uint32_t candidate = c.insert<HashBytes, HashBits>(at);
            c.insert_recent(at);
            first_unhashed = at + 1;
            const uint32_t limit = std::min<uint32_t>(kMaxMatch, lookahead - 1);
            uint32_t d2 = 0;
            const uint32_t l2 = priced_chain_match(c, costs, at, candidate, limit, held - 2,
                                                   (chain_depth >> 4) + 1, nice_length, enough_length, &d2);
            if (d2 != 0) {
                const int32_t next = worth(costs, l2, d2) + 2 * kByteBits -
                                     static_cast<int32_t>(costs.literal[c.data[pos - 1]]) -
                                     static_cast<int32_t>(costs.literal[c.data[pos]]);
                if (next > worth(costs, held, held_distance)) {
                    s.add_literal(c.data[pos - 1]);
                    s.add_literal(c.data[pos]);
                    held_length = l2;
                    held_distance = d2;
                    pos += 2;
                    lookahead -= 2;
                    continue;
                }
            }
        }
        if (held_wins) {
            // The match at pos - 1 wins: write it and hash what it covers.
            s.add_match(held, held_distance);
            if (p.ask_ahead && lookahead > held + HashBytes) prefetch_chain<HashBytes, HashBits>(c, pos - 1 + held);
            const uint32_t end_hashable = pos + lookahead - HashBytes + 1;
            const uint32_t end = std::min(pos - 1 + held, end_hashable);
            for (uint32_t q = first_unhashed; q < end; ++q) {
                c.insert<HashBytes, HashBits>(q);
                c.insert_recent(q);
            }
            pos += held - 1;
            lookahead -= held - 1;
            holding = false;
            held_length = kMinMatch - 1;
            continue;
        }
        if (holding) s.add_literal(c.data[pos - 1]);
        holding = true;
        held_length = length;
        held_distance = distance;
        ++pos;
        --lookahead;
    }
    if (result == ParseEnd::need_input && drain && holding) {
        if (s.room() < 1) {
            result = ParseEnd::symbols_full;
        } else {
            s.add_literal(c.data[pos - 1]);
            holding = false;
            held_length = kMinMatch - 1;
        }
    }
    w.pos = pos;
    w.lookahead = lookahead;
    w.literal_run = literal_run;
    w.holding = holding;
    w.held_length = static_cast<uint16_t>(held_length);
    w.held_distance = static_cast<uint16_t>(held_distance);
    return result;
}

}  // namespace

ParseEnd parse_lazy(MatchWindow& w, SymbolBuffer& s, const LazyParams& p, bool drain, const CostModel& costs) {
    constexpr LazyParams kLevel6 = kLevelParams[6].lazy;
    if (w.hash_bits == 15 && p == kLevel6) return parse_lazy_with<15, kLevel6>(w, s, p, drain, costs);
    return parse_lazy_with<0, LazyParams{}>(w, s, p, drain, costs);
}

}  // namespace morl
