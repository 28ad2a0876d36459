// Version, build flags and result texts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "morl.h"

TEST(Version, TextMatchesHeader) {
    EXPECT_STREQ(morlVersionText(), MORL_VERSION);
    EXPECT_STREQ(morlVersionText(), "1.2.3");
    EXPECT_EQ(MORL_VERSION_NUMBER, 0x1230);
}

TEST(Version, BuildFlagsDescribeThisBuild) {
    const unsigned long flags = morlBuildFlags();
    // Sizes of 2, 4 and 8 bytes map to 0, 1 and 2, and other sizes to 3, so each type fits a
    // two-bit field. With 4-byte uint32_t and 8-byte pointers and longs the low six bits are 1 +
    // (2 << 2) + (2 << 4) = 0x29.
    auto code = [](std::size_t bytes) { return bytes == 2 ? 0ul : bytes == 4 ? 1ul : bytes == 8 ? 2ul : 3ul; };
    EXPECT_EQ(flags & 3, code(sizeof(uint32_t)));
    EXPECT_EQ((flags >> 2) & 3, code(sizeof(void*)));
    EXPECT_EQ((flags >> 4) & 3, code(sizeof(long)));
#ifdef NDEBUG
    EXPECT_EQ(flags & MORL_BUILD_DEBUG, 0ul);
#endif
    // The mask 0x33f leaves room for the six size bits and for bits 8 and 9.
    EXPECT_EQ(flags & ~0x33ful, 0ul) << "undocumented bits set";
}

TEST(ResultText, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
// The set drops duplicates, so a shared text leaves fewer than nine entries.
#define CHECK_TEXT(name, value, text)                 \
    EXPECT_STREQ(morlResultText(value), text) << #name; \
    texts.insert(text);
    MORL_RESULT_CODES(CHECK_TEXT)
#undef CHECK_TEXT
    EXPECT_EQ(texts.size(), 9u) << "two codes share a text";
    for (int unknown : {3, -7, 1000, -1000})
        EXPECT_STREQ(morlResultText(unknown), "unknown result code");
}
