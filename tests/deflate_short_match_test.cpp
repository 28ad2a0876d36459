// Data whose only repeats are three bytes long: the chain levels hash four
// bytes, so such matches come from the table of recent 3-byte hashes alone.
// It must find them, and keep them inside the window, after full flushes
// and across window slides and level changes.
#include <gtest/gtest.h>

#include <random>

#include "morl.h"
#include "support/deflate_driver.h"
#include "support/deflate_reader.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

// Three-byte words from a vocabulary of 16, each followed by a random byte:
// the words recur every few dozen bytes, longer strings hardly ever.
Bytes three_byte_words(std::size_t words, uint32_t seed) {
    std::mt19937 rng(seed);
    unsigned char vocabulary[16][3];
    for (auto& word : vocabulary)
        for (unsigned char& b : word) b = static_cast<unsigned char>(rng());
    Bytes data;
    for (std::size_t i = 0; i < words; ++i) {
        const auto& word = vocabulary[rng() % 16];
        data.insert(data.end(), word, word + 3);
        data.push_back(static_cast<unsigned char>(rng()));
    }
    return data;
}

TEST(DeflateShortMatches, ThreeByteRepeatsAreFoundAtTheLazyLevels) {
    const Bytes data = three_byte_words(50000, 3);
    for (int level = 3; level <= 7; ++level)
        for (int bits : {9, 12, 15}) {
            EncodeSettings settings;
            settings.level = level;
            settings.format = MORL_FORMAT_RAW;
            settings.window_bits = bits;
            const std::string what = "level " + std::to_string(level) + " bits " + std::to_string(bits);
            const EncodeResult encoded = encode(data, settings);
            ASSERT_TRUE(encoded.ok) << what << ": " << encoded.error;
            const DeflateReadResult decoded = read_deflate(encoded.out);
            ASSERT_TRUE(decoded.ok) << what << ": " << decoded.error;
            ASSERT_TRUE(decoded.data == data) << what;
            // Nearly every word is a match.
            EXPECT_GT(decoded.symbols.matches, 40000u) << what;
            EXPECT_LE(decoded.symbols.largest_distance, std::size_t{1} << bits) << what;
        }
}

TEST(DeflateShortMatches, NoneReachesBackAcrossAFullFlush) {
    // The words after the flush repeat those before it.
    const Bytes words = three_byte_words(1500, 5);
    Bytes input = words;
    input.insert(input.end(), words.begin(), words.end());
    const uint32_t half = static_cast<uint32_t>(words.size());
    for (int level = 3; level <= 7; ++level) {
        StreamRecord r{};
        ASSERT_EQ(deflateInitFormat(&r, level, MORL_FORMAT_RAW, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
        Bytes packed(3 * input.size());
        r.out_ptr = packed.data();
        r.out_avail = static_cast<uint32_t>(packed.size());
        r.in_ptr = input.data();
        r.in_avail = half;
        ASSERT_EQ(deflate(&r, MORL_FLUSH_FULL), MORL_SUCCESS);
        const uint32_t point = r.out_total;
        r.in_avail = half;
        ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
        packed.resize(r.out_total);
        ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
        const auto resumed = read_deflate(Bytes(packed.begin() + point, packed.end()));
        ASSERT_TRUE(resumed.ok) << "level " << level << ": " << resumed.error;
        EXPECT_TRUE(resumed.data == words) << "level " << level;
    }
}

TEST(DeflateShortMatches, FlushesSlidesAndRetunesKeepThemValid) {
    const Bytes data = three_byte_words(60000, 4);
    uint32_t seed = 20;
    for (int level = 3; level <= 7; ++level)
        for (int bits : {9, 15}) {
            EncodeSettings settings;
            settings.level = level;
            settings.format = MORL_FORMAT_RAW;
            settings.window_bits = bits;
            const std::string what = "level " + std::to_string(level) + " bits " + std::to_string(bits);
            const EncodeResult encoded = encode(data, settings, Schedule{seed++, 3000, true, true});
            ASSERT_TRUE(encoded.ok) << what << ": " << encoded.error;
            const DeflateReadResult decoded = read_deflate(encoded.out);
            ASSERT_TRUE(decoded.ok) << what << ": " << decoded.error;
            ASSERT_TRUE(decoded.data == data) << what;
        }
}

}  // namespace
}  // namespace morl_test
