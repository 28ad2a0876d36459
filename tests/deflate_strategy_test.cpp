// What each strategy writes, read back symbol by symbol: literals only,
// distance-one matches only, fixed-code blocks only, and the filtered
// strategy's gain on data of small numeric deltas (at the levels that do
// not parse by cost anyway).
#include <gtest/gtest.h>

#include "morl.h"
#include "support/deflate_driver.h"
#include "support/deflate_reader.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a void function, so a failed
// encode or decode is recorded and the caller still gets the counts. The format is left at the
// EncodeSettings default, which has to be the wrapped one that read_stream is told to expect.
DeflateReadResult encode_and_read(const Bytes& data, int level, int strategy, const Schedule& schedule = {}) {
    EncodeSettings settings;
    settings.level = level;
    settings.strategy = strategy;
    const EncodeResult encoded = encode(data, settings, schedule);
    EXPECT_TRUE(encoded.ok) << encoded.error;
    DeflateReadResult decoded = read_stream(encoded.out, MORL_FORMAT_WRAPPED);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    EXPECT_TRUE(decoded.data == data);
    return decoded;
}

const DataKind kKinds[] = {DataKind::text, DataKind::runs, DataKind::small_deltas, DataKind::zeros};

TEST(DeflateStrategy, LiteralsOnlyWritesNoMatches) {
    for (DataKind kind : kKinds)
        for (int level = 1; level <= 9; ++level) {
            const auto r = encode_and_read(generate(kind, 80000, 3), level, MORL_STRATEGY_LITERALS_ONLY);
            EXPECT_EQ(r.symbols.matches, 0u) << data_kind_name(kind) << " level " << level;
            // Data may end up in stored blocks instead of coded literals, so both are summed; a
            // sum above zero shows that the zero match count comes from a stream that held data.
            EXPECT_GT(r.symbols.literals + r.symbols.stored_bytes, 0u);
        }
}

TEST(DeflateStrategy, RunLengthUsesDistanceOneOnly) {
    for (DataKind kind : kKinds)
        for (int level = 1; level <= 9; ++level) {
            // Seeding by level varies the schedule between levels, yet a failure repeats exactly.
            const auto r = encode_and_read(generate(kind, 80000, 3), level, MORL_STRATEGY_RUN_LENGTH,
                                           Schedule{static_cast<uint32_t>(level), 5000, true, false});
            EXPECT_EQ(r.symbols.distance_other_than_one, 0u) << data_kind_name(kind) << " level " << level;
            // With no matches at all the check above would pass trivially. Only these kinds are
            // sure to hold the repeated bytes a distance-one match needs.
            if (kind == DataKind::runs || kind == DataKind::zeros) {
                EXPECT_GT(r.symbols.matches, 0u);
            }
        }
}

TEST(DeflateStrategy, FixedCodesWritesFixedBlocksOnly) {
    // Random bytes tempt an encoder to store: fixed codes spend 9 bits on values 144 to 255, so
    // uniform noise averages about 8.44 bits a byte.
    for (DataKind kind : {DataKind::text, DataKind::random, DataKind::zeros})
        for (int level = 1; level <= 9; ++level) {
            const auto r = encode_and_read(generate(kind, 80000, 3), level, MORL_STRATEGY_FIXED_CODES);
            EXPECT_EQ(r.symbols.dynamic_blocks, 0u) << data_kind_name(kind) << " level " << level;
            EXPECT_EQ(r.symbols.stored_blocks, 0u) << data_kind_name(kind) << " level " << level;
            EXPECT_GT(r.symbols.fixed_blocks, 0u);
        }
}

TEST(DeflateStrategy, FilteredBeatsDefaultOnSmallDeltas) {
    const Bytes data = generate(DataKind::small_deltas, 200000, 12);
    for (int level : {-1, 1, 4, 7}) {
        EncodeSettings settings;
        settings.level = level;
        const auto plain = encode(data, settings);
        // Must follow the plain encode, which uses the same settings object.
        settings.strategy = MORL_STRATEGY_FILTERED;
        const auto filtered = encode(data, settings);
        // A failed encode could leave a short output and win the size comparison.
        ASSERT_TRUE(plain.ok && filtered.ok);
        EXPECT_LT(filtered.out.size(), plain.out.size()) << "level " << level;
    }
}

// The counterpart of the zero checks above: it shows that these counters do move when nothing is
// restricted.
TEST(DeflateStrategy, DefaultStrategyUsesMatchesAndDynamicCodes) {
    const auto r = encode_and_read(generate(DataKind::text, 80000, 3), 6, MORL_STRATEGY_DEFAULT);
    EXPECT_GT(r.symbols.matches, 0u);
    EXPECT_GT(r.symbols.dynamic_blocks, 0u);
    EXPECT_GT(r.symbols.distance_other_than_one, 0u);
}

}  // namespace
}  // namespace morl_test
