// Round trips of the encoder at every level and strategy, in every format,
// with whole-buffer calls and with random windows, flushes and parameter
// changes; the output is decoded by the project's decoder (with random
// windows) and by the tests' symbol reader, and compared byte for byte.
#include <gtest/gtest.h>

#include "morl.h"
#include "support/deflate_driver.h"
#include "support/deflate_reader.h"
#include "support/inflate_driver.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

// Inputs larger than this are checked by the project's decoder alone.
constexpr std::size_t kReaderLimit = 1 << 20;

// Encodes `data`, then decodes the result with up to two separate decoders and compares each
// output with the input. The second decoder catches a mistake that the encoder and the project's
// decoder might share. The ASSERTs return from this helper alone, so a caller's loop carries on
// after a failed case.
void expect_round_trip(const Bytes& data, const EncodeSettings& settings, const Schedule& schedule,
                       const std::string& what) {
    const EncodeResult encoded = encode(data, settings, schedule);
    ASSERT_TRUE(encoded.ok) << what << ": " << encoded.error;
    DecodeOptions options;
    options.format = settings.format;
    options.window_bits = settings.window_bits;
    // Null stands for no dictionary. Otherwise the pointer refers into the caller's settings,
    // which outlive the decode below.
    options.dictionary = settings.dictionary.empty() ? nullptr : &settings.dictionary;
    // One byte more than expected, so that a surplus byte has somewhere to go and shows up in the
    // comparison; empty data still gets a room of 1.
    options.output_room = data.size() + 1;
    // The seed is also a switch: 0, as in a default `{}` schedule, decodes in whole windows, while
    // any other value drives random windows here as well as the encoder's schedule.
    options.windows = schedule.seed ? random_windows(schedule.seed) : whole_windows();
    const DecodeResult inflated = decode_stream(encoded.out, options);
    ASSERT_EQ(inflated.code, MORL_STREAM_END) << what << ": " << inflated.message;
    // Reaching the stream end does not show that the encoder stopped there; bytes written after it
    // would be left over here.
    ASSERT_EQ(inflated.in_left, 0u) << what;
    ASSERT_TRUE(inflated.output == data) << what << ": inflate gave other bytes";
    if (data.size() > kReaderLimit) return;  // the symbol reader is slow
    const DeflateReadResult decoded = read_stream(encoded.out, settings.format, settings.dictionary);
    ASSERT_TRUE(decoded.ok) << what << ": " << decoded.error;
    // Comparing sizes first prints both numbers on a mismatch, which the plain true-or-false check
    // below cannot do.
    ASSERT_EQ(decoded.data.size(), data.size()) << what;
    ASSERT_TRUE(decoded.data == data) << what << ": bytes differ";
}

struct Sample {
    DataKind kind;
    std::size_t size;
};

// Sizes sit at edges: nothing, one byte, and 65537, two more than the 65535 bytes a stored deflate
// block can hold. The larger ones run well past a 32768-byte window.
const Sample kSamples[] = {
    {DataKind::text, 0},          {DataKind::text, 1},      {DataKind::random, 65537},
    {DataKind::runs, 65537},      {DataKind::text, 100000}, {DataKind::small_deltas, 70000},
    {DataKind::zeros, 140000},
};

// Seven samples, eleven levels and five strategies make 385 round trips, all with the default
// format and window size of `EncodeSettings`.
TEST(DeflateRoundTrip, EveryLevelAndStrategyWholeBuffer) {
    for (const Sample& sample : kSamples) {
        const Bytes data = generate(sample.kind, sample.size, 7);
        for (int level = -1; level <= 9; ++level)
            for (int strategy = 0; strategy <= 4; ++strategy) {
                EncodeSettings settings;
                settings.level = level;
                settings.strategy = strategy;
                expect_round_trip(data, settings, {},
                                  std::string(data_kind_name(sample.kind)) + " " + std::to_string(sample.size) +
                                      " level " + std::to_string(level) + " strategy " + std::to_string(strategy));
            }
    }
}

// Every level and strategy over `samples` with random windows, flushes and
// retunes; each run's seed, counting up from `seed`, also picks its format
// and window size.
template <std::size_t N>
void round_trip_every_setting_with_random_windows(const Sample (&samples)[N], uint32_t seed) {
    for (const Sample& sample : samples) {
        const Bytes data = generate(sample.kind, sample.size, 11);
        for (int level = 0; level <= 9; ++level)
            for (int strategy = 0; strategy <= 4; ++strategy) {
                EncodeSettings settings;
                settings.level = level;
                settings.strategy = strategy;
                // Format and window bits cycle with periods 3 and 7, which share no factor, so any
                // 21 seeds in a row cover every pairing. Seed 101 gives format 2 and 12 window
                // bits.
                settings.format = static_cast<int>(seed % 3);
                settings.window_bits = 9 + static_cast<int>(seed % 7);
                Schedule schedule;
                // The increment comes before the next line reads `seed`, so the window limit
                // follows the advanced value: a run with seed 3 sees 4 and gets one-byte windows,
                // seed 4 sees 5 and gets 17.
                schedule.seed = seed++;
                schedule.max_window = seed % 4 == 0 ? 1 : seed % 4 == 1 ? 17 : 3000;
                // Halves the number of steps for the two largest entries of `kSamples`; the
                // 70000-byte one is not above the limit and keeps its single-byte windows.
                if (schedule.max_window == 1 && sample.size > 70000) schedule.max_window = 2;
                schedule.flushes = true;
                schedule.retune = true;
                // The message prints `schedule.seed`, the value this run used, since `seed` has
                // already moved on to the next run.
                expect_round_trip(data, settings, schedule,
                                  std::string(data_kind_name(sample.kind)) + " level " + std::to_string(level) +
                                      " strategy " + std::to_string(strategy) + " seed " +
                                      std::to_string(schedule.seed));
            }
    }
}

// Starts at 1 because a zero seed would make the decoder use whole windows. Fifty runs for each of
// seven samples use seeds 1 to 350.
TEST(DeflateRoundTrip, RandomWindowsFlushesAndRetunes) { round_trip_every_setting_with_random_windows(kSamples, 1); }

TEST(DeflateRoundTrip, SmallInputsAtEverySettingWithRandomWindows) {
    // A few kilobytes with windows down to 512 bytes still cross window
    // slides, block ends, flushes and retunes, at a cost small enough for the
    // memory checker's run (scripts/memcheck.sh).
    const Sample small_samples[] = {
        {DataKind::text, 3000}, {DataKind::runs, 3000}, {DataKind::random, 1500}, {DataKind::small_deltas, 2000}};
    // Four samples of fifty runs use seeds 101 to 300.
    round_trip_every_setting_with_random_windows(small_samples, 101);
}

TEST(DeflateRoundTrip, CostParserFedInSmallSteps) {
    // Input arriving a few bytes at a time leaves little data after the
    // newest positions when they go into the match trees; matches found
    // later must still be measured, not assumed.
    Bytes data = generate(DataKind::runs, 120000, 1066);
    const Bytes text = generate(DataKind::text, 50000, 1067);
    data.insert(data.end(), text.begin(), text.end());
    const std::pair<int, int> settings_list[] = {{7, MORL_STRATEGY_FILTERED}, {8, 0}, {9, 0}, {9, MORL_STRATEGY_FIXED_CODES}};
    for (const auto& [level, strategy] : settings_list)
        for (const uint32_t window : {7u, 100u}) {
            EncodeSettings settings;
            settings.level = level;
            settings.strategy = strategy;
            settings.format = MORL_FORMAT_RAW;
            settings.window_bits = 14;
            // Flushes and retunes stay off, so the whole input goes through the one level and
            // strategy named here; the fixed seed keeps a failure repeatable.
            expect_round_trip(data, settings, Schedule{1066, window, false, false},
                              "level " + std::to_string(level) + " strategy " + std::to_string(strategy) +
                                  " window " + std::to_string(window));
        }
}

TEST(DeflateRoundTrip, WindowSizesAndFormats) {
    const Bytes data = generate(DataKind::text, 200000, 3);
    // The 200000 bytes exceed even the largest window, 32768 bytes at 15 bits, so every size has
    // to limit how far back matches reach.
    for (int bits = 9; bits <= 15; ++bits)
        for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP})
            for (int level : {1, 6, 9}) {
                EncodeSettings settings;
                settings.level = level;
                settings.format = format;
                settings.window_bits = bits;
                const std::string what = "bits " + std::to_string(bits) + " format " + std::to_string(format) +
                                         " level " + std::to_string(level);
                expect_round_trip(data, settings, {}, what);
                // Encodes again because the helper above does not hand its stream back, and the
                // symbol counts are needed here.
                const EncodeResult encoded = encode(data, settings);
                const DeflateReadResult decoded = read_stream(encoded.out, format);
                // A match may reach back at most the declared window, 512 bytes at 9 bits.
                EXPECT_LE(decoded.symbols.largest_distance, std::size_t{1} << bits) << what;
            }
}

TEST(DeflateRoundTrip, CorpusSlices) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "MORL_CORPUS not set: no corpus";
    uint32_t seed = 100;
    for (const auto& path : files) {
        const Bytes whole = read_file(path);
        const std::size_t slice = std::min<std::size_t>(whole.size(), 300000);
        // Takes the slice from the middle: a 500000-byte file gives bytes 100000 to 399999, while
        // a file of up to 300000 bytes has offset 0 and is used whole.
        const Bytes data(whole.begin() + static_cast<std::ptrdiff_t>((whole.size() - slice) / 2),
                         whole.begin() + static_cast<std::ptrdiff_t>((whole.size() - slice) / 2 + slice));
        for (int level = 0; level <= 9; ++level) {
            EncodeSettings settings;
            settings.level = level;
            // Each file takes ten seeds, starting from 100, so this always equals `level % 5`:
            // level 7 runs with strategy 2 in every file.
            settings.strategy = static_cast<int>(seed % 5);
            Schedule schedule;
            schedule.seed = seed++;
            schedule.max_window = 20000;
            schedule.flushes = true;
            // Only levels 0, 3, 6 and 9 also change parameters midway; the others stream with
            // flushes alone.
            schedule.retune = level % 3 == 0;
            expect_round_trip(data, settings, {}, path.filename().string() + " level " + std::to_string(level));
            expect_round_trip(data, settings, schedule,
                              path.filename().string() + " streamed level " + std::to_string(level));
        }
    }
}

TEST(DeflateRoundTrip, WholeCorpusFiles) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "MORL_CORPUS not set: no corpus";
    if (morl_test::sanitizer_build()) GTEST_SKIP() << "whole-corpus sweep runs in the release pass";
    // Pairs of level and strategy, a small choice because each one encodes every file in full.
    const std::pair<int, int> settings_list[] = {{1, 0}, {6, 0}, {9, 0}, {4, 1}, {6, 3}, {2, 4}};
    for (const auto& path : files) {
        const Bytes data = read_file(path);
        for (const auto& [level, strategy] : settings_list) {
            EncodeSettings settings;
            settings.level = level;
            settings.strategy = strategy;
            // The levels listed above map to all three formats: 6 and 9 give 0, 1 and 4 give 1,
            // and 2 gives 2. Changing the list can drop a format from this sweep.
            settings.format = level % 3;
            expect_round_trip(data, settings, {}, path.filename().string() + " level " + std::to_string(level) +
                                                      " strategy " + std::to_string(strategy));
        }
    }
}

}  // namespace
}  // namespace morl_test
