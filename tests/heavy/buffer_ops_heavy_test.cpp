// The whole-buffer operations beyond 4 GiB, where the record's 32-bit
// windows are moved along the buffers and the gzip trailer's length counts
// modulo 2^32: one gzip member of zeros at level 1, about nine seconds in a
// release build (most of it the decoder's first touch of 4 GiB of pages).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "morl.h"

namespace {

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeDeleter>;

// Pages of these stay unwritten (and cost no memory) until used.
Buffer zeroed(std::size_t size) { return Buffer(static_cast<unsigned char*>(std::calloc(size, 1))); }

TEST(BufferOpsHeavy, GzipMemberBeyondFourGibibytes) {
    if (sizeof(std::size_t) < 8) GTEST_SKIP() << "size_t is narrower than 64 bits here";
    // Worked out in 64 bits, so that the test also compiles where size_t has 32.
    constexpr uint64_t k2GiB = uint64_t{1} << 31, k4GiB = uint64_t{1} << 32;
    const auto size = static_cast<std::size_t>(k4GiB + 65537);
    // Marks at the edges of the 2 GiB windows and of the 32-bit counts, so
    // that a window lost or repeated shows as a byte out of place.
    const std::size_t marks[] = {0, static_cast<std::size_t>(k2GiB - 1), static_cast<std::size_t>(k2GiB),
                                 static_cast<std::size_t>(k4GiB - 1), static_cast<std::size_t>(k4GiB), size - 1};
    Buffer data = zeroed(size);
    ASSERT_TRUE(data) << "no memory for the data";
    for (std::size_t i = 0; i < std::size(marks); ++i) data[marks[i]] = static_cast<unsigned char>(i + 1);

    const std::size_t bound = morlEncodeBound(MORL_FORMAT_GZIP, size);
    ASSERT_GT(bound, size);
    Buffer packed(static_cast<unsigned char*>(std::malloc(bound)));
    ASSERT_TRUE(packed) << "no memory for the compressed data";
    std::size_t packed_size = 0;
    ASSERT_EQ(morlEncode(MORL_FORMAT_GZIP, 1, data.get(), size, packed.get(), bound, &packed_size), MORL_SUCCESS);
    ASSERT_LT(packed_size, size / 100);

    // Decoded over the data itself, marks cleared first: they must come back.
    for (std::size_t at : marks) data[at] = 0;
    std::size_t used = 0, decoded = 0;
    ASSERT_EQ(morlDecode(MORL_FORMAT_AUTO, packed.get(), packed_size, data.get(), size, &used, &decoded),
              MORL_SUCCESS)
        << "the trailer's CRC-32 and length (modulo 2^32) match";
    EXPECT_EQ(used, packed_size);
    EXPECT_EQ(decoded, size);
    for (std::size_t i = 0; i < std::size(marks); ++i) EXPECT_EQ(data[marks[i]], i + 1) << "at " << marks[i];
}

}  // namespace
