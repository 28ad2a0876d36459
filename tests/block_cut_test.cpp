// Cutting a full block into pieces with codes of their own: a block whose
// statistics change is cut, and the pieces, stored or coded, with or without
// their first bytes at hand, decode back to its bytes in fewer bits than the
// block whole; a block of one kind, or one whose whole form is already
// cheaper, is left to the caller untouched.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encode/block_cut.h"
#include "morl.h"
#include "support/symbol_block.h"

namespace {

using namespace morl;

using Block = morl_test::SymbolBlock;

enum class Kind { text, random, digits };

// n symbols of a kind: text is letters with short matches, random is
// literals of every value, digits are literals of ten values.
void add(Block& b, Kind kind, size_t n, std::mt19937& rng) {
    for (size_t i = 0; i < n; ++i) {
        if (kind == Kind::text && b.bytes.size() > 64 && i % 3 == 0) b.match(3 + rng() % 6, 1 + rng() % 64);
        else if (kind == Kind::text) b.literal(static_cast<unsigned char>('a' + rng() % 20));
        else if (kind == Kind::random) b.literal(static_cast<unsigned char>(rng()));
        else b.literal(static_cast<unsigned char>('0' + rng() % 10));
    }
}

struct Written {
    bool cut;
    uint64_t bits;
    std::vector<unsigned char> decoded;
};

// Offers the block to write_cut with `gone` of its bytes no longer at hand
// and the whole block priced at `uncut` bits (0: its coded size).
Written write(Block& b, uint32_t gone, uint64_t uncut) {
    const SymbolBuffer s = b.counted(0, static_cast<uint32_t>(b.lengths.size()));
    block_writer::Frequencies f;
    block_writer::copy_counts(s, f);
    if (uncut == 0) uncut = block_writer::coded_bits(f, block_writer::Allowed::any);
    std::vector<unsigned char> out(b.bytes.size() * 2 + 1024);
    BitWriter w;
    w.next = out.data();
    block_writer::UsedLengths used;
    const uint32_t length = static_cast<uint32_t>(b.bytes.size());
    Written r;
    r.cut = block_cut::write_cut(w, s, {b.bytes.data() + gone, gone, length}, uncut, true,
                                 block_writer::Allowed::any, used);
    r.bits = static_cast<uint64_t>(w.next - out.data()) * 8 + w.count;
    if (!r.cut) return r;
    w.align_to_byte();
    r.decoded.resize(b.bytes.size() + 1);
    size_t source_used = 0, made = 0;
    EXPECT_EQ(morlDecode(MORL_FORMAT_RAW, out.data(), static_cast<size_t>(w.next - out.data()), r.decoded.data(),
                         r.decoded.size(), &source_used, &made),
              MORL_SUCCESS);
    r.decoded.resize(made);
    return r;
}

TEST(BlockCut, CutsWhereTheStatisticsChangeAndDecodesBack) {
    struct Case {
        const char* name;
        std::vector<Kind> parts;
        bool all_gone;  // no byte at hand: no piece may be stored
        bool cut;
    } cases[] = {
        {"text throughout", {Kind::text, Kind::text}, false, false},
        {"text then random", {Kind::text, Kind::random}, false, true},
        {"text then random, bytes gone", {Kind::text, Kind::random}, true, true},
        {"random between text and digits", {Kind::text, Kind::random, Kind::digits, Kind::text}, false, true},
        {"digits then text, bytes gone", {Kind::digits, Kind::text}, true, true},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(7);
        Block b;
        for (Kind kind : c.parts) add(b, kind, 6000, rng);
        const uint32_t gone = c.all_gone ? static_cast<uint32_t>(b.bytes.size()) : 0;
        const SymbolBuffer s = b.counted(0, static_cast<uint32_t>(b.lengths.size()));
        block_writer::Frequencies f;
        block_writer::copy_counts(s, f);
        const uint64_t whole = block_writer::coded_bits(f, block_writer::Allowed::any);
        const Written r = write(b, gone, 0);
        EXPECT_EQ(r.cut, c.cut) << c.name;
        if (!r.cut) {
            EXPECT_EQ(r.bits, 0u) << c.name << ": nothing written";
            continue;
        }
        EXPECT_LT(r.bits, whole) << c.name;
        EXPECT_EQ(r.decoded, b.bytes) << c.name;
    }
}

TEST(BlockCut, LeavesABlockWholeWhenItsWholeFormIsCheaper) {
    std::mt19937 rng(9);
    Block b;
    add(b, Kind::text, 6000, rng);
    add(b, Kind::random, 6000, rng);
    EXPECT_TRUE(write(b, 0, 0).cut);
    const Written r = write(b, 0, 1000);  // as if the whole block took 1000 bits
    EXPECT_FALSE(r.cut);
    EXPECT_EQ(r.bits, 0u);
    Block short_block;
    add(short_block, Kind::text, block_cut::kShortestPiece, rng);
    add(short_block, Kind::random, block_cut::kShortestPiece - 1, rng);
    EXPECT_FALSE(write(short_block, 0, 0).cut) << "too short for two pieces";
}

}  // namespace
