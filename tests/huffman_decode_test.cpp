// The decode-table builder against a plain canonical-code reference: for
// many code-length sets of every kind, each possible input pattern must
// decode, through the root table and any second-level table, to the symbol
// whose code starts it, with the code's length and the symbol's extra bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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

// ---------------------------------------------------------------- table sizes
//
// A complete code lays its codes out in canonical order, shortest first, so
// the codes longer than the root bits take the last root prefixes, and the
// codes of one prefix are never longer than those of a later one. The
// builder gives each such prefix a second-level table as wide as the longest
// code under it (it widens the table until the codes sharing the prefix fill
// it). So a code needs 2^root entries plus, per shared prefix, 2^(longest
// code under it - root).

// The entries `lengths` needs by that rule, found by laying its codes out.
unsigned entries_needed(const std::vector<uint8_t>& lengths, unsigned root, unsigned max_bits) {
    std::vector<unsigned> sorted;
    for (uint8_t len : lengths)
        if (len) sorted.push_back(len);
    std::sort(sorted.begin(), sorted.end());
    std::vector<unsigned> widest(1u << root, 0);  // longest code beyond the root, per prefix
    uint64_t position = 0;                         // in units of 2^-max_bits of the code space
    for (unsigned len : sorted) {
        if (len > root) {
            unsigned& w = widest[position >> (max_bits - root)];
            w = std::max(w, len - root);
        }
        position += uint64_t{1} << (max_bits - len);
    }
    unsigned entries = 1u << root;
    for (unsigned w : widest)
        if (w) entries += 1u << w;
    return entries;
}

struct LargestTable {
    unsigned entries;
    std::vector<uint8_t> lengths;  // a code that needs them
};

// The most entries any complete code of at most `symbols` codes of at most
// `max_bits` bits needs with `root` root bits, by the rule above. The codes
// within the root fill the first root prefixes with the fewest codes (one
// per set bit of their count); each later prefix holds a complete code of
// depths d in [low, high] (relative to the root), low >= the previous
// prefix's high, and takes 2^high entries. The cheapest such code in symbols
// is 2^low codes when low == high, else 2^low - 1 at depth low, one at each
// depth between and two at depth high. A search over the prefixes one by
// one, by their last `high` and the symbols used, finds the largest sum.
LargestTable largest_table(unsigned symbols, unsigned root, unsigned max_bits) {
    const unsigned depth = max_bits - root;  // deepest second-level code
    auto cost = [](unsigned low, unsigned high) { return low == high ? 1u << low : (1u << low) + high - low; };
    const unsigned most_prefixes = std::min(symbols / 2, 1u << root);
    // best[k][high][used]: the most second-level entries of k prefixes, the
    // last of depth `high`, using `used` symbols; -1 when there is no such code.
    struct Cell {
        int entries = -1;
        uint8_t low = 0, previous_high = 0;
    };
    std::vector<std::vector<std::vector<Cell>>> best(
        most_prefixes + 1, std::vector<std::vector<Cell>>(depth + 1, std::vector<Cell>(symbols + 1)));
    best[0][0][0].entries = 0;
    for (unsigned k = 0; k < most_prefixes; ++k)
        for (unsigned last = 0; last <= depth; ++last)
            for (unsigned used = 0; used <= symbols; ++used) {
                const Cell& from = best[k][last][used];
                if (from.entries < 0) continue;
                for (unsigned low = std::max(last, 1u); low <= depth; ++low)
                    for (unsigned high = low; high <= depth; ++high) {
                        if (used + cost(low, high) > symbols) continue;
                        Cell& to = best[k + 1][high][used + cost(low, high)];
                        const int entries = from.entries + (1 << high);
                        if (entries > to.entries) to = {entries, static_cast<uint8_t>(low), static_cast<uint8_t>(last)};
                    }
            }

    unsigned best_k = 0, best_high = 0, best_used = 0;
    int most = 0;
    for (unsigned k = 1; k <= most_prefixes; ++k)
        for (unsigned high = 0; high <= depth; ++high)
            for (unsigned used = 0; used <= symbols; ++used) {
                const int entries = best[k][high][used].entries;
                const unsigned short_codes = static_cast<unsigned>(std::popcount((1u << root) - k));
                if (entries > most && used + short_codes <= symbols) {
                    most = entries;
                    best_k = k, best_high = high, best_used = used;
                }
            }

    // The code itself: the short codes, then each prefix's codes in order.
    std::vector<uint8_t> lengths;
    const unsigned short_span = (1u << root) - best_k;
    if (best_k == 0) lengths = {1, 1};  // no second-level table at all: any code
    for (unsigned bit = root; bit-- > 0;)
        if (short_span & (1u << bit)) lengths.push_back(static_cast<uint8_t>(root - bit));
    std::vector<std::pair<unsigned, unsigned>> prefixes;  // (low, high), last first
    for (unsigned k = best_k, high = best_high, used = best_used; k > 0; --k) {
        const Cell& c = best[k][high][used];
        prefixes.emplace_back(c.low, high);
        used -= cost(c.low, high);
        high = c.previous_high;
    }
    std::reverse(prefixes.begin(), prefixes.end());
    for (auto [low, high] : prefixes) {
        const unsigned at_low = low == high ? 1u << low : (1u << low) - 1;
        lengths.insert(lengths.end(), at_low, static_cast<uint8_t>(root + low));
        if (low == high) continue;
        for (unsigned d = low + 1; d < high; ++d) lengths.push_back(static_cast<uint8_t>(root + d));
        lengths.insert(lengths.end(), 2, static_cast<uint8_t>(root + high));
    }
    lengths.resize(symbols, 0);
    return {(1u << root) + static_cast<unsigned>(most), lengths};
}

// The table sizes are the largest any valid code of each alphabet (all its
// symbols: the fixed codes use 288 and 32) can need, and the builder needs
// exactly that for the code that shows it.
TEST(HuffmanDecodeTables, SizesAreTheLargestAValidCodeNeeds) {
    const struct {
        CodeKind kind;
        unsigned symbols, max_bits, size;
    } kinds[] = {
        {CodeKind::litlen, fmt::kNumLitLenSymbols, fmt::kMaxCodeBits, morl::huffman::kLitLenTableSize},
        {CodeKind::distance, fmt::kNumDistanceSymbols, fmt::kMaxCodeBits, morl::huffman::kDistanceTableSize},
        {CodeKind::code_lengths, fmt::kNumCodeLengthSymbols, fmt::kMaxCodeLengthBits,
         morl::huffman::kCodeLengthTableSize},
    };
    for (const auto& k : kinds) {
        const unsigned root = morl::huffman::root_bits(k.kind);
        const LargestTable largest = largest_table(k.symbols, root, k.max_bits);
        EXPECT_EQ(k.size, largest.entries) << "root " << root;
        ASSERT_EQ(entries_needed(largest.lengths, root, k.max_bits), largest.entries);
        std::vector<Entry> table(largest.entries);
        EXPECT_EQ(morl::huffman::build_decode_table(largest.lengths.data(), k.symbols, k.kind, table.data(),
                                                    largest.entries),
                  BuildResult::ok);
        EXPECT_EQ(morl::huffman::build_decode_table(largest.lengths.data(), k.symbols, k.kind, table.data(),
                                                    largest.entries - 1),
                  BuildResult::too_large);
    }
}

// The rule the sizes rest on is the builder's: for random codes, long ones
// favoured, it needs exactly the entries the rule says.
TEST(HuffmanDecodeTables, BuilderNeedsWhatTheSizeRuleSays) {
    std::mt19937 rng(4099);
    for (const KindCase& k : kKinds) {
        const unsigned root = morl::huffman::root_bits(k.kind);
        std::vector<Entry> table(k.capacity);
        for (int round = 0; round < 400; ++round) {
            const unsigned codes = 2 + rng() % (k.symbols - 1);
            const auto lengths = random_complete_lengths(rng, k.symbols, codes, k.max_bits, round % 4 != 0);
            const unsigned needed = entries_needed(lengths, root, k.max_bits);
            ASSERT_LE(needed, k.capacity);
            EXPECT_EQ(morl::huffman::build_decode_table(lengths.data(), k.symbols, k.kind, table.data(), needed),
                      BuildResult::ok);
            if (needed > (1u << root)) {
                EXPECT_EQ(
                    morl::huffman::build_decode_table(lengths.data(), k.symbols, k.kind, table.data(), needed - 1),
                    BuildResult::too_large)
                    << "round " << round;
            }
        }
    }
}

}  // namespace
