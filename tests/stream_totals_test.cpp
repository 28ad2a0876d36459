// morlStreamTotals: the exact totals follow the record's on every call of
// both directions (inflateSync's skipped input included), start again at a
// Reset, and a record without an open stream of its own is refused. Counts
// past 4 GiB are in heavy/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "morl.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

struct Totals {
    uint64_t in = 0, out = 0;
    bool operator==(const Totals&) const = default;
};

// EXPECT is used because ASSERT needs a void function. If the call is refused, the zeros from
// Totals{} come back.
Totals totals_of(const StreamRecord& r) {
    Totals t;
    EXPECT_EQ(morlStreamTotals(&r, &t.in, &t.out), MORL_SUCCESS);
    return t;
}

Totals record_totals(const StreamRecord& r) { return {r.in_total, r.out_total}; }

// Random windows of 1 to 3000 bytes each call; `step` runs one call.
template <class Step>
void drive(StreamRecord& r, const Bytes& in, Bytes& out, std::mt19937& rng, Step step) {
    // The input pointer is set once and then moves on with the calls, while the output pointer is
    // worked out afresh from out_total each round.
    r.in_ptr = in.data();
    int rc = MORL_SUCCESS;
    while (rc != MORL_STREAM_END) {
        // What is left is derived from the record's own totals, so the record must be new or just
        // reset when it comes in here.
        const std::size_t in_left = in.size() - r.in_total, out_left = out.size() - r.out_total;
        r.in_avail = static_cast<uint32_t>(std::min<std::size_t>(in_left, 1 + rng() % 3000));
        r.out_ptr = out.data() + r.out_total;
        r.out_avail = static_cast<uint32_t>(std::min<std::size_t>(out_left, 1 + rng() % 3000));
        // The second argument is true once the window reaches the end of the input. With 2000
        // bytes left and a draw of 2500, in_avail is 2000 and the flag is set. It stays set when
        // nothing is left, since 0 == 0, so an encoder keeps getting MORL_FLUSH_FINISH until the
        // stream ends.
        rc = step(r, r.in_avail == in_left);
        ASSERT_TRUE(rc == MORL_SUCCESS || rc == MORL_STREAM_END) << rc;
        // Comparing inside the loop catches a total that is wrong between calls but right again at
        // the end.
        ASSERT_EQ(totals_of(r), record_totals(r));
    }
    // Cutting the buffer to the bytes produced lets callers use its size as the expected total and
    // pass it on as input.
    out.resize(r.out_total);
}

TEST(StreamTotals, FollowTheRecordOnEveryCallAndRestartAtReset) {
    const Bytes data = generate(DataKind::text, 150000, 3);
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP}) {
        SCOPED_TRACE(format);
        std::mt19937 rng(format + 1);
        StreamRecord enc{}, dec{};
        ASSERT_EQ(deflateInitFormat(&enc, 6, format, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof enc),
                  MORL_SUCCESS);
        ASSERT_EQ(inflateInitFormat(&dec, format, 15, MORL_VERSION, sizeof dec), MORL_SUCCESS);
        EXPECT_EQ(totals_of(enc), Totals{});
        EXPECT_EQ(totals_of(dec), Totals{});

        // The packed buffer has 1000 spare bytes, but the unpacked one has none. Once all data is
        // out, further calls run with out_avail 0 and must still take the rest of the stream
        // without a buffer error.
        Bytes packed(data.size() + 1000), unpacked(data.size());
        drive(enc, data, packed, rng, [](StreamRecord& r, bool last) {
            return deflate(&r, last ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
        });
        drive(dec, packed, unpacked, rng, [](StreamRecord& r, bool) { return inflate(&r, MORL_FLUSH_NONE); });
        EXPECT_EQ(unpacked, data);
        // Both sides count whole streams, so header and trailer bytes of the wrapped and gzip
        // formats are part of packed.size().
        EXPECT_EQ(totals_of(enc), (Totals{data.size(), packed.size()}));
        EXPECT_EQ(totals_of(dec), (Totals{packed.size(), data.size()}));

        ASSERT_EQ(deflateReset(&enc), MORL_SUCCESS);
        ASSERT_EQ(inflateReset(&dec), MORL_SUCCESS);
        EXPECT_EQ(totals_of(enc), Totals{});
        EXPECT_EQ(totals_of(dec), Totals{});
        EXPECT_EQ(deflateEnd(&enc), MORL_SUCCESS);
        EXPECT_EQ(inflateEnd(&dec), MORL_SUCCESS);
    }
}

TEST(StreamTotals, CountTheInputThatInflateSyncSkips) {
    // Junk, a full-flush point, then a raw stream of "abc" in a fixed block.
    const Bytes input = {0x11, 0x22, 0x33, 0x00, 0x00, 0xff, 0xff, 0x4b, 0x4c, 0x4a, 0x06, 0x00};
    StreamRecord r{};
    ASSERT_EQ(inflateInitFormat(&r, MORL_FORMAT_RAW, 15, MORL_VERSION, sizeof r), MORL_SUCCESS);
    unsigned char out[16];
    r.in_ptr = input.data();
    r.in_avail = static_cast<uint32_t>(input.size());
    r.out_ptr = out;
    r.out_avail = sizeof out;
    ASSERT_EQ(inflateSync(&r), MORL_SUCCESS);
    // Three junk bytes and the four marker bytes 00 00 ff ff make 7 bytes of input, and the search
    // writes no output.
    EXPECT_EQ(totals_of(r), (Totals{7, 0}));
    // Decoding goes on at the byte after the marker. The remaining five bytes bring the input
    // total to 12 and give the three bytes of "abc".
    ASSERT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_STREAM_END);
    EXPECT_EQ(totals_of(r), (Totals{input.size(), 3}));
    EXPECT_EQ(totals_of(r), record_totals(r));
    EXPECT_EQ(inflateEnd(&r), MORL_SUCCESS);
}

TEST(StreamTotals, RefuseRecordsWithoutAnOpenStreamOfTheirOwn) {
    StreamRecord never{};
    StreamRecord ended_enc{}, ended_dec{};
    ASSERT_EQ(deflateInit(&ended_enc, 1, MORL_VERSION, sizeof ended_enc), MORL_SUCCESS);
    ASSERT_EQ(deflateEnd(&ended_enc), MORL_SUCCESS);
    ASSERT_EQ(inflateInit(&ended_dec, MORL_VERSION, sizeof ended_dec), MORL_SUCCESS);
    ASSERT_EQ(inflateEnd(&ended_dec), MORL_SUCCESS);
    StreamRecord open{};
    ASSERT_EQ(deflateInit(&open, 1, MORL_VERSION, sizeof open), MORL_SUCCESS);
    // The copy has the same field values as the open record but another address, so a check of the
    // fields alone could not tell them apart.
    const StreamRecord copy = open;

    struct Case {
        const char* name;
        const StreamRecord* record;
    };
    const Case cases[] = {
        {"null record", nullptr},
        {"never initialised", &never},
        {"after deflateEnd", &ended_enc},
        {"after inflateEnd", &ended_dec},
        {"a copy of an open record", &copy},
    };
    for (const Case& c : cases) {
        // The values 77 and 88 are markers: finding them unchanged shows that a refused call
        // writes neither total.
        uint64_t in = 77, out = 88;
        EXPECT_EQ(morlStreamTotals(c.record, &in, &out), MORL_STREAM_ERROR) << c.name;
        EXPECT_EQ(in, 77u) << c.name;
        EXPECT_EQ(out, 88u) << c.name;
    }
    // Either total may be left out, or both.
    uint64_t in = 77;
    EXPECT_EQ(morlStreamTotals(&open, &in, nullptr), MORL_SUCCESS);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(morlStreamTotals(&open, nullptr, nullptr), MORL_SUCCESS);
    EXPECT_EQ(deflateEnd(&open), MORL_SUCCESS);
}

}  // namespace
}  // namespace morl_test
