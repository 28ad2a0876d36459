// A gzip file of more than 4 GiB of data: positions past 2^32 and the
// trailer's length, which counts modulo 2^32. Zeros compress and decode
// fast, but this is still gigabytes of work.
#include <gtest/gtest.h>

#include <cstring>

#include "morl.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

TEST(GzFilePosition, WorksBeyondFourGibibytes) {
    if (sizeof(long) < 8) GTEST_SKIP() << "long is narrower than 64 bits here";
    TempDir dir;
    const auto path = dir / "big.gz";
    const long far = (4L << 30) + 4099;
    GzFile* out = gzopen(path.c_str(), "wb1");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(gzputs(out, "start"), 5);
    ASSERT_EQ(gzseek(out, far, 0), far);
    EXPECT_EQ(gzputs(out, "end"), 3);
    EXPECT_EQ(gztell(out), far + 3);
    ASSERT_EQ(gzrelease(out), MORL_SUCCESS);

    GzFile* in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(gzseek(in, far - 2, 0), far - 2);
    char tail[8] = {};
    EXPECT_EQ(gzread(in, tail, sizeof tail), 5);
    EXPECT_EQ(std::memcmp(tail, "\0\0end", 5), 0);
    EXPECT_EQ(gztell(in), far + 3);
    int code = 1;
    gzlasterror(in, &code);
    EXPECT_EQ(code, MORL_SUCCESS) << "the trailer's length is the total modulo 2^32";
    EXPECT_EQ(gzrelease(in), MORL_SUCCESS);
}

}  // namespace
}  // namespace morl_test
