// match_finder_fast.cpp - the single-probe parser of the fastest level: one
// candidate per position, taken straight from the hash heads.
//
// Where the chain parsers walk a chain, this one looks at the newest
// position of the same 4-byte hash and nothing else: the heads stay in the
// first-level cache and each position costs one load, one store and one
// compare. What the missing chains lose it wins back in two ways: a match
// found is extended backwards over the literals just written (the probe
// often lands a few bytes after the true start of a repeat), and through
// data that does not match the search strides grow with the length of the
// literal run, so incompressible stretches pass at a fraction of the cost.
//
// The chains themselves are left alone: the prev links this parser does not
// write still hold older positions, so any parser that walks them later sees
// candidates strictly below their positions, and only worse matches.
#include "encode/match_finder.h"

#include <algorithm>
#include <bit>

#include "encode/hash_chain.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

constexpr unsigned kHashBytes = kChainHashBytes;

// Positions from one probe to the next after `run` literals in a row:
// every position for the first 32, then a stride that doubles each time
// the run doubles, up to every 32nd position. Strides are powers of two and
// probes fall where the run is a multiple of the stride, so where they fall
// depends on the run alone, never on where a call's input ended.
MORL_FORCE_INLINE uint32_t probe_stride(uint32_t run) {
    if (run < 32) return 1;
    return std::min<uint32_t>(32, std::bit_floor(run >> 4));
}

}  // namespace

// Single-probe greedy parse from w.pos. The loop carries the position,
// the symbol count and the start of the literal run; the bytes left are
// end - pos.
// Invariants: every head entry is a position below pos (or 0: none), so a
// candidate needs only the distance and floor checks; a backward extension
// only takes back literals of the current run that are still in the symbol
// buffer, and never reaches below lowest(); matches stay within kMaxMatch.
ParseEnd parse_single_probe(MatchWindow& w, SymbolBuffer& s, const GreedyParams& p, bool drain) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    if (w.lookahead < min_lookahead) return ParseEnd::need_input;
    const ChainView c(w);
    const unsigned char* const data = c.data;
    SymbolSink out = s.sink();
    const uint32_t capacity = s.capacity;
    const uint32_t inner_after_start = p.hashed_after_start;
    uint32_t pos = w.pos;
    const uint32_t end = pos + w.lookahead;
    const uint32_t last = end - min_lookahead;  // the last position encoded in this call
    uint32_t run_start = pos - w.literal_run;
    ParseEnd result = ParseEnd::need_input;
    while (pos <= last) {
        if (MORL_UNLIKELY(out.count == capacity)) {
            result = ParseEnd::symbols_full;
            break;
        }
        const uint32_t lookahead = end - pos;
        const uint32_t run = pos - run_start;
        const uint32_t stride = probe_stride(run);
        if (MORL_UNLIKELY((run & (stride - 1)) != 0 || lookahead < kHashBytes)) {
            // Literals up to the next position probed.
            const uint32_t n = std::min({stride - (run & (stride - 1)), last - pos + 1, capacity - out.count});
            for (uint32_t i = 0; i < n; ++i) out.literal(data[pos + i]);
            pos += n;
            continue;
        }
        const uint32_t h = c.hash<kHashBytes>(pos);
        const uint32_t candidate = c.head[h];
        c.head[h] = static_cast<uint16_t>(pos);
        const uint32_t lowest = c.lowest(pos);
        if (candidate < lowest || load_le32(data + candidate) != load_le32(data + pos)) {
            // No match: literals up to the next probe.
            const uint32_t n = std::min({stride, last - pos + 1, capacity - out.count});
            for (uint32_t i = 0; i < n; ++i) out.literal(data[pos + i]);
            pos += n;
            continue;
        }
        const uint32_t limit = std::min<uint32_t>(kMaxMatch, lookahead);
        uint32_t length = kHashBytes + match_length(data + pos + kHashBytes, data + candidate + kHashBytes,
                                                    limit - kHashBytes);
        // Backwards over the literals of this run still in the buffer.
        uint32_t start = pos, from = candidate;
        const uint32_t back_limit = std::min(pos - run_start, out.count);
        const uint32_t back_floor = pos - back_limit;
        while (start > back_floor && from > lowest && length < kMaxMatch && data[start - 1] == data[from - 1]) {
            --start;
            --from;
            ++length;
            --out.count;
            --out.litlen_freq[data[start]];
        }
        out.match(length, start - from);
        const uint32_t match_end = start + length;
        const uint32_t hashable_end = end - kHashBytes + 1;
        // The position after the start and the last two: later matches
        // mostly begin near a match's ends.
        const uint32_t inner_stop = std::min(match_end, hashable_end);
        for (uint32_t q = pos + 1; q < std::min(inner_stop, pos + 1 + inner_after_start); ++q)
            c.head[c.hash<kHashBytes>(q)] = static_cast<uint16_t>(q);
        for (uint32_t q = std::max(pos + 1 + inner_after_start, match_end - 2); q < inner_stop; ++q)
            c.head[c.hash<kHashBytes>(q)] = static_cast<uint16_t>(q);
        pos = match_end;
        run_start = pos;
    }
    w.pos = pos;
    w.lookahead = end - pos;
    w.literal_run = pos - run_start;
    s.take_back(out);
    return result;
}

}  // namespace morl
