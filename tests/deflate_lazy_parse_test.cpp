// How the lazy levels choose between a held match and the ones a position
// or two on. On line records the line above offers, one byte later, a match
// as long as one from far back: the near one must win, as its distance
// recurs line after line and codes short.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "morl.h"
#include "support/deflate_driver.h"
#include "support/deflate_reader.h"

namespace morl_test {
namespace {

// Collation-table lines: a rising code point and weight, then a script,
// a kind and a name from small vocabularies, e.g.
// "1C04  ; [.33ED.0020.0002] # LEPCHA LETTER CA".
Bytes collation_lines(unsigned lines, uint32_t seed) {
    static const char* const scripts[] = {"LEPCHA", "KHMER", "TANGUT", "BALINESE", "CHAM"};
    static const char* const kinds[] = {"LETTER", "SIGN", "DIGIT", "VOWEL SIGN", "SYMBOL"};
    static const char* const names[] = {"GA", "NGA", "CA", "CHA", "JA", "NYA", "TTA", "TTHA", "DDA", "TA", "THA", "DA",
                                        "NA", "PA", "PHA", "BA", "MA", "YA", "RA", "LA", "WA", "SA", "HA"};
    std::mt19937 rng(seed);
    unsigned code_point = 0x1C00, weight = 0x33EA;
    std::string text;
    char line[96];
    for (unsigned i = 0; i < lines; ++i) {
        code_point += 1 + (rng() % 5 == 0 ? 1 + rng() % 2 : 0);
        ++weight;
        std::snprintf(line, sizeof line, "%04X  ; [.%04X.0020.0002] # %s %s %s\n", code_point, weight,
                      scripts[(i / 400) % 5], kinds[(i / 97) % 5], names[rng() % 23]);
        text += line;
    }
    return Bytes(text.begin(), text.end());
}

TEST(DeflateLazyParse, LineRecordsTakeTheLineAbove) {
    const Bytes data = collation_lines(6000, 7);
    for (int level = 4; level <= 7; ++level) {
        EncodeSettings settings;
        settings.level = level;
        settings.format = MORL_FORMAT_RAW;
        const std::string what = "level " + std::to_string(level);
        const EncodeResult encoded = encode(data, settings);
        ASSERT_TRUE(encoded.ok) << what << ": " << encoded.error;
        const DeflateReadResult decoded = read_deflate(encoded.out);
        ASSERT_TRUE(decoded.ok) << what << ": " << decoded.error;
        ASSERT_TRUE(decoded.data == data) << what;
        // Over a third of the matches copy from the line above (lines are
        // 40 to 50 bytes); a parse that keeps the first, far match of equal
        // length leaves about one in eight there.
        EXPECT_GT(decoded.symbols.distance_up_to_64 * 3, decoded.symbols.matches) << what;
    }
}

}  // namespace
}  // namespace morl_test
