// The change-of-statistics test that ends blocks early: it fires when the
// symbols of the latest stretch are unlike the block's, never within the
// shortest block, and not for a stretch drawn from the same mix; it hands
// back that stretch's counts and bytes; and the entropy test that weighs
// coding the stretch apart agrees with it on clear cases.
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
    uint32_t bytes = 0;  // what the symbols stand for
    Counted() { s.clear(); }
    // One stretch of kCheckInterval symbols: literals cycling through
    // `bytes`, every `match_every`-th symbol a match of `length` (0: none).
    void stretch(const std::vector<unsigned char>& bytes, unsigned match_every, unsigned length) {
        for (uint32_t i = 0; i < kCheckInterval; ++i) {
            if (match_every && i % match_every == 0) {
                ++s.litlen_freq[deflate_format::kFirstLengthSymbol + symbol_tables::kLengthSlot[length - 3]];
                ++s.distance_freq[0];
                this->bytes += length;
            } else {
                ++s.litlen_freq[bytes[i % bytes.size()]];
                ++this->bytes;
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
        bool apart;  // coding the stretch apart saves more than a header
    } cases[] = {
        {"same mix", kText, 4, 5, false, false},
        {"other bytes", kBinary, 4, 5, true, true},
        // A quarter of the symbols change: a few hundred bits saved.
        {"no matches", kText, 0, 3, true, false},
        {"long matches instead of short", kText, 4, 40, true, false},
    };
    for (const Case& c : cases) {
        Counted b;
        block_split::Splitter split;
        split.start();
        block_split::Stretch stretch;
        // The block so far: text with short matches, checked at each interval.
        for (uint32_t n = 0; n < kShortestBlock - kCheckInterval; n += kCheckInterval) {
            b.stretch(kText, 4, 5);
            EXPECT_FALSE(split.drifted(b.s, b.bytes, stretch)) << c.name << " at " << n;
        }
        block_writer::Frequencies before;
        block_writer::copy_counts(b.s, before);
        const uint32_t bytes_before = b.bytes;
        b.stretch(c.later, c.later_match_every, c.later_length);
        ASSERT_EQ(split.drifted(b.s, b.bytes, stretch), c.ends) << c.name;
        if (!c.ends) continue;
        EXPECT_EQ(block_split::worth_separating(before, stretch.counts), c.apart) << c.name;
        // The stretch is the last interval: its counts are the block's less
        // those before it, as the symbols themselves would count them.
        EXPECT_EQ(stretch.first, kShortestBlock - kCheckInterval) << c.name;
        EXPECT_EQ(stretch.end, kShortestBlock) << c.name;
        EXPECT_EQ(stretch.bytes, b.bytes - bytes_before) << c.name;
        for (unsigned i = 0; i < deflate_format::kNumLitLenSymbols; ++i)
            EXPECT_EQ(stretch.counts.litlen[i], b.s.litlen_freq[i] - before.litlen[i]) << c.name << " symbol " << i;
        EXPECT_EQ(stretch.counts.distance[0], b.s.distance_freq[0] - before.distance[0]) << c.name;
    }
}

TEST(BlockSplit, NeverEndsAShorterBlock) {
    Counted b;
    block_split::Splitter split;
    split.start();
    block_split::Stretch stretch;
    for (uint32_t n = 0; n + kCheckInterval < kShortestBlock; n += kCheckInterval) {
        b.stretch(n % (2 * kCheckInterval) ? kBinary : kText, n % (2 * kCheckInterval) ? 0 : 4, 5);
        EXPECT_FALSE(split.drifted(b.s, b.bytes, stretch)) << n;
    }
}

}  // namespace
