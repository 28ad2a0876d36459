// The change-of-statistics test that ends blocks early: it fires when the
// symbols of the latest stretch are unlike the block's, never within the
// shortest block, and not for a stretch drawn from the same mix.
#include <gtest/gtest.h>

#include <vector>

#include "encode/block_split.h"

namespace {

using namespace morl;
using block_split::kCheckInterval;
using block_split::kShortestBlock;

// A symbol buffer that only counts (the splitter reads frequencies alone).
struct Counted {
    SymbolBuffer s;
    Counted() { s.clear(); }
    // One stretch of kCheckInterval symbols: literals cycling through
    // `bytes`, every `match_every`-th symbol a match of `length` (0: none).
    void stretch(const std::vector<unsigned char>& bytes, unsigned match_every, unsigned length) {
        for (uint32_t i = 0; i < kCheckInterval; ++i) {
            if (match_every && i % match_every == 0) {
                ++s.litlen_freq[deflate_format::kFirstLengthSymbol + symbol_tables::kLengthSlot[length - 3]];
                ++s.distance_freq[0];
            } else {
                ++s.litlen_freq[bytes[i % bytes.size()]];
            }
            ++s.count;
        }
    }
};

const std::vector<unsigned char> kText = {'t', 'h', 'e', ' ', 'q', 'u', 'i', 'c', 'k', '\n'};
const std::vector<unsigned char> kBinary = {0x00, 0x01, 0x90, 0xc3, 0xff, 0x48, 0x8b, 0x05};

TEST(BlockSplit, EndsOnlyWhenTheLatestStretchDiffers) {
    struct Case {
        const char* name;
        std::vector<unsigned char> later;
        unsigned later_match_every, later_length;
        bool ends;
    } cases[] = {
        {"same mix", kText, 4, 5, false},
        {"other bytes", kBinary, 4, 5, true},
        {"no matches", kText, 0, 3, true},
        {"long matches instead of short", kText, 4, 40, true},
    };
    for (const Case& c : cases) {
        Counted b;
        block_split::Splitter split;
        split.start();
        // The block so far: text with short matches, checked at each interval.
        for (uint32_t n = 0; n < kShortestBlock - kCheckInterval; n += kCheckInterval) {
            b.stretch(kText, 4, 5);
            EXPECT_FALSE(split.drifted(b.s)) << c.name << " at " << n;
        }
        b.stretch(c.later, c.later_match_every, c.later_length);
        EXPECT_EQ(split.drifted(b.s), c.ends) << c.name;
    }
}

TEST(BlockSplit, NeverEndsAShorterBlock) {
    Counted b;
    block_split::Splitter split;
    split.start();
    for (uint32_t n = 0; n + kCheckInterval < kShortestBlock; n += kCheckInterval) {
        b.stretch(n % (2 * kCheckInterval) ? kBinary : kText, n % (2 * kCheckInterval) ? 0 : 4, 5);
        EXPECT_FALSE(split.drifted(b.s)) << n;
    }
}

}  // namespace
