// More than 4 GiB through one compressing and one decompressing stream: the
// records' 32-bit totals wrap, morlStreamTotals gives the exact counts. Zeros
// at level 1, piped from the encoder straight into the decoder, keep each
// format to about two seconds in a release build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "morl.h"

namespace {

uint64_t exact_input(const StreamRecord& r) {
    uint64_t in = 0;
    EXPECT_EQ(morlStreamTotals(&r, &in, nullptr), MORL_SUCCESS);
    return in;
}

uint64_t exact_output(const StreamRecord& r) {
    uint64_t out = 0;
    EXPECT_EQ(morlStreamTotals(&r, nullptr, &out), MORL_SUCCESS);
    return out;
}

class StreamTotalsHeavy : public testing::TestWithParam<int> {};

TEST_P(StreamTotalsHeavy, BothDirectionsCountPastFourGibibytes) {
    // Past 2^32 by an odd amount, so that neither the wrapped nor the exact
    // total is a round number.
    const uint64_t length = (uint64_t{1} << 32) + (uint64_t{5} << 20) + 12345;
    const int format = GetParam();
    StreamRecord enc{}, dec{};
    ASSERT_EQ(deflateInitFormat(&enc, 1, format, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof enc),
              MORL_SUCCESS);
    ASSERT_EQ(inflateInitFormat(&dec, format, 15, MORL_VERSION, sizeof dec), MORL_SUCCESS);

    const std::vector<unsigned char> zeros(uint32_t{1} << 22, 0);
    std::vector<unsigned char> packed(uint32_t{1} << 16);
    std::vector<unsigned char> unpacked(uint32_t{1} << 22);
    uint64_t fed = 0;
    int enc_rc = MORL_SUCCESS, dec_rc = MORL_SUCCESS;
    while (dec_rc == MORL_SUCCESS) {
        if (enc.in_avail == 0 && fed < length) {
            const uint64_t n = std::min<uint64_t>(zeros.size(), length - fed);
            enc.in_ptr = zeros.data();
            enc.in_avail = static_cast<uint32_t>(n);
            fed += n;
        }
        enc.out_ptr = packed.data();
        enc.out_avail = static_cast<uint32_t>(packed.size());
        if (enc_rc != MORL_STREAM_END) {
            enc_rc = deflate(&enc, fed == length ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
            ASSERT_TRUE(enc_rc == MORL_SUCCESS || enc_rc == MORL_STREAM_END) << enc_rc;
        }
        dec.in_ptr = packed.data();
        dec.in_avail = static_cast<uint32_t>(packed.size() - enc.out_avail);
        do {
            dec.out_ptr = unpacked.data();
            dec.out_avail = static_cast<uint32_t>(unpacked.size());
            dec_rc = inflate(&dec, MORL_FLUSH_NONE);
        } while (dec_rc == MORL_SUCCESS && dec.in_avail > 0);
        // Out of input before the encoder has finished: wait for more.
        if (dec_rc == MORL_BUFFER_ERROR && enc_rc != MORL_STREAM_END) dec_rc = MORL_SUCCESS;
    }
    // The decoder checked the trailer (the checksum, and for gzip the length
    // modulo 2^32) before it reported the end.
    ASSERT_EQ(dec_rc, MORL_STREAM_END) << (dec.message ? dec.message : "");
    ASSERT_EQ(enc_rc, MORL_STREAM_END);

    EXPECT_EQ(exact_input(enc), length);
    EXPECT_EQ(enc.in_total, static_cast<uint32_t>(length));
    EXPECT_EQ(exact_output(dec), length);
    EXPECT_EQ(dec.out_total, static_cast<uint32_t>(length));
    // The compressed side stays short: both kinds of total agree there.
    EXPECT_EQ(exact_output(enc), enc.out_total);
    EXPECT_EQ(exact_input(dec), exact_output(enc));
    EXPECT_EQ(dec.in_total, enc.out_total);

    EXPECT_EQ(deflateEnd(&enc), MORL_SUCCESS);
    EXPECT_EQ(inflateEnd(&dec), MORL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamTotalsHeavy, testing::Values(MORL_FORMAT_WRAPPED, MORL_FORMAT_GZIP),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == MORL_FORMAT_GZIP ? "gzip" : "wrapped";
                         });

}  // namespace
