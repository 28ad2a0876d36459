// block_split.h - where a block ends before its symbol buffer fills: when
// the symbols of the latest stretch are distributed differently from those
// of the block before them, one set of codes no longer fits both, and a new
// block with codes of its own pays for its header.
//
// The parsers stop every kCheckInterval symbols (the symbol buffer's
// capacity is moved to the next check); the encoder then compares the
// stretch just parsed with the block so far on a coarse grouping of the
// symbols, so that a check costs a few hundred additions and no code
// building. Only a stretch that differs there is weighed exactly: what
// coding it apart saves, by the entropies of the two sets of symbols and of
// both together, against the bits of a block header. When it pays, the
// block ends where the stretch begins, and the stretch's symbols begin the
// next block. Checks fall at symbol counts, so block ends depend on the
// data alone, not on how the input arrived.
#pragma once

#include <cstdint>

#include "encode/block_writer.h"
#include "encode/symbol_buffer.h"

namespace morl::block_split {

// Symbols between checks: shorter stretches are too few to tell a change
// of statistics from chance.
constexpr uint32_t kCheckInterval = 1024;

// A block holds at least this many symbols before a change of statistics
// may end it, so that its header stays a small part of it (2 intervals:
// 0.03% smaller than 4 at levels 3, 6 and 7; 1 and 3 within 0.01% of 2).
constexpr uint32_t kShortestBlock = 2 * kCheckInterval;

// Literal groups (by the byte's top five bits) and match-length groups.
constexpr unsigned kLiteralGroups = 32;
constexpr unsigned kLengthGroups = 4;
constexpr unsigned kGroups = kLiteralGroups + kLengthGroups;

// The last symbols of a block, [first, end): their frequencies and the
// bytes they stand for.
struct Stretch {
    block_writer::Frequencies counts;
    uint32_t first;
    uint32_t end;
    uint32_t bytes;
};
// Counts the symbols of s from `first` on (once a block ends before them).
void measure_stretch(const SymbolBuffer& s, uint32_t first, Stretch& out);

struct Splitter {
    uint32_t seen[kGroups];  // group counts of the block's symbols up to the last check
    uint32_t seen_total;     // symbols up to the last check
    uint32_t seen_bytes;     // the bytes they stand for
    // Their symbol counts (a block holds fewer than 2^16 symbols).
    uint16_t seen_litlen[deflate_format::kNumLitLenSymbols];
    uint16_t seen_distance[deflate_format::kNumDistanceSymbols];

    // A new block starts.
    void start();

    // At a check, with the block's symbols in s standing for block_bytes:
    // whether the symbols since the last check differ enough from those
    // before them for the block to end, and if so the stretch they make in
    // `stretch`. Records them as seen.
    bool drifted(const SymbolBuffer& s, uint32_t block_bytes, Stretch& stretch);

    // Records the symbols in s, standing for block_bytes, as seen (a block
    // that begins with them).
    void note(const SymbolBuffer& s, uint32_t block_bytes);
};

// Whether the stretch after `before` is so differently distributed that
// coding each with codes of its own saves more than a block header costs.
bool worth_separating(const block_writer::Frequencies& before, const block_writer::Frequencies& stretch);

// Makes the stretch, still in s's arrays, all that s holds: it moves to
// the front with its frequencies (the symbols before it were written).
void keep_stretch(SymbolBuffer& s, const Stretch& stretch);

// Where the parse stops next after stopping at `stop` (at most `allocated`,
// the symbols the buffer holds).
constexpr uint32_t next_stop(uint32_t stop, uint32_t allocated) {
    return stop + kCheckInterval < allocated ? stop + kCheckInterval : allocated;
}

}  // namespace morl::block_split
