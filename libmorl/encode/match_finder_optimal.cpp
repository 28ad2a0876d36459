// match_finder_optimal.cpp - match collection and the cheapest-path search
// over a stretch of positions.
#include "encode/match_finder_optimal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "encode/hash_chain.h"
#include "encode/huffman_build.h"
#include "common/portable.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

constexpr int32_t kNoCost = INT32_MAX;

// One step of the binary-tree match finder. Each hash bucket roots a tree of
// earlier positions ordered by the bytes that follow them; putting `pos` in
// as the new root walks down once, splitting the old tree into the
// positions ordered before and after it, and every node passed is a
// candidate. When `Record`, each match longer than all before it is stored
// (rising lengths, nearest first for each). Children are older than their
// node, so a walk runs backwards and stops at the first position too far.
//
// Every length is measured from the first byte. A position put in while
// fewer than 258 bytes followed it (before a flush, or near the window's
// end) may sit in the wrong place once more bytes arrive, so the
// prefix a node shares with its neighbours cannot be taken on trust; a
// misplaced node only hides candidates, it never yields a wrong match.
//
// When only inserting, `known` names one candidate whose first bytes are
// known to equal pos's (OptimalParser::KnownPrefix); when it is the root,
// its compare starts past them and the length measured there replaces the
// one known. Only the root is looked at: in a repeat the candidate one
// period back is the newest of its bucket. (Inserting the positions of
// long matches: repetitive.bin 1.8x as fast at level 9, output unchanged;
// the same test in the searching walk cost 3-5% on text.)

template <bool Record, unsigned HashBytes>
MORL_FORCE_INLINE uint32_t tree_insert(const ChainView& c, uint16_t* right, uint32_t pos, uint32_t limit,
                                       uint32_t depth, uint32_t nice, OptimalParser::Match* out, uint32_t room,
                                       OptimalParser::KnownPrefix& known) {
    const unsigned char* const data = c.data;
    const unsigned char* const here = data + pos;
    const uint32_t mask = c.mask;
    uint16_t* const left = c.prev;
    const uint32_t h = c.hash<HashBytes>(pos);
    uint32_t candidate = c.head[h];
    c.head[h] = static_cast<uint16_t>(pos);
    // Nodes ordered before pos form its left subtree, each next one hanging
    // as the right child of the last; nodes after it, the mirror image.
    uint16_t* before = &left[pos & mask];
    uint16_t* after = &right[pos & mask];
    uint32_t best = kMinMatch - 1, found = 0;
    const uint32_t lowest = c.lowest(pos);
    const uint32_t stop = std::min(nice, limit);
    uint32_t skip = !Record && candidate == known.candidate ? std::min(known.length, limit) : 0;
    if (!Record && skip) {
        known.length = skip + match_length(here + skip, data + candidate + skip, limit - skip);
        skip = known.length;
    }
    while (candidate >= lowest && depth-- > 0) {
        const unsigned char* const there = data + candidate;
        uint32_t len;
        if constexpr (Record) {
            len = match_length(here, there, limit);
        } else {
            len = skip ? skip : match_length(here, there, limit);
            skip = 0;
        }
        if (Record && len > best) {
            best = len;
            if (found == room) --found;  // keep the longest
            out[found] = OptimalParser::Match{static_cast<uint16_t>(len), static_cast<uint16_t>(pos - candidate)};
            ++found;
        }
        if (len >= stop) {
            // Equal as far as we look: pos takes the candidate's place.
            *before = left[candidate & mask];
            *after = right[candidate & mask];
            return found;
        }
        if (there[len] < here[len]) {
            *before = static_cast<uint16_t>(candidate);
            before = &right[candidate & mask];
            candidate = *before;
        } else {
            *after = static_cast<uint16_t>(candidate);
            after = &left[candidate & mask];
            candidate = *after;
        }
    }
    *before = 0;
    *after = 0;
    return found;
}

// Puts pos into the 3-byte table and returns the distance of the newest
// earlier position whose first three bytes equal pos's (0: none).
MORL_FORCE_INLINE uint32_t short_match(const ChainView& c, uint32_t pos) {
    const uint32_t candidate = c.insert_recent(pos);
    if (candidate < c.lowest(pos)) return 0;
    const unsigned char* here = c.data + pos;
    const unsigned char* there = c.data + candidate;
    if (there[0] != here[0] || there[1] != here[1] || there[2] != here[2]) return 0;
    return pos - candidate;
}

// The hash-chain finder's step (CostParams::chains): puts pos at the head
// of its chain of 4-byte hashes and, when `Record`, walks up to `depth`
// earlier positions of the chain, newest first, storing each match longer
// than all before it (rising lengths, nearest first for each, as the trees
// give them; 3-byte matches come from the table of recent 3-byte hashes).
// A candidate is measured only when the four bytes ending where it would
// have to beat the best so far equal pos's. Putting a position in costs two
// stores, so the positions a long match covers cost next to nothing; the
// right child is cleared, so that trees taken up after a retune find no
// stale links.
template <bool Record>
MORL_FORCE_INLINE uint32_t chain_insert(const ChainView& c, uint16_t* right, uint32_t pos, uint32_t limit,
                                        uint32_t depth, uint32_t nice, OptimalParser::Match* out, uint32_t room) {
    uint32_t candidate = c.insert<4>(pos);
    right[pos & c.mask] = 0;
    if constexpr (!Record) return 0;
    const unsigned char* const here = c.data + pos;
    const uint32_t lowest = c.lowest(pos);
    const uint32_t stop = std::min(nice, limit);
    // Invariant: best < stop <= limit, so the 4 bytes compared end inside
    // the limit.
    uint32_t best = kMinMatch, found = 0;
    if (best >= stop) return 0;
    while (candidate >= lowest && depth-- > 0) {
        const unsigned char* const there = c.data + candidate;
        if (load_le32(there + best - 3) == load_le32(here + best - 3)) {
            const uint32_t len = match_length(here, there, limit);
            if (len > best) {
                best = len;
                if (found == room) --found;  // keep the longest
                out[found++] = OptimalParser::Match{static_cast<uint16_t>(len), static_cast<uint16_t>(pos - candidate)};
                if (len >= stop) break;
            }
        }
        candidate = c.prev[candidate & c.mask];
    }
    return found;
}

}  // namespace

OptimalParser* OptimalParser::create(const Allocator& allocator, MatchWindow& w) {
    static_assert(sizeof(OptimalParser) % alignof(uint16_t) == 0);
    void* memory = allocator.allocate(sizeof(OptimalParser) + size_t{w.size} * sizeof(uint16_t));
    if (!memory) return nullptr;
    // Default-initialised: every table is written before it is read, and
    // clearing them all would cost a small message more than encoding it.
    auto* parser = new (memory) OptimalParser;
    parser->right_ = reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(memory) + sizeof(OptimalParser));
    w.right = parser->right_;
    parser->attach_recent(w);
    std::memset(parser->short_head_, 0, sizeof parser->short_head_);
    return parser;
}

void OptimalParser::destroy(OptimalParser* parser, const Allocator& allocator) { allocator.destroy(parser); }

// Collects the matches of up to `count` positions from w.pos on and puts
// each into the trees. Returns the positions collected: fewer when the match
// store ran out or a long match was found (then held in forced_, starting at
// the position returned).
template <unsigned HashBytes, bool Chains>
uint32_t OptimalParser::collect(MatchWindow& w, uint32_t count, const CostParams& p) {
    uint32_t stored = 0;
    const uint32_t first = w.pos, data_end = w.pos + w.lookahead;
    const uint32_t depth = p.tree_depth, nice = p.nice_length;
    const ChainView c(w);
    uint32_t i = 0;
    forced_ = Match{0, 0};
    for (; i < count; ++i) {
        if (stored + kMatchesPerPosition > kMatchStore) break;
        const uint32_t pos = first + i;
        first_match_[i] = stored;
        // Matches end within the stretch; the tree may look to the data's end.
        const uint32_t limit = std::min<uint32_t>(kMaxMatch, data_end - pos);
        if (limit < kMinMatch + 1) continue;
        Match* const found = matches_ + stored;
        const uint32_t nearest3 = HashBytes == 4 ? short_match(c, pos) : 0;
        KnownPrefix none;
        uint32_t n = Chains ? chain_insert<true>(c, w.right, pos, limit, depth, nice, found, kMatchesPerPosition)
                            : tree_insert<true, HashBytes>(c, w.right, pos, limit, depth, nice, found,
                                                           kMatchesPerPosition, none);
        if (nearest3) {
            if (n && found[0].length == kMinMatch) {
                found[0].distance = static_cast<uint16_t>(std::min<uint32_t>(found[0].distance, nearest3));
            } else {
                if (n == kMatchesPerPosition) --n;
                for (uint32_t k = n; k > 0; --k) found[k] = found[k - 1];
                found[0] = Match{kMinMatch, static_cast<uint16_t>(nearest3)};
                ++n;
            }
        }
        if (n && found[n - 1].length >= nice) {
            // A long match is taken as it stands, and the stretch ends
            // before it: runs and long repeats cost no path search.
            forced_ = found[n - 1];
            break;
        }
        stored += n;
    }
    first_match_[i] = stored;
    return i;
}

// Puts the positions [from, to) of the window into the trees without
// recording their matches.
template <unsigned HashBytes, bool Chains>
void OptimalParser::insert_only(MatchWindow& w, uint32_t from, uint32_t to, uint32_t data_end, uint32_t depth,
                                uint32_t nice, KnownPrefix known) {
    const ChainView c(w);
    for (uint32_t q = from; q < to; ++q, known.step()) {
        const uint32_t limit = std::min<uint32_t>(kMaxMatch, data_end - q);
        if (limit < kMinMatch + 1) continue;
        if (HashBytes == 4) short_match(c, q);
        if (Chains) chain_insert<false>(c, w.right, q, limit, depth, nice, nullptr, 0);
        else tree_insert<false, HashBytes>(c, w.right, q, limit, depth, nice, nullptr, 0, known);
    }
}

void OptimalParser::insert_range(MatchWindow& w, uint32_t from, uint32_t to, const CostParams& p) {
    if (p.chains) insert_only<4, true>(w, from, to, to, 16, kMaxMatch, KnownPrefix{});
    else if (p.hash_bytes == 3) insert_only<3, false>(w, from, to, to, 16, kMaxMatch, KnownPrefix{});
    else insert_only<4, false>(w, from, to, to, 16, kMaxMatch, KnownPrefix{});
}

namespace {

// Lowers the words of onto[n], n in [first, last], to base + prices[n]
// where that costs less: one match's lengths from one position. Which
// lengths win is as good as random, so the lanes are compared and merged,
// not branched on. Reads and writes up to OptimalParser::kLanes - 1 entries
// past `last` (left as they were). Words compare by cost alone: the lengths
// below kStepBits are masked off the old word, so of equal costs the way
// found first stays.
MORL_FORCE_INLINE void relax(int32_t* onto, const int32_t* prices, uint32_t first, uint32_t last, int32_t base) {
    constexpr int32_t kCostOnly = ~static_cast<int32_t>(OptimalParser::kStepMask);
#if defined(__GNUC__)
    typedef int32_t Lanes __attribute__((vector_size(16)));
    static_assert(sizeof(Lanes) == OptimalParser::kLanes * sizeof(int32_t));
    const int32_t n0 = static_cast<int32_t>(first);
    Lanes n = Lanes{n0, n0 + 1, n0 + 2, n0 + 3};
    const Lanes end = Lanes{} + static_cast<int32_t>(last);
    for (uint32_t k = first; k <= last; k += OptimalParser::kLanes) {
        Lanes price, old;
        std::memcpy(&price, prices + k, sizeof price);
        std::memcpy(&old, onto + k, sizeof old);
        price += base;
        const Lanes better = (price < (old & kCostOnly)) & (n <= end);
        const Lanes merged = better ? price : old;
        std::memcpy(onto + k, &merged, sizeof merged);
        n += static_cast<int32_t>(OptimalParser::kLanes);
    }
#else
    for (uint32_t k = first; k <= last; ++k) {
        const int32_t price = base + prices[k];
        if (price < (onto[k] & kCostOnly)) onto[k] = price;
    }
#endif
}

}  // namespace

// Cheapest path over positions [0, count) of the stretch starting at
// window position `start`: path_[i] ends up holding the cheapest way onto
// position i. Matches running past `count` are cut there.
void OptimalParser::find_path(const MatchWindow& w, uint32_t start, uint32_t count, const CostModel& c) {
    for (uint32_t n = 0; n < kMinMatch; ++n) length_price_[n] = 0;
    for (uint32_t n = kMinMatch; n <= kMaxMatch; ++n)
        length_price_[n] = static_cast<int32_t>(c.length_bits(n) << kStepBits | n);
    for (uint32_t n = kMaxMatch + 1; n < kMaxMatch + 1 + kLanes; ++n) length_price_[n] = 0;
    for (uint32_t i = 0; i <= count + kLanes - 1; ++i) path_[i] = kNoCost;
    path_[0] = 0;
    constexpr int32_t kCostOnly = ~static_cast<int32_t>(kStepMask);
    const unsigned char* data = w.data + start;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t here = path_[i] & kCostOnly;
        const int32_t literal = here + static_cast<int32_t>(c.literal[data[i]] << kStepBits | 1);
        if (literal < (path_[i + 1] & kCostOnly)) path_[i + 1] = literal;
        uint32_t length = kMinMatch;
        const uint32_t longest = count - i;
        for (uint32_t k = first_match_[i]; k < first_match_[i + 1]; ++k) {
            const Match m = matches_[k];
            const uint32_t end = std::min<uint32_t>(m.length, longest);
            if (end < length) continue;
            const int32_t base =
                here + static_cast<int32_t>(c.distance[symbol_tables::distance_slot(m.distance)] << kStepBits);
            relax(path_ + i, length_price_, length, end, base);
            length = end + 1;
        }
    }
}

// The distance of the match of `length` the path takes from position
// `from`: the nearest of those at least that long, as find_path priced it.
uint32_t OptimalParser::distance_of(uint32_t from, uint32_t length) const {
    uint32_t k = first_match_[from];
    while (matches_[k].length < length) ++k;
    return matches_[k].distance;
}

void OptimalParser::price_from(const uint32_t* litlen_so_far, const uint32_t* distance_so_far) {
    uint32_t litlen_freq[deflate_format::kNumLitLenSymbols];
    std::memcpy(litlen_freq, litlen_so_far, sizeof litlen_freq);
    litlen_freq[deflate_format::kEndOfBlock] = 1;
    uint8_t litlen_lengths[deflate_format::kNumLitLenSymbols];
    uint8_t distance_lengths[deflate_format::kNumDistanceSymbols];
    huffman::build_lengths(litlen_freq, deflate_format::kNumUsedLitLenSymbols, deflate_format::kMaxCodeBits,
                           litlen_lengths);
    huffman::build_lengths(distance_so_far, deflate_format::kNumUsedDistanceSymbols, deflate_format::kMaxCodeBits,
                           distance_lengths);
    refined_.set_from_lengths(litlen_lengths, distance_lengths);
    // Lengths the block has not used yet are priced as cheap codes: early in
    // a block most of them are merely unseen, and taking them costs little.
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned slot = symbol_tables::kLengthSlot[i];
        if (litlen_lengths[deflate_format::kFirstLengthSymbol + slot] == 0)
            refined_.length[i] = static_cast<uint8_t>(kUnseenLengthBits + deflate_format::kLengthExtraBits[slot]);
    }
}

void OptimalParser::emit_path(const MatchWindow& w, uint32_t start, uint32_t count, SymbolBuffer& s) {
    // The path is found backwards; turn the links round in place (each
    // step's length moves to the position it starts from), then write the
    // symbols front to back.
    uint32_t i = count, next = 0;
    while (i > 0) {
        const uint32_t length = static_cast<uint32_t>(path_[i]) & kStepMask;
        path_[i] = static_cast<int32_t>(next);
        next = length;
        i -= length;
    }
    path_[0] = static_cast<int32_t>(next);
    const unsigned char* data = w.data + start;
    for (i = 0; i < count;) {
        const uint32_t length = static_cast<uint32_t>(path_[i]);
        if (length == 1) s.add_literal(data[i]);
        else s.add_match(length, distance_of(i, length));
        i += length;
    }
}

// Positions of the stretch that starts at w.pos, or 0 when it must wait for
// more input. Stretches start and end where the data puts them, never where
// a call's input happened to end: a stretch of positions runs only once
// every byte its decisions read is there (its matches, and the full-length
// tree insertion of each position its last match covers: 2 * kMaxMatch past
// its end), or once the window is full, when no schedule could bring more.
// Draining, what is left is the end of the data, the same for every
// schedule. Either way a stretch stops kMinLookahead - 1 bytes short of the
// window's end, so that the slide comes at the same position however the
// input arrived.
uint32_t OptimalParser::stretch_length(const MatchWindow& w, bool drain) {
    const uint32_t window_room = 2 * w.size - w.pos;
    const uint32_t before_window_end =
        window_room > kMinLookahead - 1 ? std::min(kStretch, window_room - (kMinLookahead - 1)) : 0;
    if (drain) return before_window_end ? std::min(before_window_end, w.lookahead) : w.lookahead;
    const bool window_full = w.lookahead == window_room;
    if (!window_full && w.lookahead < before_window_end + 2 * kMaxMatch) return 0;
    return before_window_end;
}

ParseEnd OptimalParser::parse(MatchWindow& w, SymbolBuffer& s, const CostParams& p, bool drain,
                              const CostModel& costs) {
    const unsigned hash_bytes = p.hash_bytes;
    for (;;) {
        if (w.lookahead == 0) return ParseEnd::need_input;
        uint32_t count = stretch_length(w, drain);
        if (count == 0) return ParseEnd::need_input;
        // Each position gives at most one symbol; a stretch cut short by a
        // nearly full buffer would see too little.
        if (s.room() < 2 || (s.room() < count && s.room() < kShortestStretch)) return ParseEnd::symbols_full;
        count = std::min(count, s.room() - 1);
        const uint32_t start = w.pos;
        const uint32_t collected = p.chains          ? collect<4, true>(w, count, p)
                                   : hash_bytes == 3 ? collect<3, false>(w, count, p)
                                                     : collect<4, false>(w, count, p);
        // Without a long match to end on, the last match may run past the
        // stretch, into what is held back (one symbol stays free for it).
        const uint32_t cap =
            forced_.length ? collected : std::min({collected + kMaxMatch - 1, w.lookahead, s.room() - 1});
        for (uint32_t i = collected + 1; i <= cap; ++i) first_match_[i] = first_match_[collected];

        // Prices come from the block's symbols so far once there are enough
        // of them, else from the last block's codes. (A second search priced
        // by the first one's choices gained 0.05% for 60% more time.)
        const CostModel* prices = &costs;
        if (s.count >= kSymbolsForPrices) {
            price_from(s.litlen_freq, s.distance_freq);
            prices = &refined_;
        }
        find_path(w, start, cap, *prices);
        uint32_t end = forced_.length ? collected : best_end(collected, cap);
        emit_path(w, start, end, s);
        uint32_t inserted = collected;
        KnownPrefix known;
        if (forced_.length) {
            s.add_match(forced_.length, forced_.distance);
            inserted = collected + 1;  // the long match's first position is in the trees
            end = collected + forced_.length;
            known = KnownPrefix{w.pos + inserted - forced_.distance, forced_.length - 1u};
        }
        // Positions the last match covered past the stretch go into the trees.
        const uint32_t data_end = w.pos + w.lookahead;
        const uint32_t from = w.pos + inserted, to = w.pos + end;
        if (p.chains) insert_only<4, true>(w, from, to, data_end, p.tree_depth, p.nice_length, known);
        else if (hash_bytes == 3) insert_only<3, false>(w, from, to, data_end, p.tree_depth, p.nice_length, known);
        else insert_only<4, false>(w, from, to, data_end, p.tree_depth, p.nice_length, known);
        w.pos += end;
        w.lookahead -= end;
    }
}

// Where the stretch ends: at `from`, or further on where a match running
// past it lands, if that saves bits at the stretch's average price per byte.
uint32_t OptimalParser::best_end(uint32_t from, uint32_t cap) const {
    if (from == 0) return cap;
    const uint64_t cost_at_from = static_cast<uint64_t>(path_[from] >> kStepBits);
    uint32_t best = from;
    // Compare cost[e] - (e - from) * cost[from] / from, scaled by `from`.
    int64_t best_score = static_cast<int64_t>(cost_at_from) * from;
    for (uint32_t e = from + 1; e <= cap; ++e) {
        if ((path_[e] & kStepMask) == 1) continue;  // only match ends are worth stopping at
        const int64_t score = static_cast<int64_t>(path_[e] >> kStepBits) * from -
                              static_cast<int64_t>(e - from) * static_cast<int64_t>(cost_at_from);
        if (score < best_score) {
            best_score = score;
            best = e;
        }
    }
    return best;
}

}  // namespace morl
