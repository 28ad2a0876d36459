// Concurrency: many independent streams, one-call operations, checksums and
// files on several threads at once, every result checked byte for byte.
// Built on its own under the thread sanitizer (preset tsan), where any
// shared mutable state the library forgot shows up as a reported race; the
// threads start together so that first-use initialisation (such as the
// choice of checksum routine) is raced too.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "morl.h"
#include "support/stream_runs.h"
#include "support/test_data.h"

using namespace morl_test;

namespace {

constexpr int thread_count = 8;

// What one thread does; returns a description of the first mismatch, or "".
std::string work(int id, const std::filesystem::path& dir, int rounds) {
    const DataKind kinds[] = {DataKind::text, DataKind::runs, DataKind::random, DataKind::small_deltas};
    for (int round = 0; round < rounds; ++round) {
        const uint32_t seed = static_cast<uint32_t>(id * 100 + round);
        const Bytes plain = generate(kinds[(id + round) % 4], 20000 + 3000 * id, seed);
        const std::string where = "thread " + std::to_string(id) + " round " + std::to_string(round);

        // Streams in every format, at a level and window of this thread's own.
        for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP}) {
            EncodeRun encoding;
            encoding.format = format;
            encoding.level = (id + round) % 10;
            encoding.window_bits = 9 + (id + format) % 7;
            encoding.strategy = (id + round) % 5;
            encoding.out_window = 1000 + 97 * id;
            encoding.in_chunk = 3000 + 11 * id;
            encoding.retune_midway = (round & 1) != 0;
            Bytes packed, back;
            if (run_encoder(plain, encoding, packed) != MORL_SUCCESS) return where + ": encoding failed";
            DecodeRun decoding;
            decoding.format = format == MORL_FORMAT_RAW ? format : MORL_FORMAT_AUTO;
            decoding.out_window = 500 + 31 * id;
            decoding.in_chunk = 700 + 13 * id;
            if (run_decoder(packed, decoding, back) != MORL_SUCCESS) return where + ": decoding failed";
            if (back != plain) return where + ": stream round trip changed the data, format " + std::to_string(format);
        }

        // One-call operations and checksums.
        uint32_t packed_size = compressBound(static_cast<uint32_t>(plain.size()));
        Bytes packed(packed_size);
        if (compressLevel(packed.data(), &packed_size, plain.data(), static_cast<uint32_t>(plain.size()), id % 10) !=
            MORL_SUCCESS)
            return where + ": compress failed";
        uint32_t plain_size = static_cast<uint32_t>(plain.size());
        Bytes back(plain_size);
        if (uncompress(back.data(), &plain_size, packed.data(), packed_size) != MORL_SUCCESS || back != plain)
            return where + ": one-call round trip failed";

        // A file of this thread's own, written and read back.
        const std::string path = (dir / ("thread" + std::to_string(id) + ".gz")).string();
        GzFile* out = gzopen(path.c_str(), "wb");
        if (!out) return where + ": gzopen for writing failed";
        const int written = gzwrite(out, plain.data(), static_cast<unsigned>(plain.size()));
        if (gzrelease(out) != MORL_SUCCESS || written != static_cast<int>(plain.size()))
            return where + ": writing the file failed";
        GzFile* in = gzopen(path.c_str(), "rb");
        if (!in) return where + ": gzopen for reading failed";
        Bytes read_back(plain.size() + 1);
        const int got = gzread(in, read_back.data(), static_cast<unsigned>(read_back.size()));
        gzrelease(in);
        read_back.resize(got > 0 ? static_cast<size_t>(got) : 0);
        if (read_back != plain) return where + ": the file read back differs";
    }
    return "";
}

}  // namespace

TEST(Concurrency, ChecksumsAgreeAcrossThreads) {
    // Declared first so that, in the suite's own binary, the threads race
    // the first use of the checksums (and the choice of routine it makes).
    const Bytes data = generate(DataKind::random, 1 << 16, 11);
    const size_t lengths[] = {0, 1, 15, 16, 63, 64, 1000, 65536};
    std::vector<std::vector<uint32_t>> values(thread_count);
    {
        std::latch start(thread_count);
        std::vector<std::jthread> threads;
        for (int id = 0; id < thread_count; ++id)
            threads.emplace_back([&, id] {
                start.arrive_and_wait();
                auto& mine = values[static_cast<size_t>(id)];
                for (size_t length : lengths) {
                    mine.push_back(morlCrc32(0, data.data(), length));
                    mine.push_back(morlChecksum(1, data.data(), length));
                }
            });
    }
    const unsigned char digits[] = "123456789";
    EXPECT_EQ(morlCrc32(0, digits, 9), 0xCBF43926u);
    for (int id = 1; id < thread_count; ++id) EXPECT_EQ(values[static_cast<size_t>(id)], values[0]) << "thread " << id;
    for (size_t i = 0; i < std::size(lengths); ++i) {
        EXPECT_EQ(values[0][2 * i], morlCrc32(0, data.data(), lengths[i]));
        EXPECT_EQ(values[0][2 * i + 1], morlChecksum(1, data.data(), lengths[i]));
    }
}

TEST(Concurrency, IndependentStreamsAndFilesOnManyThreads) {
    TempDir dir;
    const int rounds = 4;
    std::vector<std::string> failures(thread_count);
    {
        std::latch start(thread_count);
        std::vector<std::jthread> threads;
        for (int id = 0; id < thread_count; ++id)
            threads.emplace_back([&, id] {
                start.arrive_and_wait();
                failures[static_cast<size_t>(id)] = work(id, dir.path(), rounds);
            });
    }
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}
