// block_split.h - where a block ends before its symbol buffer fills: when
// the symbols of the latest stretch are distributed differently from those
// of the block before them, one set of codes no longer fits both, and a new
// block with codes of its own pays for its header.
//
// The parsers stop every kCheckInterval symbols (the symbol buffer's
// capacity is moved to the next check); the encoder then compares the
// stretch just parsed with the block so far on a coarse grouping of the
// symbols, so that a check costs a few hundred additions and no code
// building. Checks fall at symbol counts, so block ends depend on the data
// alone, not on how the input arrived.
#pragma once

#include <cstdint>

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

struct Splitter {
    uint32_t seen[kGroups];  // group counts of the block's symbols up to the last check
    uint32_t seen_total;

    // A new block starts.
    void start();

    // At a check: whether the symbols since the last check differ enough
    // from those before it for the block to end here. Records them as seen.
    bool drifted(const SymbolBuffer& s);
};

// Where the parse stops next after stopping at `stop` (at most `allocated`,
// the symbols the buffer holds).
constexpr uint32_t next_stop(uint32_t stop, uint32_t allocated) {
    return stop + kCheckInterval < allocated ? stop + kCheckInterval : allocated;
}

}  // namespace morl::block_split
