// The decoder's fast loop on a block that reaches each of its paths: runs
// of literals from the root table, literals and lengths whose codes are
// longer than the root bits (second-level tables), distance codes longer
// than their root bits, distances of 1, 2..7, 8..15 and farther (each copied
// its own way), matches past 32 and 64 bytes, and, through small output
// windows, matches reaching into the history and running on from it into
// the call's output. The block is long enough for the loop to run between
// the edges that the careful path decodes; output windows smaller than the
// fast loop's margin run it all through the loop for the last bytes of a
// window (every symbol, and matches cut short by the window's end).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "format/deflate_format.h"
#include "morl.h"
#include "support/bit_stream_builder.h"
#include "support/inflate_driver.h"

namespace {

using namespace morl_test;
namespace fmt = morl::deflate_format;

// Code lengths of a complete code over `symbols` symbols: a full tree of
// depth `base` in which one leaf is split down a chain to depth `deepest`
// (leaves base+1 .. deepest, and a second at deepest) and as many further
// leaves as needed are split in two. The symbols in `deep` get the chain's
// deepest leaves, in that order; the others the rest, in symbol order.
std::vector<uint8_t> chain_lengths(unsigned symbols, unsigned base, unsigned deepest,
                                   const std::vector<unsigned>& deep) {
    std::vector<unsigned> leaves{deepest};
    for (unsigned d = deepest; d > base; --d) leaves.push_back(d);
    const unsigned splits = symbols - (1u << base) - (deepest - base);
    leaves.insert(leaves.end(), 2 * splits, base + 1);
    leaves.insert(leaves.end(), (1u << base) - 1 - splits, base);
    std::vector<uint8_t> lengths(symbols, 0);
    std::size_t next = 0;
    for (unsigned s : deep) lengths[s] = static_cast<uint8_t>(leaves[next++]);
    for (unsigned s = 0; s < symbols; ++s)
        if (lengths[s] == 0) lengths[s] = static_cast<uint8_t>(leaves[next++]);
    return lengths;
}

struct Block {
    Bytes stream;  // wrapped
    Bytes plain;
};

Block long_code_block(uint32_t seed) {
    // Literals 'q' and 'z' and the length codes of 3 and of 115..130
    // (symbols 257 and 280, the latter with 4 extra bits) get codes of 13 to
    // 15 bits, literal 0 one of 12; distance codes 0 (distance 1) and 26
    // (8193..12288, 12 extra bits) get 12 bits, and a few more over 8.
    const auto litlen = chain_lengths(fmt::kNumUsedLitLenSymbols, 8, 15, {'q', 257, 'z', 280});
    const auto distance = chain_lengths(fmt::kNumUsedDistanceSymbols, 4, 12, {0, 26});
    for (const auto* lengths : {&litlen, &distance}) {
        unsigned long kraft = 0;
        for (uint8_t len : *lengths) kraft += 1ul << (15 - len);
        EXPECT_EQ(kraft, 1ul << 15) << "not a complete code";
    }

    std::mt19937 rng(seed);
    auto below = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    BitStreamBuilder b;
    b.dynamic_header(true, litlen, distance);
    Block block;
    Bytes& plain = block.plain;
    while (plain.size() < 300000) {
        const unsigned pick = below(16);
        if (pick < 6 || plain.size() < 40000) {
            // A run of literals, long-code ones among them.
            const unsigned run = 1 + below(9);
            for (unsigned i = 0; i < run; ++i) {
                const unsigned byte = below(4) == 0 ? (below(2) ? 'q' : 'z') : below(256);
                b.litlen_symbol(byte);
                plain.push_back(static_cast<unsigned char>(byte));
            }
            continue;
        }
        static constexpr unsigned kNear[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 65};
        const auto far = static_cast<unsigned>(std::min<std::size_t>(plain.size(), fmt::kWindowSizeMax));
        const unsigned d = pick < 10 ? kNear[below(std::size(kNear))]
                         : pick < 12 ? 8193 + below(4096)
                                     : 1 + below(far);
        const unsigned lengths[] = {3, 4, 8, 16, 31, 32, 33, 64, 65, 115 + below(16), 230, 258};
        const unsigned len = lengths[below(std::size(lengths))];
        b.dynamic_match(len, d);
        for (unsigned i = 0; i < len; ++i) plain.push_back(plain[plain.size() - d]);
    }
    b.litlen_symbol(fmt::kEndOfBlock);
    block.stream = wrap_stream(b.finish(), plain);
    return block;
}

// Output windows of fixed sizes with all input at once: the fast loop runs
// while each window has room, and every window after the first starts with
// matches into the history, some running on into the window.
std::function<std::pair<std::size_t, std::size_t>()> output_windows(std::size_t size) {
    return [size] { return std::pair<std::size_t, std::size_t>{std::size_t{1} << 30, size}; };
}

TEST(InflateFastLoop, EveryPathDecodesThroughEveryWindowKind) {
    const Block block = long_code_block(1951);
    struct WindowCase {
        const char* name;
        std::function<std::pair<std::size_t, std::size_t>()> windows;
    };
    const WindowCase cases[] = {
        {"whole", whole_windows()},
        {"random", random_windows(5)},
        {"out 1", output_windows(1)},
        {"out 100", output_windows(100)},
        {"out 300", output_windows(300)},
        {"out 4097", output_windows(4097)},
        {"out 65536", output_windows(65536)},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        options.windows = c.windows;
        options.output_room = block.plain.size();
        const DecodeResult r = decode_stream(block.stream, options);
        ASSERT_EQ(r.code, MORL_STREAM_END) << r.message;
        ASSERT_EQ(r.output.size(), block.plain.size());
        const auto diff = std::mismatch(r.output.begin(), r.output.end(), block.plain.begin());
        EXPECT_TRUE(diff.first == r.output.end()) << "first difference at " << (diff.first - r.output.begin());
    }
}

TEST(InflateFastLoop, MatchesFromTheHistorysEndStayInsideIt) {
    // A first call fills a 32 KiB window, so the history ends at its
    // buffer's end; the second call opens with a literal (the one the first
    // found no room for) and a match whose source lies just before that end
    // (copied in steps that read past the match), or runs on into the new
    // output. Under the address sanitizer a read past the history's buffer
    // fails the test.
    struct MatchCase {
        unsigned length, distance;
    };
    const MatchCase cases[] = {{3, 1}, {8, 20}, {16, 17}, {31, 31}, {32, 33}, {33, 40}, {64, 65},
                               {65, 70}, {258, 300}, {258, 258}, {30, 10}, {258, 100}};
    const Bytes first = generate(DataKind::random, fmt::kWindowSizeMax, 3);
    for (const MatchCase& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + " distance " + std::to_string(c.distance));
        BitStreamBuilder b;
        b.block_header(true, fmt::kFixed);
        Bytes plain = first;
        for (unsigned char byte : first) b.fixed_literal(byte);
        b.fixed_literal('x');
        plain.push_back('x');
        b.fixed_match(c.length, c.distance);
        for (unsigned i = 0; i < c.length; ++i) plain.push_back(plain[plain.size() - c.distance]);
        for (unsigned i = 0; i < 600; ++i) {
            b.fixed_literal(i & 0xff);
            plain.push_back(static_cast<unsigned char>(i));
        }
        DecodeOptions options;
        options.windows = output_windows(fmt::kWindowSizeMax);
        options.output_room = plain.size();
        const DecodeResult r = decode_stream(wrap_stream(b.fixed_end_of_block().finish(), plain), options);
        ASSERT_EQ(r.code, MORL_STREAM_END) << r.message;
        EXPECT_TRUE(r.output == plain);
    }
}

}  // namespace
