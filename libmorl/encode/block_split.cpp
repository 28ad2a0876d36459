// block_split.cpp - the change-of-statistics test that ends blocks early.
#include "encode/block_split.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "encode/bit_price.h"

namespace morl::block_split {

namespace {

using deflate_format::kFirstLengthSymbol;

// Length symbols 257.. by group: length 3, 4, 5-10, 11 and longer.
constexpr unsigned length_group(unsigned slot) { return slot == 0 ? 0 : slot == 1 ? 1 : slot < 8 ? 2 : 3; }

// The group counts of the symbols in s; their sum is s.count.
void group_counts(const SymbolBuffer& s, uint32_t* groups) {
    // Each group summed on its own: no add waits on the one before it.
    for (unsigned g = 0; g < kLiteralGroups; ++g) {
        uint32_t sum = 0;
        for (unsigned b = 0; b < 8; ++b) sum += s.litlen_freq[8 * g + b];
        groups[g] = sum;
    }
    std::fill(groups + kLiteralGroups, groups + kGroups, 0u);
    for (unsigned slot = 0; slot < 29; ++slot)
        groups[kLiteralGroups + length_group(slot)] += s.litlen_freq[kFirstLengthSymbol + slot];
}

// A stretch is weighed for a block of its own when coding its group counts
// apart from those of the block before it would save more than this many
// bits (the entropy test below on the coarse groups, a cheap sieve ahead of
// the test on whole symbols; grouping only loses information, so a stretch
// that passes the full test mostly passes this one). 50 against the sum of
// share differences at 3/16 before: levels 3 to 7 0.01-0.04% smaller at the
// same speed (25 and 100: 0.04% and 0.06% larger than 50 at level 6).
constexpr uint64_t kSieveBits = 50;

// What a stretch coded apart must save, in bits, for it to begin a block
// of its own: about what a dynamic block's header costs (800: level 6
// 0.1% smaller than the group test alone; 600 and 1000 0.02% and 0.04%
// larger than 800).
constexpr uint64_t kSeparationBits = 800;

// log2(1 + i / 256) in 16-bit fixed point, i <= 256: finer than the
// block cut's prices, as the savings below are differences of large sums.
constexpr auto kLog2Fractions = bit_price::make_log2_fractions<uint32_t, 8, 16>();
static_assert(kLog2Fractions[0] == 0 && kLog2Fractions[128] == 38336);  // log2(1.5) = 0.58496

// n * log2(n) in 16-bit fixed point (0 for 0). The fraction of the
// logarithm is interpolated between the table's entries: within 2^-16 of
// the true one, so that the sums of thousands of these that the savings
// below subtract stay within a few bits.
constexpr uint64_t n_log2_n(uint32_t n) {
    if (n < 2) return 0;
    const unsigned k = 31 - static_cast<unsigned>(__builtin_clz(n));
    const uint32_t m = n << (31 - k);  // the top bit set
    const uint32_t i = (m >> 23) & 255, between = (m >> 7) & 0xffff;
    const uint32_t fraction = kLog2Fractions[i] + (((kLog2Fractions[i + 1] - kLog2Fractions[i]) * between) >> 16);
    return uint64_t{n} * ((uint64_t{k} << 16) + fraction);
}
static_assert(n_log2_n(1) == 0 && n_log2_n(2) == 2 << 16 && n_log2_n(1024) == uint64_t{1024 * 10} << 16);

// Bits that coding these counts with codes of their own saves against
// the shared codes of both sets together, each alphabet by its entropy
// (16-bit fixed point): |x| H(x) = |x| log |x| - sum of n log n over x's
// counts n, and the saving is |a+b| H(a+b) - |a| H(a) - |b| H(b). A symbol
// missing from either set adds the same n log n to both sides: only those
// in both are summed. The rounded logarithms may take a saving of next to
// nothing below 0: it counts as 0.
template <size_t N>
uint64_t separation_gain(const uint32_t (&a)[N], const uint32_t (&b)[N]) {
    uint64_t joint = 0, apart = 0;
    uint32_t total_a = 0, total_b = 0;
    for (unsigned i = 0; i < N; ++i) {
        total_a += a[i];
        total_b += b[i];
        if (a[i] != 0 && b[i] != 0) {
            apart += n_log2_n(a[i]) + n_log2_n(b[i]);
            joint += n_log2_n(a[i] + b[i]);
        }
    }
    const int64_t gain = static_cast<int64_t>(n_log2_n(total_a + total_b) + apart) -
                         static_cast<int64_t>(n_log2_n(total_a) + n_log2_n(total_b) + joint);
    return gain > 0 ? static_cast<uint64_t>(gain) : 0;
}

}  // namespace

bool worth_separating(const block_writer::Frequencies& before, const block_writer::Frequencies& stretch) {
    const uint64_t gain = separation_gain(before.litlen, stretch.litlen) + separation_gain(before.distance, stretch.distance);
    return gain > kSeparationBits << 16;
}

void Splitter::start() {
    std::fill(seen, seen + kGroups, 0u);
    seen_total = 0;
    seen_bytes = 0;
    std::fill(std::begin(seen_litlen), std::end(seen_litlen), uint16_t{0});
    std::fill(std::begin(seen_distance), std::end(seen_distance), uint16_t{0});
}

void Splitter::note(const SymbolBuffer& s, uint32_t block_bytes) {
    group_counts(s, seen);
    seen_total = s.count;
    seen_bytes = block_bytes;
    std::copy(std::begin(s.litlen_freq), std::end(s.litlen_freq), seen_litlen);
    std::copy(std::begin(s.distance_freq), std::end(s.distance_freq), seen_distance);
}

bool Splitter::drifted(const SymbolBuffer& s, uint32_t block_bytes, Stretch& stretch) {
    uint32_t now[kGroups];
    group_counts(s, now);
    const uint64_t before = seen_total, recent = s.count - seen_total;
    bool changed = false;
    if (before >= kShortestBlock - kCheckInterval && recent > 0) {
        uint32_t later[kGroups];
        for (unsigned g = 0; g < kGroups; ++g) later[g] = now[g] - seen[g];
        changed = separation_gain(seen, later) > kSieveBits << 16;
    }
    if (changed) {
        for (unsigned i = 0; i < deflate_format::kNumLitLenSymbols; ++i)
            stretch.counts.litlen[i] = s.litlen_freq[i] - seen_litlen[i];
        for (unsigned i = 0; i < deflate_format::kNumDistanceSymbols; ++i)
            stretch.counts.distance[i] = s.distance_freq[i] - seen_distance[i];
        stretch.first = seen_total;
        stretch.end = s.count;
        stretch.bytes = block_bytes - seen_bytes;
    }
    std::copy(now, now + kGroups, seen);
    seen_total = s.count;
    seen_bytes = block_bytes;
    std::copy(std::begin(s.litlen_freq), std::end(s.litlen_freq), seen_litlen);
    std::copy(std::begin(s.distance_freq), std::end(s.distance_freq), seen_distance);
    return changed;
}

void measure_stretch(const SymbolBuffer& s, uint32_t first, Stretch& out) {
    out.counts = {};
    out.first = first;
    out.end = s.count;
    out.bytes = block_writer::count_symbols(s, first, s.count, out.counts);
}

void keep_stretch(SymbolBuffer& s, const Stretch& stretch) {
    const uint32_t n = stretch.end - stretch.first;
    std::memmove(s.lengths, s.lengths + stretch.first, n);
    std::memmove(s.distances, s.distances + stretch.first, n * sizeof(uint16_t));
    s.count = n;
    std::copy(std::begin(stretch.counts.litlen), std::end(stretch.counts.litlen), s.litlen_freq);
    std::copy(std::begin(stretch.counts.distance), std::end(stretch.counts.distance), s.distance_freq);
}

}  // namespace morl::block_split
