// match_finder_fast.cpp - the single-probe parser of the fastest level: one
// candidate per position, taken straight from the hash heads.
//
// Where the chain parsers walk a chain, this one looks at the newest
// position of the same 4-byte hash and nothing else: each position probed
// costs one head load, two stores and one compare. What the missing chains lose it wins back in two ways: a match
// found is extended backwards over the literals just written (the probe
// often lands a few bytes after the true start of a repeat), and through
// data that does not match the search strides grow with the length of the
// literal run, so incompressible stretches pass at a fraction of the cost.
//
// It reads heads only, so it writes no chain links (7% faster, and the
// window slide skips the links as well): the window is marked unlinked, and
// a retune to a parser that walks chains links the history first
// (MatchWindow::relink_chains). A stream that starts at this level has no
// links at all (64 KiB less) until such a retune allocates them. Its heads
// are keyed by a hash of its own (kProbeHashBytes): unlinked heads are
// always keyed so, and a parse that finds the heads of a chain parser puts
// the history into heads of its own first (put_probe_heads).
#include "encode/match_finder.h"

#include <algorithm>
#include <bit>

#include "encode/hash_chain.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

// The probe hashes 6 bytes: a head then mostly holds a position whose next
// bytes repeat those at the probe, so that fewer probes hit by chance and
// fewer matches are of only 4 or 5 bytes, which save little. Against 4
// bytes: level 1 6-8% faster and 0.67% larger (5 bytes: 2-3% faster and 0.2%
// smaller).
constexpr unsigned kHashBytes = kProbeHashBytes;
static_assert(kHashBytes <= kCompareOverread + 1);

// Bytes a probe compares before it counts as a hit: a hash shared by chance
// leaves the bytes after them to the length measured.
constexpr unsigned kProbeBytes = 4;
static_assert(kProbeBytes <= kHashBytes);

// Positions from one probe to the next after `run` literals in a row:
// every position for the first 32, then a stride that doubles each time
// the run doubles, up to every 32nd position. Strides are powers of two and
// probes fall where the run is a multiple of the stride, so where they fall
// depends on the run alone, never on where a call's input ended.
constexpr uint32_t kRunBeforeStriding = 32;

MORL_FORCE_INLINE uint32_t probe_stride(uint32_t run) {
    if (run < kRunBeforeStriding) return 1;
    return std::min<uint32_t>(32, std::bit_floor(run >> 4));
}

MORL_FORCE_INLINE void emit_literals(SymbolSink& out, const unsigned char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out.literal(p[i]);
}

// Makes `q` the newest position of its hash; returns the head it replaces.
// HashBits is the window's hash_bits, or 0 to read them from the view: the
// usual 15 fixed at compile time make the hash's shift a constant and leave
// a register free in the probe loop (1.2% faster).
template <unsigned HashBits>
MORL_FORCE_INLINE uint32_t put_head(const ChainView& c, uint32_t q) {
    const uint32_t h = hash_at<kHashBytes>(c.data + q, HashBits ? HashBits : c.hash_bits);
    const uint32_t candidate = c.head[h];
    c.head[h] = static_cast<uint16_t>(q);
    return candidate;
}

// Whether `candidate` starts a match at `pos`: the same first kProbeBytes
// and inside the reach. The bytes are compared first: every candidate is a
// head entry, a position below pos (or 0) in the window, so its load is in
// bounds whatever its distance, and most probes miss on the bytes alone;
// the reach is worked out only for the few that match (five instructions
// fewer a probe: level 1 9-10% faster).
MORL_FORCE_INLINE bool probe_hits(const ChainView& c, uint32_t pos, uint32_t candidate) {
    return load_le32(c.data + candidate) == load_le32(c.data + pos) && candidate >= c.lowest(pos);
}

// Probes every position from `pos` on, writing a literal for each miss,
// until one hits (its candidate returned, `pos` left at it) or `pos`
// reaches `stop` (0 returned).
// Invariant: pos < stop on entry; stop leaves kHashBytes to hash at every
// position probed and room in the symbol buffer for a literal at each.
template <unsigned HashBits>
MORL_FORCE_INLINE uint32_t probe_each(const ChainView& c, SymbolSink& out, uint32_t& pos, uint32_t stop) {
    do {
        const uint32_t candidate = put_head<HashBits>(c, pos);
        if (probe_hits(c, pos, candidate)) return candidate;
        out.literal(c.data[pos]);
    } while (++pos < stop);
    return 0;
}


// Single-probe greedy parse from w.pos. The loop carries the position,
// the symbol count and the start of the literal run; the bytes left are
// end - pos.
// Invariants: every head entry is a position below pos (or 0: none), so a
// candidate needs only the distance and floor checks; a backward extension
// only takes back literals of the current run that are still in the symbol
// buffer, and never reaches below lowest(); matches stay within kMaxMatch.
template <unsigned HashBits>
ParseEnd parse_single_probe_with(MatchWindow& w, SymbolBuffer& s, const GreedyParams& p, bool drain) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    if (w.lookahead < min_lookahead) return ParseEnd::need_input;
    if (!w.unlinked) {
        // The heads are clear (a new stream) or a chain parser's, keyed by
        // another hash: the history goes into heads of this parser's own.
        if (w.pos > 0) w.clear_heads();
        put_probe_heads(w, w.pos > w.max_distance ? w.pos - w.max_distance : 0, w.pos);
    }
    const ChainView c(w);
    const unsigned char* const data = c.data;
    SymbolSink out = s.sink();
    const uint32_t capacity = s.capacity;
    const uint32_t inner_after_start = p.hashed_after_start;
    uint32_t pos = w.pos;
    const uint32_t end = pos + w.lookahead;
    const uint32_t last = end - min_lookahead;  // the last position encoded in this call
    uint32_t run_start = pos - w.literal_run;
    // Positions below probe_end have kHashBytes to hash; only a drain goes
    // on past it, with literals.
    const uint32_t probe_end = std::min(last + 1, end >= kHashBytes ? end - kHashBytes + 1 : 0);
    ParseEnd result = ParseEnd::need_input;
    while (pos < probe_end) {
        if (MORL_UNLIKELY(out.count == capacity)) {
            result = ParseEnd::symbols_full;
            break;
        }
        const uint32_t run = pos - run_start;
        uint32_t candidate;
        if (MORL_LIKELY(run < kRunBeforeStriding)) {
            // Every position until the run reaches the strides.
            const uint32_t stop = std::min({probe_end, run_start + kRunBeforeStriding, pos + (capacity - out.count)});
            candidate = probe_each<HashBits>(c, out, pos, stop);
            if (candidate == 0) continue;
        } else {
            const uint32_t stride = probe_stride(run);
            if ((run & (stride - 1)) != 0) {
                // Literals up to the next position probed.
                pos += literals_to_stride(out, data, pos, run, stride, std::min(last - pos + 1, capacity - out.count));
                continue;
            }
            candidate = put_head<HashBits>(c, pos);
            if (!probe_hits(c, pos, candidate)) {
                // Literals up to the next probe.
                const uint32_t n = std::min({stride, last - pos + 1, capacity - out.count});
                emit_literals(out, data + pos, n);
                pos += n;
                continue;
            }
        }
        const uint32_t lowest = c.lowest(pos);
        const uint32_t limit = std::min<uint32_t>(kMaxMatch, end - pos);
        uint32_t length = kProbeBytes + match_length(data + pos + kProbeBytes, data + candidate + kProbeBytes,
                                                     limit - kProbeBytes);
        // Backwards over the literals of this run still in the buffer.
        uint32_t back = std::min({pos - run_start, out.count, candidate - lowest, kMaxMatch - length});
        uint32_t start = pos, from = candidate;
        while (back > 0 && data[start - 1] == data[from - 1]) {
            --start;
            --from;
            --back;
            --out.count;
            --out.litlen_freq[data[start]];
        }
        length += pos - start;
        out.match(length, pos - candidate);
        const uint32_t match_end = start + length;
        // The position after the probe and the last two before the end:
        // later matches mostly begin near a match's ends. With the 6-byte
        // hash the last one alone was 1.4% faster and 0.4% larger. Only
        // positions whose hashed bytes lie within kMinLookahead of pos (or
        // before the end, when draining) are put in, so that which ones are
        // never depends on where a call's input ended: a match of nearly
        // the longest length leaves its last one or two out.
        const uint32_t hashable_end = std::min(end, pos + kMinLookahead) - kHashBytes + 1;
        if (MORL_LIKELY(match_end <= hashable_end)) {
            for (uint32_t q = pos + 1; q < pos + 1 + inner_after_start; ++q) put_head<HashBits>(c, q);
            if (match_end - 2 > pos) put_head<HashBits>(c, match_end - 2);
            put_head<HashBits>(c, match_end - 1);
        } else {
            for (uint32_t q = pos + 1; q < std::min(hashable_end, pos + 1 + inner_after_start); ++q) put_head<HashBits>(c, q);
            for (uint32_t q = std::max(pos + 1 + inner_after_start, match_end - 2); q < hashable_end; ++q)
                put_head<HashBits>(c, q);
        }
        pos = match_end;
        run_start = pos;
    }
    if (result == ParseEnd::need_input && pos <= last) {
        const uint32_t n = std::min(last - pos + 1, capacity - out.count);
        emit_literals(out, data + pos, n);
        pos += n;
        if (pos <= last) result = ParseEnd::symbols_full;
    }
    w.pos = pos;
    w.lookahead = end - pos;
    w.literal_run = pos - run_start;
    s.take_back(out);
    return result;
}

}  // namespace

void put_probe_heads(MatchWindow& w, uint32_t from, uint32_t to) {
    const ChainView c(w);
    from = std::max(from, 1u);
    to = std::min(to, w.pos >= kHashBytes ? w.pos - kHashBytes + 1 : 0);
    for (uint32_t q = from; q < to; ++q) put_head<0>(c, q);
    w.unlinked = true;
}

ParseEnd parse_single_probe(MatchWindow& w, SymbolBuffer& s, const GreedyParams& p, bool drain) {
    if (w.hash_bits == 15) return parse_single_probe_with<15>(w, s, p, drain);
    return parse_single_probe_with<0>(w, s, p, drain);
}

}  // namespace morl
