// The decode-table builder against a plain canonical-code reference: for
// many code-length sets of every kind, each possible input pattern must
// decode, through the root table and any second-level table, to the symbol
// whose code starts it, with the code's length and the symbol's extra bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "format/deflate_format.h"
#include "decode/huffman_decode.h"

namespace {

namespace fmt = morl::deflate_format;
using morl::huffman::BuildResult;
using morl::huffman::CodeKind;
using morl::huffman::Entry;

struct KindCase {
    CodeKind kind;
    unsigned symbols;   // size of the alphabet
    unsigned max_bits;  // longest code
    unsigned capacity;  // table entries
};

constexpr KindCase kKinds[] = {
    {CodeKind::litlen, fmt::kNumUsedLitLenSymbols, fmt::kMaxCodeBits, morl::huffman::kLitLenTableSize},
    {CodeKind::distance, fmt::kNumUsedDistanceSymbols, fmt::kMaxCodeBits, morl::huffman::kDistanceTableSize},
    {CodeKind::code_lengths, fmt::kNumCodeLengthSymbols, fmt::kMaxCodeLengthBits,
     morl::huffman::kCodeLengthTableSize},
};

// A complete prefix code: starting from one leaf, a random leaf above the
// depth limit splits in two until there are `codes` leaves; the depths go
// to randomly chosen symbols. `deep` favours splitting the deepest leaves,
// which makes long codes and wide second-level tables.
std::vector<uint8_t> random_complete_lengths(std::mt19937& rng, unsigned symbols, unsigned codes,
                                             unsigned max_bits, bool deep) {
    std::vector<unsigned> leaves{0};
    while (leaves.size() < codes) {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < leaves.size(); ++i)
            if (leaves[i] < max_bits) open.push_back(i);
        std::size_t pick = open[rng() % open.size()];
        if (deep)
            for (std::size_t i : open)
                if (leaves[i] > leaves[pick] && rng() % 4) pick = i;
        const unsigned depth = ++leaves[pick];
        leaves.push_back(depth);
    }
    std::vector<uint8_t> lengths(symbols, 0);
    std::vector<unsigned> order(symbols);
    for (unsigned s = 0; s < symbols; ++s) order[s] = s;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t i = 0; i < leaves.size(); ++i) lengths[order[i]] = static_cast<uint8_t>(leaves[i]);
    return lengths;
}

unsigned expected_extra_bits(CodeKind kind, unsigned symbol) {
    switch (kind) {
        case CodeKind::litlen:
            return symbol > fmt::kEndOfBlock ? fmt::kLengthExtraBits[symbol - fmt::kFirstLengthSymbol] : 0;
        case CodeKind::distance:
            return fmt::kDistanceExtraBits[symbol];
        case CodeKind::code_lengths:
            return symbol == fmt::kRepeatPrevious ? 2 : symbol == fmt::kRepeatZeroShort ? 3
                 : symbol == fmt::kRepeatZeroLong ? 7 : 0;
    }
    return 0;
}

unsigned expected_value(CodeKind kind, unsigned symbol) {
    if (kind == CodeKind::litlen && symbol > fmt::kEndOfBlock)
        return fmt::kLengthBase[symbol - fmt::kFirstLengthSymbol];
    if (kind == CodeKind::distance) return fmt::kDistanceBase[symbol];
    return kind == CodeKind::litlen && symbol == fmt::kEndOfBlock ? 0 : symbol;
}

// Checks every input pattern of max_bits bits against the canonical codes
// of `lengths` (RFC 1951: shorter codes first, then by symbol value, codes
// sent most significant bit first).
void expect_table_decodes(const KindCase& k, const std::vector<uint8_t>& lengths, const std::vector<Entry>& table) {
    const unsigned root = morl::huffman::root_bits(k.kind);
    std::vector<int> symbol_of(1u << k.max_bits, -1);
    unsigned code = 0;
    for (unsigned len = 1; len <= k.max_bits; ++len) {
        for (unsigned s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != len) continue;
            unsigned reversed = 0;
            for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            for (unsigned high = 0; high < (1u << (k.max_bits - len)); ++high)
                symbol_of[reversed | high << len] = static_cast<int>(s);
            ++code;
        }
        code <<= 1;
    }
    for (unsigned pattern = 0; pattern < symbol_of.size(); ++pattern) {
        const int symbol = symbol_of[pattern];
        ASSERT_GE(symbol, 0) << "the code is not complete";
        Entry e = table[pattern & ((1u << root) - 1)];
        unsigned prefix = 0;
        if (e & morl::huffman::kSubtable) {
            ASSERT_EQ(morl::huffman::entry_total_bits(e), root);
            prefix = root;
            const unsigned index = (pattern >> root) & ((1u << morl::huffman::entry_code_bits(e)) - 1);
            ASSERT_LT(morl::huffman::entry_value(e) + index, k.capacity);
            e = table[morl::huffman::entry_value(e) + index];
        }
        const auto s = static_cast<unsigned>(symbol);
        ASSERT_EQ(prefix + morl::huffman::entry_code_bits(e), lengths[s]) << "pattern " << pattern;
        ASSERT_EQ(morl::huffman::entry_total_bits(e) - morl::huffman::entry_code_bits(e),
                  expected_extra_bits(k.kind, s))
            << "pattern " << pattern;
        ASSERT_EQ(morl::huffman::entry_value(e), expected_value(k.kind, s)) << "pattern " << pattern;
        const bool literal = k.kind == CodeKind::litlen && s < fmt::kEndOfBlock;
        const bool end = k.kind == CodeKind::litlen && s == fmt::kEndOfBlock;
        ASSERT_EQ((e & morl::huffman::kLiteral) != 0, literal) << "pattern " << pattern;
        ASSERT_EQ((e & morl::huffman::kEndOfBlock) != 0, end) << "pattern " << pattern;
        ASSERT_EQ(e & (morl::huffman::kInvalid | morl::huffman::kSubtable), 0u) << "pattern " << pattern;
    }
}

TEST(HuffmanDecodeTables, RandomCompleteCodesDecodeEveryPattern) {
    std::mt19937 rng(6151);
    for (const KindCase& k : kKinds) {
        for (int round = 0; round < 60; ++round) {
            const unsigned codes = 2 + rng() % (k.symbols - 1);
            const bool deep = round % 2 == 1;
            const auto lengths = random_complete_lengths(rng, k.symbols, codes, k.max_bits, deep);
            std::vector<Entry> table(k.capacity, morl::huffman::kSubtable | morl::huffman::kInvalid);
            ASSERT_EQ(morl::huffman::build_decode_table(lengths.data(), k.symbols, k.kind, table.data(), k.capacity),
                      BuildResult::ok)
                << "round " << round << ", " << codes << " codes";
            expect_table_decodes(k, lengths, table);
            if (HasFatalFailure()) return;
        }
    }
}

// The two incomplete sets the format allows for literal/length and distance
// codes: no code at all, or one code of one bit; the other patterns decode
// as invalid. Any other gap, and any over-subscription, is refused.
TEST(HuffmanDecodeTables, DegenerateIncompleteAndOverSubscribedSets) {
    for (const KindCase& k : kKinds) {
        std::vector<Entry> table(k.capacity);
        const unsigned root = morl::huffman::root_bits(k.kind);
        const unsigned one = k.kind == CodeKind::litlen ? fmt::kEndOfBlock : 3;

        std::vector<uint8_t> lengths(k.symbols, 0);
        const BuildResult none = morl::huffman::build_decode_table(lengths.data(), k.symbols, k.kind,
                                                                  table.data(), k.capacity);
        if (none == BuildResult::ok) {
            for (unsigned i = 0; i < (1u << root); ++i) EXPECT_NE(table[i] & morl::huffman::kInvalid, 0u) << i;
        }
        lengths[one] = 1;
        const BuildResult single = morl::huffman::build_decode_table(lengths.data(), k.symbols, k.kind,
                                                                    table.data(), k.capacity);
        if (k.kind == CodeKind::code_lengths) {
            EXPECT_EQ(none, BuildResult::incomplete);
            EXPECT_EQ(single, BuildResult::incomplete);
        } else {
            EXPECT_EQ(none, BuildResult::ok);
            ASSERT_EQ(single, BuildResult::ok);
            for (unsigned i = 0; i < (1u << root); ++i) {
                const Entry e = table[i];
                if (i % 2 == 0) {
                    EXPECT_EQ(morl::huffman::entry_code_bits(e), 1u) << i;
                    EXPECT_EQ(e & morl::huffman::kInvalid, 0u) << i;
                } else {
                    EXPECT_NE(e & morl::huffman::kInvalid, 0u) << i;
                }
            }
        }

        lengths.assign(k.symbols, 0);
        lengths[0] = 1, lengths[1] = 2;  // half the code space left
        EXPECT_EQ(morl::huffman::build_decode_table(lengths.data(), k.symbols, k.kind, table.data(), k.capacity),
                  BuildResult::incomplete);
        lengths[2] = 2, lengths[3] = 2;  // one code too many
        EXPECT_EQ(morl::huffman::build_decode_table(lengths.data(), k.symbols, k.kind, table.data(), k.capacity),
                  BuildResult::over_subscribed);
    }
}

}  // namespace
