// The match-length compare: its result depends on the bytes before the
// limit alone, whatever follows them (it reads whole words past the limit).
#include <gtest/gtest.h>

#include "encode/hash_chain.h"

namespace morl_test {
namespace {

TEST(MatchLength, CountsUpToTheFirstDifferenceAndNeverPastTheLimit) {
    constexpr uint32_t kSpan = 40;
    for (uint32_t limit = 0; limit <= 24; ++limit)
        for (uint32_t differ_at = 0; differ_at <= kSpan; ++differ_at)
            for (const bool tails_differ : {false, true}) {
                // Two copies of the same bytes, the second changed at
                // `differ_at` when that is before the limit; past the limit
                // the copies agree or differ everywhere.
                unsigned char a[kSpan + 16], b[kSpan + 16];
                for (uint32_t i = 0; i < sizeof a; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7 + 1);
                if (tails_differ)
                    for (uint32_t i = limit; i < sizeof b; ++i) b[i] ^= 0xff;
                if (differ_at < limit) b[differ_at] ^= 0x80;
                const uint32_t expected = differ_at < limit ? differ_at : limit;
                EXPECT_EQ(morl::hash_chain::match_length(a, b, limit), expected)
                    << "limit " << limit << " difference at " << differ_at;
            }
}

}  // namespace
}  // namespace morl_test
