// block_cut.cpp - cutting a full block into pieces with codes of their own.
#include "encode/block_cut.h"

#include <algorithm>
#include <cstring>

#include "encode/bit_price.h"

namespace morl::block_cut {

namespace {

using block_writer::count_symbols;
using block_writer::Frequencies;
using bit_price::log2_fixed;
using namespace deflate_format;

// The estimate of a dynamic header: this many bits, and this many for each
// symbol the code holds (the code lengths, run-length coded). Low, as the
// estimate only finds the point and the codes built decide: 20 and 2 were
// 0.003% smaller than 40 and 4, and than none.
constexpr uint64_t kHeaderBits = 20;
constexpr uint64_t kHeaderBitsPerSymbol = 2;

// Sum of c log2(total / c) over the counts, in 1/1024ths of a bit, and the
// symbols used.
uint64_t entropy(const uint32_t* counts, unsigned n, uint32_t extra, unsigned& used) {
    uint64_t total = extra, sum = 0;
    for (unsigned k = 0; k < n; ++k) {
        const uint32_t c = counts[k];
        if (c == 0) continue;
        total += c;
        sum += uint64_t{c} * log2_fixed(c);
        ++used;
    }
    if (total == 0) return 0;
    return total * log2_fixed(static_cast<uint32_t>(total)) - sum;
}

// Estimated bits, in 1/1024ths, of a block of these counts in a code of its
// own, extra bits left out (they are the same however a block is cut).
uint64_t estimate(const Frequencies& f) {
    unsigned used = 1;  // the end of the block
    const uint64_t bits =
        entropy(f.litlen, kNumUsedLitLenSymbols, 1, used) + entropy(f.distance, kNumUsedDistanceSymbols, 0, used);
    return bits + ((kHeaderBits + kHeaderBitsPerSymbol * used) << bit_price::kLogFractionBits);
}

// tail = all - head.
void subtract(const Frequencies& all, const Frequencies& head, Frequencies& tail) {
    tail = all;
    block_writer::subtract_counts(tail, head);
}

class Cutter {
  public:
    Cutter(const SymbolBuffer& s, const BlockBytes& bytes, block_writer::Allowed allowed)
        : s_(s), bytes_(bytes), allowed_(allowed) {}

    // Cuts the symbols [first, last), standing for `length` bytes from byte
    // `offset` of the block, counted in `counts` and coded whole in `whole`
    // bits, where that pays, recording the pieces' ends; returns the bits of
    // its pieces.
    uint64_t cut(uint32_t first, uint32_t last, uint32_t offset, uint32_t length, const Frequencies& counts,
                 uint64_t whole, unsigned depth = 0) {
        uint32_t at = 0;
        if (depth < kDeepestCut && last - first >= 2 * kShortestPiece) at = best_point(first, last, counts);
        if (at) {
            Frequencies head{}, tail;
            const uint32_t head_bytes = count_symbols(s_, first, at, head);
            subtract(counts, head, tail);
            const uint64_t head_bits = bits(head, offset, head_bytes);
            const uint64_t tail_bits = bits(tail, offset + head_bytes, length - head_bytes);
            if (head_bits + tail_bits < whole) {
                return cut(first, at, offset, head_bytes, head, head_bits, depth + 1) +
                       cut(at, last, offset + head_bytes, length - head_bytes, tail, tail_bits, depth + 1);
            }
        }
        ends_[ends_count_++] = last;
        return whole;
    }

    // The bits of a piece of these counts standing for `length` bytes from
    // byte `offset` of the block: coded, or stored when its bytes are at hand.
    uint64_t bits(const Frequencies& f, uint32_t offset, uint32_t length) const {
        const uint64_t coded = block_writer::coded_bits(f, allowed_);
        if (offset < bytes_.gone || allowed_ == block_writer::Allowed::fixed_only) return coded;
        return std::min(coded, block_writer::stored_bits(length, 0));
    }

    const uint32_t* ends() const { return ends_; }
    uint32_t ends_count() const { return ends_count_; }

  private:
    // The cut point of [first, last) (counted in `counts`) with the smallest
    // estimate, 0 when no point beats the range whole: points kCoarseSteps
    // steps apart first, then every step around the best of them.
    uint32_t best_point(uint32_t first, uint32_t last, const Frequencies& counts) const {
        uint64_t best = estimate(counts);
        const uint32_t lowest = first + kShortestPiece, highest = last - kShortestPiece;
        constexpr uint32_t kCoarse = kCoarseSteps * kStep;
        Frequencies head{};
        count_symbols(s_, first, lowest, head);
        Frequencies before = head;  // the head at the coarse point before the best
        const uint32_t coarse = sweep(lowest, highest, kCoarse, counts, head, best, &before);
        if (coarse == 0) return 0;
        const uint32_t from = coarse == lowest ? lowest : coarse - kCoarse;
        const uint32_t fine = sweep(from, std::min(highest, coarse + kCoarse - kStep), kStep, counts, before, best,
                                    nullptr);
        return fine ? fine : coarse;
    }

    // The point of [from, to] (`step` apart) with an estimate below `best`,
    // which it lowers to that estimate; 0: none. `head` holds the counts of
    // the range's symbols before `from` (moved on as the points are);
    // `before`, when given, receives the head at the point before the best.
    uint32_t sweep(uint32_t from, uint32_t to, uint32_t step, const Frequencies& counts, Frequencies& head,
                   uint64_t& best, Frequencies* before) const {
        Frequencies tail, previous;
        subtract(counts, head, tail);
        uint32_t best_at = 0, i = from;
        // Hot loop: each symbol moves once from the tail's counts to the
        // head's; the estimate runs once a point.
        for (uint32_t at = from; at <= to; at += step) {
            if (before) previous = head;
            for (; i < at; ++i) {
                const unsigned value = s_.lengths[i], distance = s_.distances[i];
                if (distance == 0) {
                    ++head.litlen[value];
                    --tail.litlen[value];
                } else {
                    const unsigned slot = kFirstLengthSymbol + symbol_tables::kLengthSlot[value];
                    const unsigned code = symbol_tables::distance_slot(distance);
                    ++head.litlen[slot];
                    --tail.litlen[slot];
                    ++head.distance[code];
                    --tail.distance[code];
                }
            }
            const uint64_t both = estimate(head) + estimate(tail);
            if (both < best) {
                best = both;
                best_at = at;
                if (before) *before = previous;
            }
        }
        return best_at;
    }

    const SymbolBuffer& s_;
    const BlockBytes bytes_;
    const block_writer::Allowed allowed_;
    uint32_t ends_[kMostPieces];
    uint32_t ends_count_ = 0;
};

}  // namespace

bool write_cut(BitWriter& out, const SymbolBuffer& s, const BlockBytes& bytes, uint64_t uncut, bool final,
               block_writer::Allowed allowed, block_writer::UsedLengths& used) {
    if (s.count < 2 * kShortestPiece) return false;
    Cutter cutter(s, bytes, allowed);
    Frequencies all;
    block_writer::copy_counts(s, all);
    const uint64_t whole = cutter.bits(all, 0, bytes.length);
    // Each piece may need up to 7 bits more than priced to reach a byte
    // boundary before stored bytes.
    const uint64_t cut = cutter.cut(0, s.count, 0, bytes.length, all, whole);
    if (cutter.ends_count() < 2 || cut + 7 * cutter.ends_count() >= uncut) return false;
    uint32_t first = 0, offset = 0;
    for (uint32_t k = 0; k < cutter.ends_count(); ++k) {
        const uint32_t last = cutter.ends()[k];
        Frequencies f{};
        const uint32_t length = count_symbols(s, first, last, f);
        const unsigned char* raw = offset >= bytes.gone ? bytes.at_hand + (offset - bytes.gone) : nullptr;
        const bool is_last = k + 1 == cutter.ends_count();
        block_writer::write_block(out, s, first, last, f, raw, length, final && is_last, allowed,
                                  is_last ? &used : nullptr);
        first = last;
        offset += length;
    }
    return true;
}

}  // namespace morl::block_cut
