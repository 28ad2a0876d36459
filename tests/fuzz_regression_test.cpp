// Faults the fuzz targets found, each kept as the smallest case that showed
// it, so that it cannot come back unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "morl.h"
#include "support/test_data.h"

using namespace morl_test;

namespace {

// Compresses `plain` as a raw stream, flushing with `flush` after every
// `every` bytes, and decodes it back in one call.
Bytes flushed_round_trip(const Bytes& plain, int level, int strategy, int flush, std::size_t every) {
    StreamRecord encoder{};
    EXPECT_EQ(deflateInitFormat(&encoder, level, MORL_FORMAT_RAW, 15, strategy, MORL_VERSION, sizeof encoder),
              MORL_SUCCESS);
    Bytes packed(plain.size() * 2 + 65536);
    encoder.out_ptr = packed.data();
    encoder.out_avail = static_cast<uint32_t>(packed.size());
    for (std::size_t at = 0; at < plain.size(); at += every) {
        encoder.in_ptr = plain.data() + at;
        encoder.in_avail = static_cast<uint32_t>(std::min(every, plain.size() - at));
        EXPECT_EQ(deflate(&encoder, flush), MORL_SUCCESS);
    }
    EXPECT_EQ(deflate(&encoder, MORL_FLUSH_FINISH), MORL_STREAM_END);
    packed.resize(encoder.out_total);
    deflateEnd(&encoder);

    StreamRecord decoder{};
    EXPECT_EQ(inflateInitFormat(&decoder, MORL_FORMAT_RAW, 15, MORL_VERSION, sizeof decoder), MORL_SUCCESS);
    Bytes back(plain.size() + 1);
    decoder.in_ptr = packed.data();
    decoder.in_avail = static_cast<uint32_t>(packed.size());
    decoder.out_ptr = back.data();
    decoder.out_avail = static_cast<uint32_t>(back.size());
    EXPECT_EQ(inflate(&decoder, MORL_FLUSH_NONE), MORL_STREAM_END);
    back.resize(decoder.out_total);
    inflateEnd(&decoder);
    return back;
}

}  // namespace

TEST(FuzzRegression, CostParserMatchesStayTrueAcrossFlushes) {
    // The cost parser's match trees took in positions near the end of the
    // input so far with their comparison cut short there; once more input
    // came after a flush, searches trusted an order those positions never
    // had and reported matches longer than the bytes that agree. The stream
    // decoded cleanly to wrong data (a raw stream has no checksum to notice).
    const Bytes plain = generate(DataKind::text, 20000, 1);
    for (int flush : {MORL_FLUSH_SYNC, MORL_FLUSH_FULL}) {
        for (std::size_t every : {47u, 200u, 1000u}) {
            for (int level = 1; level <= 9; ++level) {
                for (int strategy : {MORL_STRATEGY_DEFAULT, MORL_STRATEGY_FILTERED}) {
                    SCOPED_TRACE("flush " + std::to_string(flush) + " every " + std::to_string(every) + " level " +
                                 std::to_string(level) + " strategy " + std::to_string(strategy));
                    EXPECT_TRUE(flushed_round_trip(plain, level, strategy, flush, every) == plain);
                }
            }
        }
    }
}
