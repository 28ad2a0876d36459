// The compressed bytes depend on the data, the settings and where the
// caller flushes, never on how the input is cut into calls or how much
// output room each call has: whole buffers, one-byte windows, random small
// and large windows and the one-call operation all give the same stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "morl.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

struct Flush {
    std::size_t at;  // input offset the flush follows
    int mode;
};

// How each call's input and output room are chosen: `max_window` 0 gives
// each call everything up to the next flush and ample room; `all_input`
// gives each call all input up to the next flush whatever its room (the
// first call reads it in place, and leaves the rest of it to the next calls
// when the room runs out).
struct Cuts {
    const char* name;
    uint32_t max_window;
    uint32_t seed;
    bool all_input = false;
};

struct Settings {
    int level, strategy, window_bits;
};

// Compresses `data` in calls cut as `cuts` says, with `flushes` (in rising
// order) made after exactly those input offsets. Empty on failure.
Bytes compress_cut(const Bytes& data, const Settings& settings, const std::vector<Flush>& flushes, const Cuts& cuts) {
    StreamRecord r{};
    if (deflateInitFormat(&r, settings.level, MORL_FORMAT_RAW, settings.window_bits, settings.strategy, MORL_VERSION,
                          sizeof r) != MORL_SUCCESS)
        return {};
    std::mt19937 rng(cuts.seed);
    const std::size_t ample = deflateBound(&r, static_cast<uint32_t>(data.size())) + 64 * (flushes.size() + 1);
    auto window = [&](std::size_t most) -> std::size_t {
        return cuts.max_window ? std::min<std::size_t>(most, 1 + rng() % cuts.max_window) : most;
    };
    Bytes out(ample);
    std::size_t taken = 0;
    // Feeds input up to `until` and calls with `mode` once it is all in,
    // until the call has nothing more to write.
    auto feed = [&](std::size_t until, int mode) {
        for (;;) {
            const std::size_t give = cuts.all_input ? until - taken : window(until - taken);
            r.in_ptr = data.data() + taken;
            r.in_avail = static_cast<uint32_t>(give);
            r.out_ptr = out.data() + r.out_total;
            r.out_avail = static_cast<uint32_t>(window(out.size() - r.out_total));
            const bool last = taken + give == until;
            const int rc = deflate(&r, last ? mode : MORL_FLUSH_NONE);
            taken += give - r.in_avail;
            if (rc == MORL_STREAM_END) return true;
            if (rc != MORL_SUCCESS && rc != MORL_BUFFER_ERROR) return false;
            // A flush is done once all input is in and room was left over.
            if (taken == until && last && r.out_avail > 0 && mode != MORL_FLUSH_FINISH) return true;
        }
    };
    bool ok = true;
    for (const Flush& f : flushes) ok = ok && feed(f.at, f.mode);
    ok = ok && feed(data.size(), MORL_FLUSH_FINISH);
    out.resize(r.out_total);
    deflateEnd(&r);
    return ok ? out : Bytes{};
}

Bytes generated_mix(std::size_t scale) {
    Bytes data = generate(DataKind::text, 60 * scale, 31);
    for (const auto& [kind, size] : {std::pair{DataKind::small_deltas, 20 * scale}, std::pair{DataKind::runs, 15 * scale},
                                     std::pair{DataKind::random, 5 * scale}, std::pair{DataKind::text, 20 * scale}}) {
        const Bytes part = generate(kind, size, 32);
        data.insert(data.end(), part.begin(), part.end());
    }
    return data;
}

void expect_same_stream_for_every_cut(const Bytes& data, const Settings& settings,
                                      const std::vector<Flush>& flushes, const std::string& what) {
    static const Cuts kCuts[] = {{"whole", 0, 0},
                                 {"one-byte", 1, 0},
                                 {"small", 97, 5},
                                 {"large", 70000, 6},
                                 {"all input, small room", 997, 7, true}};
    const Bytes reference = compress_cut(data, settings, flushes, kCuts[0]);
    ASSERT_FALSE(reference.empty()) << what;
    for (const Cuts& cuts : kCuts) {
        if (cuts.max_window == 1 && data.size() > 300000) continue;  // a call a byte: generated data only
        EXPECT_EQ(compress_cut(data, settings, flushes, cuts), reference) << what << ", " << cuts.name << " windows";
    }
    if (flushes.empty() && settings.strategy == MORL_STRATEGY_DEFAULT && settings.window_bits == 15) {
        // The one-call operation writes the wrapped format around the same data.
        Bytes packed(compressBound(static_cast<uint32_t>(data.size())));
        uint32_t packed_len = static_cast<uint32_t>(packed.size());
        ASSERT_EQ(compressLevel(packed.data(), &packed_len, data.data(), static_cast<uint32_t>(data.size()),
                                settings.level),
                  MORL_SUCCESS);
        ASSERT_GE(packed_len, 6u);
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), packed.begin() + 2, packed.begin() + packed_len - 4))
            << what << ", one call";
    }
}

TEST(DeflateSchedule, SameStreamHoweverTheInputArrives) {
    const Bytes data = generated_mix(1000);
    const std::vector<Flush> none;
    const std::vector<Flush> some = {{data.size() / 3, MORL_FLUSH_SYNC}, {data.size() / 2 + 1, MORL_FLUSH_FULL},
                                     {data.size() / 2 + 1, MORL_FLUSH_SYNC}};
    for (int level = 0; level <= 9; ++level)
        for (int strategy = MORL_STRATEGY_DEFAULT; strategy <= MORL_STRATEGY_FIXED_CODES; ++strategy)
            for (const auto& [bits, flushes] : {std::pair{15, &none}, std::pair{15, &some}, std::pair{9, &some}})
                expect_same_stream_for_every_cut(data, {level, strategy, bits}, *flushes,
                                                 "level " + std::to_string(level) + " strategy " +
                                                     std::to_string(strategy) + " window bits " +
                                                     std::to_string(bits) + (flushes->empty() ? "" : " with flushes"));
}

TEST(DeflateSchedule, SameStreamForCorpusSlices) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "MORL_CORPUS not set: no corpus";
    for (const auto& file : files) {
        Bytes slice = read_file(file);
        slice.resize(std::min<std::size_t>(slice.size(), 1 << 20));
        for (int level = 1; level <= 9; ++level)
            expect_same_stream_for_every_cut(slice, {level, MORL_STRATEGY_DEFAULT, 15}, {},
                                             file.filename().string() + " level " + std::to_string(level));
        expect_same_stream_for_every_cut(slice, {6, MORL_STRATEGY_FILTERED, 15}, {},
                                         file.filename().string() + " filtered");
        if (sanitizer_build()) break;  // one file under the sanitizers
    }
}

// A retune before any data leaves nothing of the level before it: the raw
// stream equals one started at the new level (its first block stops where
// the new parser stops, with or without checks of its statistics).
TEST(DeflateSchedule, RetuneBeforeDataLeavesNoTraceOfTheOldLevel) {
    const Bytes data = generated_mix(400);
    auto raw = [&](int first_level, int level) {
        StreamRecord r{};
        EXPECT_EQ(deflateInitFormat(&r, first_level, MORL_FORMAT_RAW, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION,
                                    sizeof r),
                  MORL_SUCCESS);
        if (first_level != level) {
            EXPECT_EQ(deflateRetune(&r, level, MORL_STRATEGY_DEFAULT), MORL_SUCCESS);
        }
        Bytes out(compressBound(static_cast<uint32_t>(data.size())));
        r.in_ptr = data.data();
        r.in_avail = static_cast<uint32_t>(data.size());
        r.out_ptr = out.data();
        r.out_avail = static_cast<uint32_t>(out.size());
        EXPECT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
        out.resize(r.out_total);
        deflateEnd(&r);
        return out;
    };
    for (int first : {1, 6, 9})
        for (int level = 1; level <= 9; ++level)
            EXPECT_EQ(raw(first, level), raw(level, level)) << "level " << first << " retuned to " << level;
}

}  // namespace
}  // namespace morl_test
