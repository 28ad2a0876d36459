// The block writer's symbol writing: blocks of every match length, every
// distance code's first and last distance and mixes of literals and matches,
// in fixed and dynamic codes, in one block or split into two, decode back to
// the bytes the symbols stand for.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encode/block_writer.h"
#include "morl.h"
#include "support/symbol_block.h"

namespace {

using namespace morl;
using deflate_format::kDistanceBase;
using deflate_format::kDistanceExtraBits;

using Block = morl_test::SymbolBlock;

// Writes the block's symbols as blocks cut at `cuts` (the last ends the
// stream) and decodes them.
std::vector<unsigned char> write_and_decode(Block& b, const std::vector<uint32_t>& cuts,
                                            block_writer::Allowed allowed) {
    std::vector<unsigned char> out(b.lengths.size() * 8 + 64);
    BitWriter w;
    w.next = out.data();
    uint32_t first = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const SymbolBuffer s = b.counted(first, cuts[k]);
        block_writer::Frequencies f;
        block_writer::copy_counts(s, f);
        block_writer::write_block(w, s, first, cuts[k], f, nullptr, 0, k + 1 == cuts.size(), allowed);
        first = cuts[k];
    }
    w.align_to_byte();
    std::vector<unsigned char> decoded(b.bytes.size() + 1);
    size_t used = 0, made = 0;
    EXPECT_EQ(morlDecode(MORL_FORMAT_RAW, out.data(), static_cast<size_t>(w.next - out.data()), decoded.data(),
                         decoded.size(), &used, &made),
              MORL_SUCCESS);
    decoded.resize(made);
    return decoded;
}

// Literals of few values (so that dynamic codes beat fixed ones) to give
// every distance something to reach back to.
Block with_history(std::mt19937& rng, size_t n) {
    Block b;
    for (size_t i = 0; i < n; ++i) b.literal(static_cast<unsigned char>('a' + rng() % 8));
    return b;
}

TEST(BlockWriter, EverySymbolDecodesBackInFixedAndDynamicCodes) {
    std::mt19937 rng(1951);
    // Every length with, in turn, each distance code's first and last distance.
    std::vector<unsigned> distances;
    for (unsigned code = 0; code < 30; ++code) {
        distances.push_back(kDistanceBase[code]);
        distances.push_back(kDistanceBase[code] + (1u << kDistanceExtraBits[code]) - 1);
    }
    Block every = with_history(rng, 32768);
    for (unsigned length = 3, k = 0; length <= 258; ++length, ++k) every.match(length, distances[k % distances.size()]);
    for (unsigned d : distances) every.match(3, d);
    // Literals and matches in random order, an odd count of symbols, a
    // match last.
    Block mixed = with_history(rng, 40000);
    for (unsigned i = 0; i < 20001; ++i) {
        if (rng() % 3) mixed.literal(static_cast<unsigned char>(rng() % 8));
        else mixed.match(3 + rng() % 256, 1 + rng() % 32768);
    }
    mixed.match(258, 1);

    for (Block* b : {&every, &mixed}) {
        const auto n = static_cast<uint32_t>(b->lengths.size());
        for (const auto allowed : {block_writer::Allowed::any, block_writer::Allowed::fixed_only}) {
            for (const std::vector<uint32_t>& cuts : {std::vector<uint32_t>{n}, {n / 2 + 1, n}, {n - 1, n}}) {
                const auto decoded = write_and_decode(*b, cuts, allowed);
                ASSERT_EQ(decoded.size(), b->bytes.size()) << cuts.size() << " blocks";
                EXPECT_TRUE(decoded == b->bytes) << cuts.size() << " blocks";
            }
        }
    }
}

}  // namespace
