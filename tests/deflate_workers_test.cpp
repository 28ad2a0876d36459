// Chunked compression on worker threads (deflateSetWorkers, gzsetworkers):
// round trips at every level and format, the same bytes for every worker
// count and window schedule, flushes, dictionaries, retuning, Reset and End
// with workers busy, and the calls refused. Built into the thread-sanitizer
// suite too, so every stream here also runs with its races checked; most
// use small chunks (through the library's internal switch) so that small
// data makes many chunks. Every suite that runs worker threads has
// "Workers" in its name: the i686 emulator run leaves them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encode/chunked_deflate.h"
#include "morl.h"
#include "support/counting_allocator.h"
#include "support/deflate_driver.h"
#include "support/stream_runs.h"
#include "support/system_gzip.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

constexpr uint32_t kSmallChunk = 16 * 1024;

// Text, runs and noise, so that chunks differ in how they compress.
const Bytes& mixed_data() {
    static const Bytes data = [] {
        Bytes out;
        const DataKind kinds[] = {DataKind::text, DataKind::runs, DataKind::random, DataKind::small_deltas,
                                  DataKind::text};
        uint32_t seed = 1;
        for (DataKind kind : kinds) {
            const Bytes part = generate(kind, 40000 + 7919 * seed, seed);
            out.insert(out.end(), part.begin(), part.end());
            ++seed;
        }
        return out;
    }();
    return data;
}

Bytes decode_all(const Bytes& stream, int format, const Bytes* dictionary = nullptr) {
    DecodeRun run;
    run.format = format;
    run.dictionary = dictionary;
    Bytes out;
    EXPECT_EQ(run_decoder(stream, run, out), MORL_SUCCESS);
    return out;
}

EncodeSettings chunked(int format, int level, int workers) {
    EncodeSettings s;
    s.format = format;
    s.level = level;
    s.workers = workers;
    s.chunk_size = kSmallChunk;
    return s;
}

void set_windows(StreamRecord& r, const unsigned char* in, std::size_t in_size, unsigned char* out,
                 std::size_t out_size) {
    r.in_ptr = in;
    r.in_avail = static_cast<uint32_t>(in_size);
    r.out_ptr = out;
    r.out_avail = static_cast<uint32_t>(out_size);
}

Bytes encoded(const Bytes& data, const EncodeSettings& settings, const Schedule& schedule = {}) {
    const EncodeResult r = encode(data, settings, schedule);
    EXPECT_TRUE(r.ok) << r.error;
    return r.out;
}

TEST(DeflateWorkers, RoundTripsAtEveryLevelAndFormat) {
    const Bytes& plain = mixed_data();
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP}) {
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE("format " + std::to_string(format) + " level " + std::to_string(level));
            const Bytes packed = encoded(plain, chunked(format, level, 3));
            EXPECT_EQ(decode_all(packed, format), plain);
            if (format == MORL_FORMAT_GZIP && system_gzip_available()) {
                const auto back = run_system_gzip("-dc", packed);
                ASSERT_TRUE(back.has_value());
                EXPECT_EQ(*back, plain);
            }
        }
    }
}

TEST(DeflateWorkers, SmallWindowsKeepTheirDistances) {
    // Each chunk's history is cut to the window the stream declares.
    const Bytes& plain = mixed_data();
    for (int level : {0, 6, 9}) {
        EncodeSettings s = chunked(MORL_FORMAT_RAW, level, 2);
        s.window_bits = 9;
        DecodeRun run;
        run.format = MORL_FORMAT_RAW;
        run.window_bits = 9;
        Bytes back;
        EXPECT_EQ(run_decoder(encoded(plain, s), run, back), MORL_SUCCESS) << "level " << level;
        EXPECT_EQ(back, plain) << "level " << level;
    }
}

TEST(DeflateWorkers, SameBytesForEveryWorkerCountAndWindowSchedule) {
    const Bytes& plain = mixed_data();
    const Bytes small(plain.begin(), plain.begin() + 20000);
    struct Case {
        const char* name;
        const Bytes* data;
        Schedule schedule;
        int workers;
    };
    // Against one worker and one call: each count, and windows from one
    // byte to many chunks.
    const Case cases[] = {
        {"one call", &plain, {}, 3},
        {"random windows", &plain, {11, 9000, false, false}, 2},
        {"other random windows", &plain, {12, 300, false, false}, 8},
        {"one-byte windows", &small, {13, 1, false, false}, 3},
    };
    // Level 9 on less data: it is slow under the thread sanitizer.
    const Bytes medium(plain.begin(), plain.begin() + 5 * kSmallChunk + 100);
    for (int level : {1, 6, 9}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level) + ", " +
                         std::to_string(c.workers) + " workers");
            const Bytes& data = level == 9 && c.data == &plain ? medium : *c.data;
            const Bytes reference = encoded(data, chunked(MORL_FORMAT_GZIP, level, 1));
            EXPECT_EQ(encoded(data, chunked(MORL_FORMAT_GZIP, level, c.workers), c.schedule), reference);
        }
    }
}

TEST(DeflateWorkers, ChunkedStreamsOnSeveralThreadsAtOnce) {
    // Each engine is its stream's own: nothing is shared between them.
    const Bytes& plain = mixed_data();
    const Bytes reference = encoded(plain, chunked(MORL_FORMAT_WRAPPED, 4, 1));
    std::vector<Bytes> results(4);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&, i] {
            results[i] = encode(plain, chunked(MORL_FORMAT_WRAPPED, 4, 2), {static_cast<uint32_t>(50 + i), 7000}).out;
        });
    for (std::thread& t : callers) t.join();
    for (const Bytes& r : results) EXPECT_EQ(r, reference);
}

TEST(DeflateWorkers, LibraryChunkSizeGivesTheSameBytesForEveryCount) {
    // The public switch, with the library's own chunk size: several chunks
    // in flight at once.
    Bytes plain;
    while (plain.size() < 3 * morl::encoder::kChunkSize / 2) plain.insert(plain.end(), mixed_data().begin(), mixed_data().end());
    EncodeSettings settings;
    settings.format = MORL_FORMAT_WRAPPED;
    settings.level = 1;
    Bytes reference;
    for (int workers : {1, 2, 5}) {
        settings.workers = workers;
        const Bytes packed = encoded(plain, settings, {21, 70000, false, false});
        if (reference.empty()) {
            reference = packed;
            EXPECT_EQ(decode_all(packed, settings.format), plain);
        }
        EXPECT_EQ(packed, reference) << workers << " workers";
    }
}

// Random windows, with SYNC and FULL flushes and retunes at random points
// between calls. Each happens once all input handed over is taken, and a
// flush is repeated until it completes, as a caller does: how much a call
// takes depends on the chunk buffers free, so only such points are the same
// data positions for every worker count.
Bytes encode_with_events(const Bytes& plain, int format, int workers, uint32_t seed) {
    StreamRecord r{};
    EXPECT_EQ(deflateInitFormat(&r, 6, format, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    EXPECT_EQ(morl::encoder::set_workers(&r, workers, kSmallChunk), MORL_SUCCESS);
    // `plan` draws the pieces and events, the same for every count; `rng`
    // draws the windows, as many as each stream needs.
    std::mt19937 plan(seed), rng(seed + 1);
    Bytes out, room(6000);
    auto call = [&](int flush, std::size_t in_room) {
        r.in_avail = static_cast<uint32_t>(in_room);
        r.out_ptr = room.data();
        r.out_avail = 1 + rng() % static_cast<uint32_t>(room.size());
        const int rc = deflate(&r, flush);
        out.insert(out.end(), room.data(), r.out_ptr);
        return rc;
    };
    r.in_ptr = plain.data();
    while (r.in_total < plain.size()) {
        const std::size_t end = std::min<std::size_t>(r.in_total + 1 + plan() % 9000, plain.size());
        while (r.in_total < end) {
            const int rc = call(MORL_FLUSH_NONE, std::min<std::size_t>(1 + rng() % 3000, end - r.in_total));
            EXPECT_TRUE(rc == MORL_SUCCESS || rc == MORL_BUFFER_ERROR) << rc;
        }
        const uint32_t pick = plan() % 16;
        if (pick < 2) {
            const int flush = pick == 0 ? MORL_FLUSH_SYNC : MORL_FLUSH_FULL;
            while (call(flush, 0) == MORL_SUCCESS && r.out_avail == 0) {
            }
        } else if (pick == 2) {
            EXPECT_EQ(deflateRetune(&r, static_cast<int>(plan() % 10), static_cast<int>(plan() % 5)), MORL_SUCCESS);
        }
    }
    int rc;
    while ((rc = call(MORL_FLUSH_FINISH, 0)) == MORL_SUCCESS) {
    }
    EXPECT_EQ(rc, MORL_STREAM_END);
    deflateEnd(&r);
    return out;
}

TEST(DeflateWorkers, FlushesAndRetunesGiveTheSameBytesForEveryCount) {
    const Bytes& plain = mixed_data();
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_GZIP}) {
        const Bytes reference = encode_with_events(plain, format, 1, 31);
        EXPECT_EQ(decode_all(reference, format), plain);
        for (int workers : {2, 3, 8}) EXPECT_EQ(encode_with_events(plain, format, workers, 31), reference);
    }
}

// Feeds `plain` in one call per piece, each ended by `flush`; the output
// of each call is kept apart.
std::vector<Bytes> encode_pieces(const std::vector<Bytes>& pieces, const EncodeSettings& s, int flush) {
    StreamRecord r{};
    EXPECT_EQ(deflateInitFormat(&r, s.level, s.format, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    EXPECT_EQ(morl::encoder::set_workers(&r, s.workers, s.chunk_size), MORL_SUCCESS);
    std::vector<Bytes> outputs;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        Bytes out(deflateBound(&r, static_cast<uint32_t>(pieces[i].size())) + 64);
        set_windows(r, pieces[i].data(), pieces[i].size(), out.data(), out.size());
        // A flush with nothing taken since the last has nothing to do.
        const int expected = last ? MORL_STREAM_END : pieces[i].empty() ? MORL_BUFFER_ERROR : MORL_SUCCESS;
        EXPECT_EQ(deflate(&r, last ? MORL_FLUSH_FINISH : flush), expected);
        EXPECT_EQ(r.in_avail, 0u);
        out.resize(out.size() - r.out_avail);
        outputs.push_back(out);
    }
    EXPECT_EQ(deflateEnd(&r), MORL_SUCCESS);
    return outputs;
}

TEST(DeflateWorkers, SyncFlushHandsOutEverythingTaken) {
    const Bytes& plain = mixed_data();
    // Cut points inside a chunk, on a chunk boundary (chunks start again
    // at each flush) and right after a flush (an empty piece).
    const std::size_t cuts[] = {5000, 5000 + 2 * kSmallChunk, 5000 + 2 * kSmallChunk, 100000};
    std::vector<Bytes> pieces;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        pieces.emplace_back(plain.begin() + at, plain.begin() + cut);
        at = cut;
    }
    pieces.emplace_back(plain.begin() + at, plain.end());
    const std::vector<Bytes> out = encode_pieces(pieces, chunked(MORL_FORMAT_RAW, 6, 4), MORL_FLUSH_SYNC);
    // A decoder fed the output so far has all the input so far.
    StreamRecord d{};
    ASSERT_EQ(inflateInitFormat(&d, MORL_FORMAT_RAW, 15, MORL_VERSION, sizeof d), MORL_SUCCESS);
    Bytes back(plain.size());
    d.out_ptr = back.data();
    d.out_avail = static_cast<uint32_t>(back.size());
    std::size_t expected = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        expected += pieces[i].size();
        d.in_ptr = out[i].data();
        d.in_avail = static_cast<uint32_t>(out[i].size());
        const int rc = inflate(&d, MORL_FLUSH_SYNC);
        EXPECT_TRUE(rc == MORL_SUCCESS || rc == MORL_STREAM_END || rc == MORL_BUFFER_ERROR) << rc;
        EXPECT_EQ(d.out_total, expected) << "after piece " << i;
        if (pieces[i].empty()) {
            EXPECT_TRUE(out[i].empty());
        } else if (i + 1 < out.size()) {
            // Every flush ends with the sync point.
            ASSERT_GE(out[i].size(), 4u);
            EXPECT_EQ(std::memcmp(out[i].data() + out[i].size() - 4, "\0\0\xff\xff", 4), 0);
        }
    }
    inflateEnd(&d);
    EXPECT_EQ(back, plain);
}

TEST(DeflateWorkers, FullFlushLetsDecodingStartThere) {
    const Bytes& plain = mixed_data();
    const std::size_t cut = 70001;
    const std::vector<Bytes> pieces = {Bytes(plain.begin(), plain.begin() + cut), Bytes(plain.begin() + cut, plain.end())};
    const std::vector<Bytes> out = encode_pieces(pieces, chunked(MORL_FORMAT_RAW, 9, 3), MORL_FLUSH_FULL);
    // The second part decodes alone: nothing in it reaches back past the flush.
    Bytes tail;
    DecodeRun run;
    run.format = MORL_FORMAT_RAW;
    ASSERT_EQ(run_decoder(out[1], run, tail), MORL_SUCCESS);
    EXPECT_EQ(tail, pieces[1]);
}

TEST(DeflateWorkers, PresetDictionaryIsTheFirstChunksHistory) {
    const Bytes& plain = mixed_data();
    const Bytes dictionary(plain.begin() + 1000, plain.begin() + 20000);
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW}) {
        SCOPED_TRACE(format);
        EncodeSettings s = chunked(format, 6, 1);
        s.dictionary = dictionary;
        const Bytes reference = encoded(plain, s);
        EXPECT_EQ(decode_all(reference, format, &dictionary), plain);
        s.workers = 8;
        EXPECT_EQ(encoded(plain, s, {41, 3000, false, false}), reference);
        // The dictionary shortens the first chunk.
        EXPECT_LT(reference.size(), encoded(plain, chunked(format, 6, 1)).size());
        // Set before the workers, through the public calls.
        EncodeRun run;
        run.format = format;
        run.dictionary = &dictionary;
        run.workers = 2;
        Bytes packed;
        ASSERT_EQ(run_encoder(plain, run, packed), MORL_SUCCESS);
        EXPECT_EQ(decode_all(packed, format, &dictionary), plain);
    }
}

TEST(DeflateWorkers, RetuneAppliesFromTheNextChunk) {
    const Bytes& plain = mixed_data();
    for (int workers : {1, 4}) {
        EncodeRun run;
        run.format = MORL_FORMAT_GZIP;
        run.level = 1;
        run.retune_midway = true;  // to level 9, filtered
        run.workers = workers;
        run.in_chunk = 7000;
        Bytes packed;
        ASSERT_EQ(run_encoder(plain, run, packed), MORL_SUCCESS);
        EXPECT_EQ(decode_all(packed, MORL_FORMAT_GZIP), plain);
    }
    // Before the first call it also sets the header's level hint.
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, 1, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(deflateSetWorkers(&r, 2), MORL_SUCCESS);
    ASSERT_EQ(deflateRetune(&r, 9, 0), MORL_SUCCESS);
    unsigned char out[64];
    r.out_ptr = out;
    r.out_avail = sizeof out;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    EXPECT_EQ(out[1] >> 6, 3);
    deflateEnd(&r);
}

TEST(DeflateWorkers, ResetMidStreamStartsAFreshStream) {
    const Bytes& plain = mixed_data();
    const EncodeSettings s = chunked(MORL_FORMAT_WRAPPED, 9, 4);
    const Bytes reference = encoded(plain, s);
    StreamRecord r{};
    ASSERT_EQ(deflateInitFormat(&r, 9, MORL_FORMAT_WRAPPED, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(morl::encoder::set_workers(&r, 4, kSmallChunk), MORL_SUCCESS);
    Bytes out(deflateBound(&r, static_cast<uint32_t>(plain.size())));
    // Workers busy with several chunks, some output waiting for room.
    set_windows(r, plain.data(), plain.size() / 2, out.data(), 10);
    ASSERT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    ASSERT_EQ(deflateReset(&r), MORL_SUCCESS);
    EXPECT_EQ(r.in_total, 0u);
    set_windows(r, plain.data(), plain.size(), out.data(), out.size());
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    out.resize(r.out_total);
    EXPECT_EQ(out, reference);
    EXPECT_EQ(r.check_value, morlChecksum(1, plain.data(), plain.size()));
    EXPECT_EQ(deflateEnd(&r), MORL_SUCCESS);
}

TEST(DeflateWorkers, EndMidStreamStopsTheWorkersAndFreesEverything) {
    const Bytes& plain = mixed_data();
    for (uint32_t out_room : {0u, 1u, 100000u}) {
        CountingAllocator allocator;
        StreamRecord r{};
        allocator.attach(r);
        ASSERT_EQ(deflateInitFormat(&r, 9, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
        ASSERT_EQ(morl::encoder::set_workers(&r, 3, kSmallChunk), MORL_SUCCESS);
        Bytes out(out_room);
        // No room, no address.
        set_windows(r, plain.data(), plain.size(), out_room ? out.data() : nullptr, out_room);
        const int rc = deflate(&r, MORL_FLUSH_NONE);
        EXPECT_TRUE(rc == MORL_SUCCESS || rc == MORL_BUFFER_ERROR) << rc;
        EXPECT_GT(r.in_total, 0u);
        EXPECT_EQ(deflateEnd(&r), MORL_SUCCESS);
        EXPECT_EQ(allocator.live_blocks(), 0u) << "room " << out_room;
        EXPECT_EQ(allocator.bad_frees(), 0u);
    }
}

TEST(DeflateWorkers, BoundHoldsForChunkedStreams) {
    const Bytes noise = generate(DataKind::random, 150000, 5);
    for (int strategy : {MORL_STRATEGY_DEFAULT, MORL_STRATEGY_FIXED_CODES}) {
        EncodeSettings s = chunked(MORL_FORMAT_GZIP, 6, 2);
        s.strategy = strategy;
        // The one-call encode sizes its output by deflateBound.
        EXPECT_EQ(decode_all(encoded(noise, s), MORL_FORMAT_GZIP), noise);
    }
}

TEST(DeflateWorkers, CallsAtTheWrongTimeAreRefused) {
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, 6, MORL_VERSION, sizeof r), MORL_SUCCESS);
    EXPECT_EQ(deflateSetWorkers(&r, -1), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateSetWorkers(nullptr, 2), MORL_STREAM_ERROR);
    // Taken as the cap, 64 threads and their buffers: not under the
    // sanitizers, whose tests stay small.
    if (!sanitizer_build()) {
        EXPECT_EQ(deflateSetWorkers(&r, 1000000), MORL_SUCCESS);
    }
    EXPECT_EQ(deflateSetWorkers(&r, 2), MORL_SUCCESS);        // replaces
    unsigned char in[10] = {1, 2, 3}, out[100];
    set_windows(r, in, sizeof in, out, sizeof out);
    ASSERT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    EXPECT_EQ(deflateSetWorkers(&r, 4), MORL_STREAM_ERROR);
    EXPECT_STREQ(r.message, "workers are set before the first deflate call");
    // A finish under way (the room holds the header and a little more)
    // takes nothing but FINISH.
    r.out_ptr = out;
    r.out_avail = 8;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_SUCCESS);
    EXPECT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_STREAM_ERROR);
    EXPECT_STREQ(r.message, "only MORL_FLUSH_FINISH may follow a finish");
    r.out_avail = sizeof out - 8;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    EXPECT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_STREAM_ERROR);
    // After Reset the stream is fresh again, and 0 goes back to one stream.
    ASSERT_EQ(deflateReset(&r), MORL_SUCCESS);
    EXPECT_EQ(deflateSetWorkers(&r, 0), MORL_SUCCESS);
    EXPECT_EQ(deflateEnd(&r), MORL_SUCCESS);

    StreamRecord d{};
    ASSERT_EQ(inflateInit(&d, MORL_VERSION, sizeof d), MORL_SUCCESS);
    EXPECT_EQ(deflateSetWorkers(&d, 2), MORL_STREAM_ERROR);
    inflateEnd(&d);
}

TEST(DeflateWorkers, FinishWhileChunksAreInFlightWaitsForThemInOrder) {
    // FINISH with one byte of room a call: every call hands out a byte.
    const Bytes& plain = mixed_data();
    StreamRecord r{};
    ASSERT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(morl::encoder::set_workers(&r, 3, kSmallChunk), MORL_SUCCESS);
    r.in_ptr = plain.data();
    r.in_avail = static_cast<uint32_t>(plain.size());
    Bytes out;
    int rc;
    do {
        unsigned char byte;
        r.out_ptr = &byte;
        r.out_avail = 1;
        rc = deflate(&r, MORL_FLUSH_FINISH);
        ASSERT_TRUE(rc == MORL_SUCCESS || rc == MORL_STREAM_END) << rc;
        ASSERT_EQ(r.out_avail, 0u);
        out.push_back(byte);
    } while (rc != MORL_STREAM_END);
    EXPECT_EQ(r.check_value, morlCrc32(0, plain.data(), plain.size()));
    deflateEnd(&r);
    EXPECT_EQ(out, encoded(plain, chunked(MORL_FORMAT_GZIP, 6, 1)));
}

TEST(GzFileWorkers, LargeWritesRunInChunks) {
    TempDir dir;
    Bytes plain;
    while (plain.size() < morl::encoder::kChunkSize * 2 + 12345)
        plain.insert(plain.end(), mixed_data().begin(), mixed_data().end());
    std::vector<Bytes> files;
    for (int workers : {1, 4}) {
        const std::string path = (dir / (std::to_string(workers) + "workers.gz")).string();
        GzFile* f = gzopen(path.c_str(), "wb6");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(gzsetworkers(f, workers), MORL_SUCCESS);
        // Small writes through the handle's buffer, and large ones past it.
        std::size_t at = 0;
        for (std::size_t piece : {std::size_t{100}, std::size_t{300000}, std::size_t{7}}) {
            ASSERT_EQ(gzwrite(f, plain.data() + at, static_cast<unsigned>(piece)), static_cast<int>(piece));
            at += piece;
        }
        ASSERT_EQ(gzflush(f, MORL_FLUSH_SYNC), MORL_SUCCESS);
        EXPECT_EQ(gzsetworkers(f, 2), MORL_STREAM_ERROR);
        ASSERT_EQ(gzwrite(f, plain.data() + at, static_cast<unsigned>(plain.size() - at)),
                  static_cast<int>(plain.size() - at));
        ASSERT_EQ(gzrelease(f), MORL_SUCCESS);
        files.push_back(read_file(path));
        GzFile* in = gzopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(gzsetworkers(in, 2), MORL_STREAM_ERROR);
        Bytes back(plain.size() + 1);
        EXPECT_EQ(gzread(in, back.data(), static_cast<unsigned>(back.size())), static_cast<int>(plain.size()));
        gzrelease(in);
        back.resize(plain.size());
        EXPECT_EQ(back, plain);
    }
    EXPECT_EQ(files[0], files[1]);
    if (system_gzip_available()) {
        const auto back = run_system_gzip("-dc", files[0]);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
    }
    GzFile* written = gzopen((dir / "late.gz").string().c_str(), "wb");
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(gzputs(written, "x"), 1);
    EXPECT_EQ(gzsetworkers(written, 2), MORL_STREAM_ERROR);
    EXPECT_EQ(gzsetworkers(nullptr, 2), MORL_STREAM_ERROR);
    gzrelease(written);
}

}  // namespace
}  // namespace morl_test
