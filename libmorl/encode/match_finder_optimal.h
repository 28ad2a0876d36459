// match_finder_optimal.h - the near-optimal parser of the smallest levels
// (and of the filtered strategy): it collects every useful match of a
// stretch of positions, then finds the cheapest way through the stretch
// under a model of what each literal, length and distance costs in bits.
//
// Prices follow the data: they come from codes built on the current block's
// symbols so far (the last block's codes at a block's start). Matches come
// from binary trees over the window, one per hash bucket, which find every
// useful match length in a few steps where chains would walk hundreds; or,
// where the level asks for speed (CostParams::chains), from short hash
// chains, into which a position goes at the cost of two stores.
#pragma once

#include <cstdint>

#include "encode/match_finder.h"
#include "encode/symbol_buffer.h"
#include "common/stream_state.h"

namespace morl {

class OptimalParser {
  public:
    // Positions parsed together: longer stretches see further but price
    // more of the block by older symbols (2048: 0.017% smaller than 4096 at
    // level 9, and 1024 or 8192 larger than both).
    static constexpr uint32_t kStretch = 2048;
    // Matches kept for a stretch; a stretch ends early when they run out.
    static constexpr uint32_t kMatchStore = 4 * kStretch;
    // A stretch shorter than this is not started while the symbol buffer
    // could take it whole after the block is written.
    static constexpr uint32_t kShortestStretch = 256;
    // Symbols of the block so far from which prices are taken (256: 0.05%
    // smaller than 1024, prices follow a new block sooner).
    static constexpr uint32_t kSymbolsForPrices = 256;
    // Bits of a length code the block has not used yet, when prices come
    // from the block so far (5: 0.013% smaller than the 9 bits of other
    // unused symbols; 3 and 7 both lose part of that).
    static constexpr unsigned kUnseenLengthBits = 5;
    // Matches kept at one position (the longest ones win).
    static constexpr uint32_t kMatchesPerPosition = 24;
    // The path search relaxes this many lengths of a match at once.
    static constexpr uint32_t kLanes = 4;
    // Bits below the cost in a word of the path (see path_).
    static constexpr unsigned kStepBits = 9;
    static constexpr uint32_t kStepMask = (1u << kStepBits) - 1;

    // The parser's tree shares the window's hash heads and uses its chain
    // links as left children; `create` hangs the right children, one per
    // position of `w`'s window, on `w`.
    // When the trees hash 4 bytes (level 8, and the filtered strategy
    // below it), length-3 matches come from one candidate a 3-byte hash, the
    // newest. (At level 9, 4-byte trees with this table were 10% faster but
    // 0.2% larger than 3-byte trees.)
    static constexpr unsigned kShortHashBits = 12;

    static OptimalParser* create(const Allocator& allocator, MatchWindow& w);
    static void destroy(OptimalParser* parser, const Allocator& allocator);

    // Points the window's table of recent 3-byte hashes at this parser's
    // own (create does; a retune back from a chain level does again).
    void attach_recent(MatchWindow& w) {
        w.short_head = short_head_;
        w.short_heads = 1u << kShortHashBits;
    }

    ParseEnd parse(MatchWindow& w, SymbolBuffer& s, const CostParams& p, bool drain, const CostModel& costs);

    // Puts window positions [from, to) into the trees (a preset dictionary).
    void insert_range(MatchWindow& w, uint32_t from, uint32_t to, const CostParams& p);

    struct Match {
        uint16_t length;
        uint16_t distance;
    };

    // A candidate whose first `length` bytes are known to equal those of
    // the position being put into the trees, from the data itself (the long
    // match that covers it, shifted on position by position), never from the
    // order of the tree: its compare starts past them. Inside a long repeat
    // each walk then compares a few bytes instead of 258.
    struct KnownPrefix {
        uint32_t candidate = 0;  // 0: none (no window position 0 is a candidate)
        uint32_t length = 0;

        // The same match seen from the next position.
        void step() {
            candidate = length > 1 ? candidate + 1 : 0;
            length = length > 1 ? length - 1 : 0;
        }
    };

  private:
    static uint32_t stretch_length(const MatchWindow& w, bool drain);
    template <unsigned HashBytes, bool Chains>
    uint32_t collect(MatchWindow& w, uint32_t count, const CostParams& p);
    template <unsigned HashBytes, bool Chains>
    void insert_only(MatchWindow& w, uint32_t from, uint32_t to, uint32_t data_end, uint32_t depth, uint32_t nice,
                     KnownPrefix known);
    void find_path(const MatchWindow& w, uint32_t start, uint32_t count, const CostModel& costs);
    // Prices (into refined_) from the block's frequencies so far.
    void price_from(const uint32_t* litlen_so_far, const uint32_t* distance_so_far);
    uint32_t best_end(uint32_t from, uint32_t cap) const;
    uint32_t distance_of(uint32_t from, uint32_t length) const;
    void emit_path(const MatchWindow& w, uint32_t start, uint32_t count, SymbolBuffer& s);

    // A stretch grows by up to one match when a long match runs past its end.
    static constexpr uint32_t kLongestStretch = kStretch + deflate_format::kMaxMatch;
    uint32_t first_match_[kLongestStretch + 1];  // matches of position i: [first_match_[i], first_match_[i+1])
    Match matches_[kMatchStore];
    // The cheapest way found onto each position of the stretch, in one word
    // that compares by cost: the bits from the stretch's start above
    // kStepBits, the length of the last step onto it below (1: a literal;
    // a match's distance is found again from the matches of the position it
    // starts at). The lanes past the end let the last lengths of a match be
    // relaxed together with the others.
    static_assert(deflate_format::kMaxMatch <= kStepMask);
    // No step costs more than 64 bits a byte: path costs fit beside the length.
    static_assert(uint64_t{kLongestStretch + deflate_format::kMaxMatch} * 64 < (uint64_t{1} << (31 - kStepBits)));
    int32_t path_[kLongestStretch + 1 + kLanes];
    // The current prices of match lengths as words of path_ (length below).
    int32_t length_price_[deflate_format::kMaxMatch + 1 + kLanes];
    uint16_t* right_ = nullptr;  // one per window position, allocated behind the parser
    uint16_t short_head_[1u << kShortHashBits];
    CostModel refined_;
    Match forced_{0, 0};  // a long match that ends the stretch being collected
};

}  // namespace morl
