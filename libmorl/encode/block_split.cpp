// block_split.cpp - the change-of-statistics test that ends blocks early.
#include "encode/block_split.h"

#include <algorithm>

namespace morl::block_split {

namespace {

using deflate_format::kFirstLengthSymbol;

// Length symbols 257.. by group: length 3, 4, 5-10, 11 and longer.
constexpr unsigned length_group(unsigned slot) { return slot == 0 ? 0 : slot == 1 ? 1 : slot < 8 ? 2 : 3; }

void group_counts(const SymbolBuffer& s, uint32_t* groups) {
    std::fill(groups, groups + kGroups, 0u);
    for (unsigned b = 0; b < 256; ++b) groups[b >> 3] += s.litlen_freq[b];
    for (unsigned slot = 0; slot < 29; ++slot)
        groups[kLiteralGroups + length_group(slot)] += s.litlen_freq[kFirstLengthSymbol + slot];
}

// The block ends when the two stretches' group shares differ by more than
// this much in sum (out of 2), in sixteenths. 6 was smallest at levels 3,
// 6 and 7 among 3 to 10 (4: 0.05% larger at level 6, 10: 0.07%).
constexpr uint64_t kDriftSixteenths = 6;

}  // namespace

void Splitter::start() {
    std::fill(seen, seen + kGroups, 0u);
    seen_total = 0;
}

bool Splitter::drifted(const SymbolBuffer& s) {
    uint32_t now[kGroups];
    group_counts(s, now);
    uint32_t now_total = 0;
    for (unsigned g = 0; g < kGroups; ++g) now_total += now[g];
    const uint64_t before = seen_total, recent = now_total - seen_total;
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
    std::copy(now, now + kGroups, seen);
    seen_total = now_total;
    return changed;
}

}  // namespace morl::block_split
