// block_split.cpp - the change-of-statistics test that ends blocks early.
#include "encode/block_split.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace morl::block_split {

namespace {

using deflate_format::kFirstLengthSymbol;

// Length symbols 257.. by group: length 3, 4, 5-10, 11 and longer.
constexpr unsigned length_group(unsigned slot) { return slot == 0 ? 0 : slot == 1 ? 1 : slot < 8 ? 2 : 3; }

// The group counts of the symbols in s; their sum is s.count.
void group_counts(const SymbolBuffer& s, uint32_t* groups) {
    std::fill(groups, groups + kGroups, 0u);
    for (unsigned b = 0; b < 256; ++b) groups[b >> 3] += s.litlen_freq[b];
    for (unsigned slot = 0; slot < 29; ++slot)
        groups[kLiteralGroups + length_group(slot)] += s.litlen_freq[kFirstLengthSymbol + slot];
}

// A stretch is weighed for a block of its own when its group shares and
// those of the block before it differ by more than this much in sum (out
// of 2), in sixteenths: a cheap sieve ahead of the entropy test below (3
// with that test was smallest at level 6 among 2 to 4; 6 was the best
// threshold when it decided alone).
constexpr uint64_t kDriftSixteenths = 3;

// What a stretch coded apart must save, in bits, for it to begin a block
// of its own: about what a dynamic block's header costs (800: level 6
// 0.1% smaller than the group test alone at 6; 400 and 1200 0.18% and
// 0.12% larger than 800).
constexpr uint64_t kSeparationBits = 800;

// log2(1 + i / 256) in 16-bit fixed point, i < 256: each bit of the
// fraction found by squaring (x in [1, 2) squared reaches 2 or not).
constexpr std::array<uint32_t, 256> make_log2_fractions() {
    std::array<uint32_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint64_t x = (uint64_t{256} + i) << 22;  // 1 + i / 256, 30 fraction bits
        uint32_t bits = 0;
        for (int b = 15; b >= 0; --b) {
            x = (x * x) >> 30;
            if (x >= (uint64_t{2} << 30)) {
                x >>= 1;
                bits |= 1u << b;
            }
        }
        table[i] = bits;
    }
    return table;
}
constexpr auto kLog2Fractions = make_log2_fractions();
static_assert(kLog2Fractions[0] == 0 && kLog2Fractions[128] == 38336);  // log2(1.5) = 0.58496

// n * log2(n) in 16-bit fixed point (0 for 0); n < 2^24.
constexpr uint64_t n_log2_n(uint32_t n) {
    if (n < 2) return 0;
    const unsigned k = 31 - static_cast<unsigned>(__builtin_clz(n));
    const uint32_t fraction = k >= 8 ? (n >> (k - 8)) & 255 : (n << (8 - k)) & 255;
    return uint64_t{n} * ((uint64_t{k} << 16) + kLog2Fractions[fraction]);
}

// Bits that coding these counts with codes of their own saves against
// the shared codes of both sets together, each alphabet by its entropy
// (16-bit fixed point): |x| H(x) = |x| log |x| - sum of n log n over x's
// counts n, and the saving is |a+b| H(a+b) - |a| H(a) - |b| H(b). A symbol
// missing from either set adds the same n log n to both sides: only those
// in both are summed.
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
    return n_log2_n(total_a + total_b) - n_log2_n(total_a) - n_log2_n(total_b) + apart - joint;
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
        // sum |recent_g / recent - before_g / before| > drift, without division.
        uint64_t difference = 0;
        for (unsigned g = 0; g < kGroups; ++g) {
            const uint64_t a = uint64_t{now[g] - seen[g]} * before, b = uint64_t{seen[g]} * recent;
            difference += a > b ? a - b : b - a;
        }
        changed = difference * 16 > kDriftSixteenths * before * recent;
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
    std::fill(std::begin(out.counts.litlen), std::end(out.counts.litlen), 0u);
    out.first = first;
    out.end = s.count;
    out.bytes = 0;
    // Without a branch on the kind of symbol: a literal's distance is
    // counted in a slot past the alphabet, which is dropped.
    uint32_t distances[deflate_format::kNumDistanceSymbols + 1] = {};
    for (uint32_t i = first; i < s.count; ++i) {
        const unsigned value = s.lengths[i], distance = s.distances[i];
        const bool literal = distance == 0;
        ++out.counts.litlen[literal ? value : kFirstLengthSymbol + symbol_tables::kLengthSlot[value]];
        ++distances[literal ? deflate_format::kNumDistanceSymbols : symbol_tables::distance_slot(distance)];
        out.bytes += literal ? 1 : value + deflate_format::kMinMatch;
    }
    std::copy(distances, distances + deflate_format::kNumDistanceSymbols, out.counts.distance);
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
