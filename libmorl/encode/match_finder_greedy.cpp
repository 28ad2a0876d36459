// match_finder_greedy.cpp - the greedy parser of the fastest levels: the longest
// match found at each position, else a literal.
//
// The loop keeps everything it touches per position in locals (the window's
// arrays, the position, the symbol buffer's arrays and count): stores into
// the chains and the symbol bytes could otherwise alias the structures'
// fields, and every step would read them again.
#include "encode/match_finder.h"

#include <algorithm>

#include "encode/hash_chain.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

// Asks for a cache line that a coming position will read.
MORL_FORCE_INLINE void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Asks for what the search at `q` and the one `stride` on read first: the
// bytes at the head of q's chain and the chain head of q + stride. A search
// ends in a branch that is hard to predict, and a prefetch survives its
// mispredictions. Needs stride + HashBytes bytes from q on.
template <unsigned HashBytes>
MORL_FORCE_INLINE void prefetch_ahead(const ChainView& c, uint32_t q, uint32_t stride) {
    prefetch(c.head + c.hash<HashBytes>(q + stride));
    prefetch(c.data + c.head[c.hash<HashBytes>(q)]);
}

// Walks the chain from `candidate` (down to `lowest`, at most `depth`
// candidates) for a match of at least 4 bytes and at most `limit`; stops
// at one of `nice` bytes. Returns 0 when none is found.
// Invariant: candidates run strictly downwards, each below pos.
MORL_FORCE_INLINE uint32_t walk_chain_for_longest(const ChainView& c, uint32_t pos, uint32_t candidate,
                                                  uint32_t lowest, uint32_t limit, uint32_t depth, uint32_t nice, uint32_t* distance) {
    if (candidate < lowest || depth == 0) return 0;
    const unsigned char* const data = c.data;
    const unsigned char* here = data + pos;
    const uint32_t first = load_le32(here);
    if (nice > limit) nice = limit;
    // The newest candidate on its own: most searches end with it, and its
    // branches predict apart from those of the walk on.
    uint32_t best = 3;
    uint32_t next = c.prev[candidate & c.mask];
    if (load_le32(data + candidate) == first) {
        best = match_length(here, data + candidate, limit);
        *distance = pos - candidate;
        if (best >= nice) return best;
    }
    candidate = next;
    while (candidate >= lowest && --depth > 0) {
        const unsigned char* there = data + candidate;
        next = c.prev[candidate & c.mask];
        // Cheap rejection first: the four bytes that end a longer match and
        // the first four must agree.
        if (load_le32(there + best - 3) == load_le32(here + best - 3) && load_le32(there) == first) {
            const uint32_t len = match_length(here, there, limit);
            if (len > best) {
                best = len;
                *distance = pos - candidate;
                if (len >= nice) break;
            }
        }
        candidate = next;
    }
    return best >= 4 ? best : 0;
}

// Searches every position from `pos` on, writing a literal for each where
// no match is found, until one is found (its length returned, `pos` left at
// it) or `pos` reaches `stop` (0 returned). Each position is put into the
// chains first.
// Invariant: pos < stop on entry; every position below stop has HashBytes
// to hash and room in the symbol buffer for its literal.
template <unsigned HashBytes, unsigned HashBits>
MORL_FORCE_INLINE uint32_t search_each(const ChainView& c, SymbolSink& out, uint32_t& pos, uint32_t stop, uint32_t end,
                                       uint32_t depth, uint32_t nice, uint32_t* distance) {
    do {
        const uint32_t candidate = c.insert<HashBytes, HashBits>(pos);
        const uint32_t limit = std::min<uint32_t>(kMaxMatch, end - pos);
        const uint32_t length = walk_chain_for_longest(c, pos, candidate, c.lowest(pos), limit, depth, nice, distance);
        if (length != 0) return length;
        out.literal(c.data[pos]);
    } while (++pos < stop);
    return 0;
}

// Positions from one search to the next after `run` literals in a row: in
// a long stretch without matches (data that does not compress) only every
// 4th position is searched, further on every 8th and then every 16th. The
// wider strides search 10% fewer positions on the whole corpus for 0.08%
// more bytes.
MORL_FORCE_INLINE uint32_t search_stride(uint32_t run) {
    if (run < kLiteralRunBeforeSkipping) return 1;
    if (run < 4 * kLiteralRunBeforeSkipping) return 4;
    return run < 16 * kLiteralRunBeforeSkipping ? 8 : 16;
}

// Greedy parse: at each position the longest match found, else a literal.
// The loop carries only pos and the symbol count: the bytes left are
// end - pos, the literals in a row pos - run_start. Fixed, when its
// chain_depth is not 0, is `p` known at compile time: the walk of a
// constant depth unrolls and the insertions after a match have constant
// bounds.
template <unsigned HashBytes, unsigned HashBits, GreedyParams Fixed>
ParseEnd parse_greedy_with(MatchWindow& w, SymbolBuffer& s, const GreedyParams& given, bool drain) {
    const GreedyParams& p = Fixed.chain_depth ? Fixed : given;
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    if (w.lookahead < min_lookahead) return ParseEnd::need_input;
    const ChainView c(w);
    SymbolSink out = s.sink();
    const uint32_t capacity = s.capacity;
    const uint32_t depth = p.chain_depth, nice = p.nice_length;
    const uint32_t inner_up_to = p.hashed_inside_up_to, inner_after_start = p.hashed_after_start;
    uint32_t pos = w.pos;
    const uint32_t end = pos + w.lookahead;
    const uint32_t last = end - min_lookahead;  // the last position encoded in this call
    uint32_t run_start = pos - w.literal_run;
    const uint32_t hashable_end = end >= HashBytes ? end - HashBytes + 1 : 0;  // positions below have HashBytes
    ParseEnd result = ParseEnd::need_input;
    while (pos <= last) {
        if (out.count == capacity) {
            result = ParseEnd::symbols_full;
            break;
        }
        const uint32_t run = pos - run_start;
        uint32_t length = 0, distance = 0;
        if (MORL_LIKELY(run < kLiteralRunBeforeSkipping) && pos < hashable_end) {
            // Every position until the run reaches the strides.
            const uint32_t stop =
                std::min({last + 1, hashable_end, run_start + kLiteralRunBeforeSkipping, pos + (capacity - out.count)});
            length = search_each<HashBytes, HashBits>(c, out, pos, stop, end, depth, nice, &distance);
            if (length == 0) continue;
        }
        if (MORL_UNLIKELY(run >= kLiteralRunBeforeSkipping)) {
            const uint32_t stride = search_stride(run);
            if ((run & (stride - 1)) != 0) {
                // Literals up to the next position searched.
                pos += literals_to_stride(out, c.data, pos, run, stride, std::min(last - pos + 1, capacity - out.count));
                continue;
            }
        }
        const uint32_t lookahead = end - pos;
        if (length == 0 && lookahead >= HashBytes) {
            // The next search, should this position end up a literal, and
            // the one after it.
            uint32_t ahead = 1, next_stride = 1;
            if (MORL_UNLIKELY(run + 1 >= kLiteralRunBeforeSkipping)) {
                next_stride = search_stride(run + 1);
                ahead = 1 + ((0u - (run + 1)) & (next_stride - 1));
            }
            if (lookahead >= ahead + next_stride + HashBytes)
                prefetch_ahead<HashBytes>(c, pos + ahead, next_stride);
            const uint32_t candidate = c.insert<HashBytes, HashBits>(pos);
            const uint32_t limit = std::min<uint32_t>(kMaxMatch, lookahead);
            length = walk_chain_for_longest(c, pos, candidate, c.lowest(pos), limit, depth, nice, &distance);
        }
        if (length >= kMinMatch) {
            if (lookahead > length + HashBytes) prefetch(c.head + c.hash<HashBytes, HashBits>(pos + length));
            out.match(length, distance);
            const uint32_t hashable = lookahead - HashBytes + 1;
            if (length <= inner_up_to) {
                // The first positions inside the match and the last two:
                // later matches mostly start near a match's ends, and the
                // middle of a long one is found through its start.
                const uint32_t stop = pos + std::min(length, hashable);
                const uint32_t head_end = std::min(stop, pos + inner_after_start + 1);
                for (uint32_t q = pos + 1; q < head_end; ++q) c.insert<HashBytes, HashBits>(q);
                for (uint32_t q = std::max(head_end, pos + length - 2); q < stop; ++q) c.insert<HashBytes, HashBits>(q);
            } else if (length - 1 < hashable) {
                // Only the last position of a long match: a run then goes on
                // at distance 1 instead of at the match's length.
                c.insert<HashBytes, HashBits>(pos + length - 1);
            }
            pos += length;
            run_start = pos;
        } else {
            out.literal(c.data[pos]);
            ++pos;
        }
    }
    w.pos = pos;
    w.lookahead = end - pos;
    w.literal_run = pos - run_start;
    s.take_back(out);
    return result;
}

}  // namespace

ParseEnd parse_greedy(MatchWindow& w, SymbolBuffer& s, const GreedyParams& p, bool drain) {
    if (p.chain_depth == 1) return parse_single_probe(w, s, p, drain);
    constexpr GreedyParams kLevel2 = kLevelParams[2].greedy;
    if (w.hash_bits == 15 && p == kLevel2) return parse_greedy_with<kChainHashBytes, 15, kLevel2>(w, s, p, drain);
    return parse_greedy_with<kChainHashBytes, 0, GreedyParams{}>(w, s, p, drain);
}

}  // namespace morl
