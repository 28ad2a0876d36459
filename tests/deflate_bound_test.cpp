// Sizes the encoder promises: its bounds are never exceeded, incompressible
// data grows by no more than stored blocks cost, a stream's memory stays
// within its budget, and the output depends on the input alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <vector>

#include "encode/deflate.h"
#include "encode/huffman_build.h"
#include "morl.h"
#include "support/deflate_driver.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

// The loops make 3,000 encodes (4 kinds, 5 sizes, 10 levels, 5 strategies, 3 formats). The ASSERTs
// end the test at the first failure, so the message has to name the combination that caused it.
TEST(DeflateBound, NeverExceeded) {
    for (DataKind kind : {DataKind::random, DataKind::text, DataKind::zeros, DataKind::small_deltas})
        for (std::size_t size : {0, 1, 100, 70000, 300000})
            for (int level = 0; level <= 9; ++level)
                for (int strategy = 0; strategy <= 4; ++strategy) {
                    const Bytes data = generate(kind, size, 5);
                    // In and out: the capacity goes in and the packed size comes back. One
                    // compressBound value has to serve every level, as it isn't told which one
                    // will be used.
                    uint32_t room = compressBound(static_cast<uint32_t>(size));
                    // compressLevel takes no strategy, so running it once per level is enough.
                    if (strategy == 0) {
                        Bytes out(room);
                        ASSERT_EQ(compressLevel(out.data(), &room, data.data(), static_cast<uint32_t>(size), level),
                                  MORL_SUCCESS);
                    }
                    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP}) {
                        EncodeSettings settings;
                        settings.level = level;
                        settings.strategy = strategy;
                        settings.format = format;
                        // Stays within the legal 9 to 15. The five sizes give 9, 10, 11, 9 and 10,
                        // so small windows are used with the large inputs too.
                        settings.window_bits = 9 + static_cast<int>(size % 7);
                        // encode() sizes its output by deflateBound and fails if it is short.
                        const auto encoded = encode(data, settings);
                        ASSERT_TRUE(encoded.ok) << data_kind_name(kind) << " " << size << " level " << level
                                                << " strategy " << strategy << ": " << encoded.error;
                    }
                }
}

// The largest source whose bound with these settings fits in 32 bits.
uint64_t largest_source_with_32_bit_bound(unsigned window_bits, int level, int strategy, int format,
                                          bool dictionary) {
    // Binary search that relies on the bound never shrinking as the source grows. Throughout, the
    // answer lies in low..high: a middle whose bound fits raises low to it, one that does not puts
    // high just below it.
    uint64_t low = 0, high = UINT32_MAX;
    while (low < high) {
        // Rounded up, or the loop would not end: with low 4 and high 5, rounding down gives 4 and
        // a fitting bound would leave low where it was. The sum needs 64 bits, as it can pass
        // UINT32_MAX.
        const uint64_t middle = (low + high + 1) / 2;
        if (morl::encoder::bound(middle, window_bits, level, strategy, format, dictionary) <= UINT32_MAX)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// The limits are compared for equality, so a change to the bound formula that moves them either
// way fails here, and the sizes in morl.h have to change along with these constants.
TEST(DeflateBound, ThirtyTwoBitBoundsHoldUpToTheSizesTheHeaderStates) {
    // morl.h names these sizes: above them the 32-bit bounds saturate at
    // UINT32_MAX, below what may be written.
    constexpr uint64_t kCompressLimit = 4292009541;
    // 12 below kCompressLimit, because this minimum also covers gzip, dictionaries and the other
    // levels.
    constexpr uint64_t kDeflateLimitWindow15 = 4292009529;  // any strategy but fixed codes
    constexpr uint64_t kDeflateLimitAnyWindow = 4110158579;  // the same, window_bits 9 and up
    constexpr uint64_t kDeflateLimitAnySetting = 3279548024;  // fixed codes too

    EXPECT_EQ(largest_source_with_32_bit_bound(15, MORL_LEVEL_DEFAULT, 0, MORL_FORMAT_WRAPPED, false),
              kCompressLimit);
    // At the limit the 32-bit function still agrees with the 64-bit bound; one byte more and it
    // saturates. The limit plus one still fits in 32 bits, so the cast does not wrap it to a small
    // size.
    EXPECT_EQ(compressBound(static_cast<uint32_t>(kCompressLimit)),
              morl::encoder::bound(kCompressLimit, 15, MORL_LEVEL_DEFAULT, 0, MORL_FORMAT_WRAPPED, false));
    EXPECT_EQ(compressBound(static_cast<uint32_t>(kCompressLimit + 1)), UINT32_MAX);

    uint64_t window15 = UINT64_MAX, any_window = UINT64_MAX, any_setting = UINT64_MAX;
    for (unsigned bits = 9; bits <= 15; ++bits)
        for (int level = -1; level <= 9; ++level)
            for (int strategy = 0; strategy <= 4; ++strategy)
                for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP})
                    for (bool dictionary : {false, true}) {
                        const uint64_t n = largest_source_with_32_bit_bound(bits, level, strategy, format, dictionary);
                        // Has to come before the skip below, since this is the one minimum that
                        // includes fixed codes.
                        any_setting = std::min(any_setting, n);
                        if (strategy == MORL_STRATEGY_FIXED_CODES) continue;
                        any_window = std::min(any_window, n);
                        if (bits == 15) window15 = std::min(window15, n);
                    }
    EXPECT_EQ(window15, kDeflateLimitWindow15);
    EXPECT_EQ(any_window, kDeflateLimitAnyWindow);
    EXPECT_EQ(any_setting, kDeflateLimitAnySetting);
}

TEST(DeflateBound, IncompressibleDataIsStored) {
    const Bytes data = generate(DataKind::random, 1 << 20, 9);
    for (int level = 0; level <= 9; ++level) {
        EncodeSettings settings;
        settings.level = level;
        settings.format = MORL_FORMAT_RAW;
        const auto encoded = encode(data, settings);
        ASSERT_TRUE(encoded.ok);
        // Allows 1,048 + 30 bytes of growth on 1,048,576. Stored blocks hold up to 65,535 bytes
        // and cost about 5 each, so full ones would need only 17 blocks and some 85 bytes; the
        // rest leaves room for shorter blocks.
        EXPECT_LE(encoded.out.size(), data.size() + data.size() / 1000 + 30) << "level " << level;
    }
}

TEST(DeflateBound, OneCallTooSmallIsABufferError) {
    const Bytes data = generate(DataKind::random, 5000, 1);
    unsigned char out[100];
    uint32_t room = sizeof out;
    EXPECT_EQ(compress(out, &room, data.data(), 5000), MORL_BUFFER_ERROR);
    // Level 10 is one past the range, and that is reported as a stream error even though the
    // output is far too small as well.
    EXPECT_EQ(compressLevel(out, &room, data.data(), 5000, 10), MORL_STREAM_ERROR);
}

// Reached through alloc_ctx by both callbacks below. The byte counts are those the encoder asked
// for, without the Header in front of each block.
struct Counting {
    std::size_t live = 0, peak = 0, calls = 0;
};
// Sits in front of each block and remembers its size. The aligned pad brings the struct to 32
// bytes, so the memory after it keeps the 16-byte alignment of the malloc result.
struct Header {
    std::size_t bytes;
    alignas(16) unsigned char pad[8];
};

void* counting_alloc(void* ctx, std::size_t bytes) {
    auto* c = static_cast<Counting*>(ctx);
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
    // A failed request leaves the counters untouched.
    if (!h) return nullptr;
    h->bytes = bytes;
    c->live += bytes;
    c->peak = std::max(c->peak, c->live);
    ++c->calls;
    return h + 1;
}
void counting_free(void* ctx, void* block) {
    if (!block) return;
    // Steps back over the Header, so the block must be one that counting_alloc returned. Its size
    // has to be read before the memory is released.
    auto* h = static_cast<Header*>(block) - 1;
    static_cast<Counting*>(ctx)->live -= h->bytes;
    std::free(h);
}

// Returns the peak bytes one stream held from init to end. The checks are EXPECTs because the
// ASSERT macros work only in functions returning void.
std::size_t stream_memory(int level, int window_bits) {
    Counting counting;
    StreamRecord r{};
    // Set before the init call, so that whatever it allocates is counted too.
    r.alloc_fn = counting_alloc;
    r.free_fn = counting_free;
    r.alloc_ctx = &counting;
    EXPECT_EQ(deflateInitFormat(&r, level, MORL_FORMAT_WRAPPED, window_bits, 0, MORL_VERSION, sizeof r),
              MORL_SUCCESS);
    const Bytes data = generate(DataKind::text, 200000, 1);
    Bytes out(300000);
    r.in_ptr = data.data();
    r.in_avail = static_cast<uint32_t>(data.size());
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    EXPECT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    EXPECT_EQ(deflateEnd(&r), MORL_SUCCESS);
    EXPECT_EQ(counting.live, 0u) << "leaked";
    return counting.peak;
}

TEST(DeflateBound, MemoryPerStreamGoesThroughTheCallersAllocator) {
    const std::size_t default_bytes = stream_memory(MORL_LEVEL_DEFAULT, 15);
    std::printf("encoder memory: default %zu bytes, window_bits 9 %zu bytes, level 9 %zu bytes\n", default_bytes,
                stream_memory(6, 9), stream_memory(9, 15));
    EXPECT_LE(default_bytes, 320u * 1024u);
    // Strictly less, which also fails if no request reaches the callbacks, as both peaks would
    // then be 0.
    EXPECT_LT(stream_memory(6, 9), default_bytes);
}

TEST(DeflateBound, OutputDependsOnTheInputAndCallsAlone) {
    const Bytes data = generate(DataKind::text, 300000, 17);
    for (int level : {1, 6, 9}) {
        EncodeSettings settings;
        settings.level = level;
        // Shared by both runs: the way the input is cut into calls may affect the output, so it
        // must not differ between them.
        const Schedule schedule{42, 5000, true, true};
        const auto a = encode(data, settings, schedule), b = encode(data, settings, schedule);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(a.out, b.out) << "level " << level;
    }
}

TEST(HuffmanBuild, LengthsAreLimitedCompleteAndDeterministic) {
    // Fibonacci frequencies force the deepest possible tree.
    uint32_t freqs[40];
    freqs[0] = freqs[1] = 1;
    for (int i = 2; i < 40; ++i) freqs[i] = freqs[i - 1] + freqs[i - 2];
    // Unrestricted, these frequencies give codes of up to 18 bits for 19 symbols and 39 bits for
    // 40, so both limits really have to shorten the tree.
    for (unsigned limit : {7u, 15u}) {
        uint8_t lengths[40];
        const unsigned count = limit == 7 ? 19 : 40;
        morl::huffman::build_lengths(freqs, count, limit, lengths);
        uint64_t kraft = 0;
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_GE(lengths[i], 1u);
            ASSERT_LE(lengths[i], limit);
            // Kraft sum in units of the longest code: with limit 7, a 1-bit code adds 64 and a
            // 7-bit code adds 1. A complete code adds up to exactly 128.
            kraft += uint64_t{1} << (limit - lengths[i]);
            if (i > 0) {
                EXPECT_LE(lengths[i], lengths[i - 1]) << "more frequent symbols never get longer codes";
            }
        }
        EXPECT_EQ(kraft, uint64_t{1} << limit) << "the code is complete";
    }
    // One used symbol still gets a complete code of two.
    uint32_t one[5] = {0, 0, 7, 0, 0};
    uint8_t lengths[5];
    morl::huffman::build_lengths(one, 5, 15, lengths);
    EXPECT_EQ(lengths[2], 1);
    // Symbol 0 has frequency 0 and is there only as the partner that completes the code.
    EXPECT_EQ(lengths[0], 1);
    uint16_t codes[5];
    morl::huffman::build_codes(lengths, 5, codes);
    EXPECT_NE(codes[0], codes[2]);
}

// Frequency sets for the full literal/length alphabet: small and large
// counts (several sort passes), many ties, a lone pair.
std::vector<uint32_t> huffman_case(int which) {
    std::vector<uint32_t> f(286, 0);
    uint32_t x = 12345;
    // A fixed seed and wrapping unsigned arithmetic give the same sets on every run. Callers shift
    // the result down because the low bits of such a generator repeat quickly.
    const auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (unsigned s = 0; s < f.size(); ++s) {
        switch (which) {
        case 0: f[s] = (next() >> 16) % 50; break;                     // small, some unused
        case 1: f[s] = 1 + (next() >> 8) % (1u << 22); break;          // large
        case 2: f[s] = 1 + s % 4; break;                               // ties everywhere
        case 3: f[s] = s == 3 || s == 200 ? 1000000 : 0; break;        // two symbols
        default: f[s] = (next() >> 16) % 3 == 0 ? (1u << (s % 20)) : 0; // spread magnitudes
        }
    }
    return f;
}

// The cost sum(freq * length) of an unrestricted minimum-redundancy code.
uint64_t reference_huffman_cost(const std::vector<uint32_t>& freqs) {
    // A min-heap, so the two smallest weights are merged first. Each merge adds its sum to the
    // cost, which counts a frequency once per level above it: 1, 1, 2 merge to 2 and then 4, cost
    // 6, the same as lengths 2, 2, 1.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
    for (uint32_t f : freqs)
        if (f) q.push(f);
    uint64_t cost = 0;
    while (q.size() > 1) {
        const uint64_t a = q.top();
        q.pop();
        const uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

TEST(HuffmanBuild, WholeAlphabetGetsMinimumRedundancyInFrequencyOrder) {
    for (int which = 0; which < 5; ++which) {
        const std::vector<uint32_t> freqs = huffman_case(which);
        const unsigned count = static_cast<unsigned>(freqs.size());
        uint8_t lengths[286];
        morl::huffman::build_lengths(freqs.data(), count, 15, lengths);
        uint64_t kraft = 0, cost = 0;
        unsigned longest = 0;
        for (unsigned s = 0; s < count; ++s) {
            // Relies on each case using at least two symbols, since a lone one would give an
            // unused symbol a length as well.
            ASSERT_EQ(lengths[s] == 0, freqs[s] == 0) << "case " << which << " symbol " << s;
            if (lengths[s]) kraft += uint64_t{1} << (15 - lengths[s]);
            cost += uint64_t{freqs[s]} * lengths[s];
            longest = std::max<unsigned>(longest, lengths[s]);
            // Ordered by (frequency, symbol): never longer than a less
            // frequent symbol, nor than an equally frequent lower one.
            for (unsigned t = 0; t < s; ++t) {
                if (!freqs[s] || !freqs[t]) continue;
                // In case 2, symbols 1 and 5 both have frequency 2, so symbol 5 may not get the
                // longer code.
                if (freqs[t] <= freqs[s]) {
                    ASSERT_LE(lengths[s], lengths[t]) << "case " << which << " symbols " << t << ", " << s;
                } else {
                    ASSERT_GE(lengths[s], lengths[t]) << "case " << which << " symbols " << t << ", " << s;
                }
            }
        }
        EXPECT_EQ(kraft, uint64_t{1} << 15) << "case " << which;
        // A code that reaches 15 bits may have been cut by the limit and cost more than the
        // unrestricted one, so only shorter codes are compared.
        if (longest < 15) {
            EXPECT_EQ(cost, reference_huffman_cost(freqs)) << "case " << which;
        }
    }
}

}  // namespace
}  // namespace morl_test
