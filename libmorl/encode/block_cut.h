// block_cut.h - where the levels that price every symbol end their blocks
// (levels 8 and 9: 0.41% and 0.39% smaller on the whole corpus, for 2.4%
// and 1.7% more instructions on prose, 20% on already-compressed data):
// once the symbol buffer is full (or the data ends), the block's symbols are
// cut into pieces wherever codes of their own for the two sides, headers
// included, cost fewer bits than one code for both. A cut is looked for by
// estimating each side's bits from its symbol counts (log2 of each symbol's
// share) at points every kStep symbols, and kept only when the codes built
// for the two sides confirm it; each side may be cut again.
//
// The cut depends on the block's symbols alone, so the output stays the
// same however the input arrived.
#pragma once

#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/block_writer.h"
#include "encode/symbol_buffer.h"

namespace morl::block_cut {

// Cut points lie this many symbols apart (128: 0.024% smaller at level 9
// than 256; 64 another 0.003%). The search looks at every kCoarseSteps-th
// point first, then at each around the best of them: 0.006% larger than
// looking at every point, for 5% more speed at level 9 (the estimates took
// 30% of the time on already-compressed data, where blocks are short).
constexpr uint32_t kStep = 128;
constexpr uint32_t kCoarseSteps = 4;
// Neither side of a cut holds fewer symbols than this (512: 0.017% smaller
// than 1024; 2048 0.03% larger).
constexpr uint32_t kShortestPiece = 512;
// Cuts of cuts: a block is cut into at most 2^kDeepestCut pieces, so that
// the search's stack (two blocks' counts a depth) stays under 20 KiB
// (unbounded depth with at most 16 pieces was 0.003% smaller).
constexpr unsigned kDeepestCut = 4;
constexpr uint32_t kMostPieces = 1u << kDeepestCut;

// The block's bytes as far as they are still at hand: the first `gone` of
// its `length` bytes slid out of the window; the rest start at `at_hand`.
struct BlockBytes {
    const unsigned char* at_hand;
    uint32_t gone;
    uint32_t length;
};

// Writes the block's symbols [0, s.count) cut into pieces, when that takes
// fewer bits than `uncut` (the bits of the best way to write it whole), and
// returns true; else writes nothing and returns false. Pieces whose bytes
// are all at hand may be stored. `used` receives the last piece's code
// lengths.
bool write_cut(BitWriter& out, const SymbolBuffer& s, const BlockBytes& bytes, uint64_t uncut, bool final,
               block_writer::Allowed allowed, block_writer::UsedLengths& used);

}  // namespace morl::block_cut
