// The decoder against a real peer: streams written by the system gzip tool
// (levels 1, 6, 9) from generated data and from the benchmark corpus must
// decode byte for byte, as gzip members, through AUTO detection, and
// rewrapped in the stream wrapper, with a mix of window sizes.
#include <gtest/gtest.h>

#include <algorithm>

#include "morl.h"
#include "support/bit_stream_builder.h"
#include "support/inflate_driver.h"
#include "support/system_gzip.h"

namespace {

using namespace morl_test;

// Decodes `gz` (written by the tool from `original`) every way the decoder
// is reached, each with windows drawn from `seed`.
void expect_decodes_back(const Bytes& original, const Bytes& gz, uint32_t seed) {
    const Bytes trailing = {'t', 'a', 'i', 'l'};
    Bytes gz_then_more = gz;
    gz_then_more.insert(gz_then_more.end(), trailing.begin(), trailing.end());
    const auto deflate_data = deflate_data_of_gzip(gz);
    ASSERT_TRUE(deflate_data) << "the tool wrote optional header fields";
    const Bytes wrapped = wrap_stream(*deflate_data, original);

    struct Way {
        const char* name;
        int format;
        const Bytes* stream;
    };
    const Way ways[] = {{"gzip", MORL_FORMAT_GZIP, &gz_then_more},
                        {"auto", MORL_FORMAT_AUTO, &gz_then_more},
                        {"wrapped", MORL_FORMAT_WRAPPED, &wrapped},
                        {"raw", MORL_FORMAT_RAW, &*deflate_data}};
    for (const Way& way : ways) {
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(std::string(way.name) + (pass ? " random windows" : " whole windows"));
            DecodeOptions options;
            options.format = way.format;
            options.windows = pass ? random_windows(seed + static_cast<uint32_t>(way.format)) : whole_windows();
            options.output_room = original.size();
            const DecodeResult r = decode_stream(*way.stream, options);
            ASSERT_EQ(r.code, MORL_STREAM_END) << r.message;
            ASSERT_EQ(r.output.size(), original.size());
            ASSERT_TRUE(r.output == original) << "output differs";
            if (way.stream == &gz_then_more) EXPECT_EQ(r.in_left, trailing.size());
            else EXPECT_EQ(r.in_left, 0u);
        }
    }

    // The one-call form, with exactly enough room and with too little.
    Bytes plain(original.size() + 1);
    uint32_t len = static_cast<uint32_t>(original.size());
    ASSERT_EQ(uncompress(plain.data(), &len, wrapped.data(), static_cast<uint32_t>(wrapped.size())), MORL_SUCCESS);
    EXPECT_EQ(len, original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), plain.begin()));
    if (!original.empty()) {
        len = static_cast<uint32_t>(original.size() - 1);
        EXPECT_EQ(uncompress(plain.data(), &len, wrapped.data(), static_cast<uint32_t>(wrapped.size())),
                  MORL_BUFFER_ERROR);
    }
    len = static_cast<uint32_t>(plain.size());
    EXPECT_EQ(uncompress(plain.data(), &len, wrapped.data(), static_cast<uint32_t>(wrapped.size() / 2)),
              MORL_DATA_ERROR);
}

TEST(InflateInterop, GeneratedDataFromTheSystemTool) {
    if (!system_gzip_available()) GTEST_SKIP() << "no gzip tool installed";
    const DataKind kinds[] = {DataKind::random, DataKind::runs, DataKind::text, DataKind::small_deltas,
                              DataKind::zeros};
    const std::size_t sizes[] = {0, 1, 300, 70000, morl_test::sanitizer_build() ? 200000u : 1200000u};
    uint32_t seed = 1;
    for (DataKind kind : kinds) {
        for (std::size_t size : sizes) {
            const Bytes original = generate(kind, size, seed);
            for (int level : {1, 6, 9}) {
                SCOPED_TRACE(std::string(data_kind_name(kind)) + " size " + std::to_string(size) + " level " +
                             std::to_string(level));
                const auto gz = run_system_gzip("-n -c -" + std::to_string(level), original);
                ASSERT_TRUE(gz);
                expect_decodes_back(original, *gz, ++seed);
            }
        }
    }
}

TEST(InflateInterop, CorpusFromTheSystemTool) {
    if (!system_gzip_available()) GTEST_SKIP() << "no gzip tool installed";
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "MORL_CORPUS is not set: no corpus to decode";
    uint32_t seed = 100;
    for (const auto& path : files) {
        Bytes original = read_file(path);
        // The sanitizer pass decodes a slice of each file.
        if (morl_test::sanitizer_build() && original.size() > 300000) {
            const std::size_t start = original.size() / 3;
            original = Bytes(original.begin() + start, original.begin() + start + 300000);
        }
        for (int level : {1, 6, 9}) {
            SCOPED_TRACE(path.filename().string() + " level " + std::to_string(level));
            const auto gz = run_system_gzip("-n -c -" + std::to_string(level), original);
            ASSERT_TRUE(gz);
            expect_decodes_back(original, *gz, ++seed);
        }
    }
}

}  // namespace

namespace {

// Damaged streams: whatever the damage, the result (code, message and the
// bytes written before it) must not depend on how the windows are cut, and
// nothing may read or write out of bounds (the sanitizer build checks that).
TEST(InflateInterop, DamagedStreamsDecodeAlikeWithAnyWindows) {
    if (!system_gzip_available()) GTEST_SKIP() << "no gzip tool installed";
    const Bytes original = generate(DataKind::text, 60000, 21);
    const auto gz = run_system_gzip("-n -c -6", original);
    ASSERT_TRUE(gz);
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = *gz;
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < flips; ++i) damaged[10 + rng() % (damaged.size() - 10)] ^= 1u << (rng() % 8);
        DecodeOptions whole;
        whole.format = MORL_FORMAT_GZIP;
        whole.windows = whole_windows();
        whole.output_room = original.size() + 1000;
        DecodeOptions pieces = whole;
        pieces.windows = random_windows(static_cast<uint32_t>(trial));
        const DecodeResult a = decode_stream(damaged, whole), b = decode_stream(damaged, pieces);
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_EQ(a.code, b.code) << a.message << " / " << b.message;
        EXPECT_EQ(a.message, b.message);
        EXPECT_TRUE(a.output == b.output);
    }
}

}  // namespace
