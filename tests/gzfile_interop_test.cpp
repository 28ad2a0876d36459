// The file layer against the system gzip tool: files we write open with
// `gzip -dc`, and files gzip writes (several levels, a stored name, members
// one after another) read back through every read operation.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "morl.h"
#include "support/system_gzip.h"
#include "support/test_data.h"

namespace {

using morl_test::Bytes;
using morl_test::DataKind;
using morl_test::generate;
using morl_test::read_file;
using morl_test::TempDir;
using morl_test::write_file;

// Generated data everywhere; the corpus too, whole in the release pass and as
// slices under the sanitizers.
std::vector<std::pair<std::string, Bytes>> inputs() {
    // The "empty" entry sends no gzwrite call at all in write_in_pieces, so it checks that opening
    // and releasing alone leaves a file gzip accepts and decodes to zero bytes.
    std::vector<std::pair<std::string, Bytes>> list = {
        {"text", generate(DataKind::text, 300000, 21)},
        {"random", generate(DataKind::random, 100000, 22)},
        {"runs", generate(DataKind::runs, 200000, 23)},
        {"empty", {}},
    };
    const auto files = morl_test::corpus_files();
    const std::size_t slice = 256 * 1024;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Under the sanitizers only files 0, 3, 6 and so on are kept, and each of those is cut to
        // its first 262144 bytes.
        if (morl_test::sanitizer_build() && i % 3 != 0) continue;
        Bytes data = read_file(files[i]);
        if (morl_test::sanitizer_build() && data.size() > slice) data.resize(slice);
        list.emplace_back(files[i].filename().string(), std::move(data));
    }
    return list;
}

// Writes `data` through gzwrite in pieces of random sizes, small (buffered)
// and large (straight to the encoder).
bool write_in_pieces(const std::filesystem::path& path, const Bytes& data, const std::string& mode,
                     uint32_t seed) {
    GzFile* file = gzopen(path.c_str(), mode.c_str());
    if (!file) return false;
    std::mt19937 rng(seed);
    std::size_t offset = 0;
    bool ok = true;
    while (ok && offset < data.size()) {
        // About half the pieces are 1 to 300 bytes and the rest 1 to 200000. The added 1 rules out
        // an empty piece, which would leave the offset where it was, and the minimum below trims
        // the last piece to what remains.
        const std::size_t piece = rng() % 2 ? 1 + rng() % 300 : 1 + rng() % 200000;
        const std::size_t n = std::min(piece, data.size() - offset);
        // A short or failed write clears ok, which ends the loop, so the offset moved past
        // unwritten bytes is not used again.
        ok = gzwrite(file, data.data() + offset, static_cast<unsigned>(n)) == int(n);
        offset += n;
    }
    // The release stands first in the condition so that the handle is closed even when a write has
    // failed; with ok in front, short-circuiting would skip it.
    return gzrelease(file) == MORL_SUCCESS && ok;
}

// Reads a whole file with a random mix of gzread (sizes from 1 byte to 1 MiB),
// gzgetc and gzgets. Fails the test on an error.
Bytes read_in_random_pieces(const std::filesystem::path& path, uint32_t seed) {
    GzFile* file = gzopen(path.c_str(), "rb");
    // The ASSERT macros need a function returning void, so the failure is recorded here and the
    // null handle is handled separately.
    EXPECT_NE(file, nullptr) << std::strerror(errno);
    if (!file) return {};
    std::mt19937 rng(seed);
    Bytes out, piece;
    for (;;) {
        // Of the eight values, 0 picks gzgetc, 1 picks gzgets, 2 to 5 a gzread of up to 5000
        // bytes, and 6 and 7 one of up to 1 MiB.
        const unsigned kind = rng() % 8;
        if (kind == 0) {
            const int c = gzgetc(file);
            if (c < 0) break;
            out.push_back(static_cast<unsigned char>(c));
        } else if (kind == 1) {
            char line[200];
            const long before = gztell(file);
            // The size passed is 2 to 199, within the 200-byte buffer, and leaves room for at
            // least one byte besides the terminator, so every successful call can move forward.
            if (!gzgets(file, line, 2 + static_cast<int>(rng() % 198))) break;
            // A line may hold zero bytes of the data: take as many bytes as
            // the position moved.
            const long length = gztell(file) - before;
            // The range is tested before line[length] is read, so a wrong length is not used as an
            // index in this check.
            EXPECT_TRUE(length > 0 && length < 200 && line[length] == '\0') << length;
            out.insert(out.end(), line, line + length);
        } else {
            const std::size_t room = kind < 6 ? 1 + rng() % 5000 : 1 + rng() % (1 << 20);
            piece.resize(room);
            const int got = gzread(file, piece.data(), static_cast<unsigned>(room));
            EXPECT_GE(got, 0) << gzlasterror(file, nullptr);
            if (got <= 0) break;
            out.insert(out.end(), piece.begin(), piece.begin() + got);
        }
    }
    // The loop ends the same way at the end of the data and on an error, so the recorded code and
    // gzeof tell the two apart here.
    int code = 0;
    gzlasterror(file, &code);
    EXPECT_EQ(code, MORL_SUCCESS) << gzlasterror(file, nullptr);
    EXPECT_TRUE(gzeof(file));
    gzrelease(file);
    return out;
}

class GzFileInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests below can call
        // gzip without checking for it again.
        if (!morl_test::system_gzip_available()) GTEST_SKIP() << "no gzip command on PATH";
    }
    TempDir dir_;
};

TEST_F(GzFileInterop, FilesWeWriteAreReadByGzip) {
    for (const auto& [name, data] : inputs()) {
        for (const char* mode : {"wb1", "wb6", "wb9"}) {
            const auto path = dir_ / "out.gz";
            // The fixed seed gives the same piece boundaries for all three modes of an input, so a
            // failure in just one of them points to the mode.
            ASSERT_TRUE(write_in_pieces(path, data, mode, 31)) << name << " " << mode;
            const auto back = morl_test::run_system_gzip("-dc", read_file(path));
            ASSERT_TRUE(back.has_value()) << name << " " << mode << ": gzip refused the file";
            EXPECT_TRUE(*back == data) << name << " " << mode << ": gzip read other bytes";
        }
    }
}

TEST_F(GzFileInterop, EveryLevelAndStrategyAndSeveralMembersAreReadByGzip) {
    const Bytes data = generate(DataKind::small_deltas, 150000, 24);
    for (const char* mode : {"wb0", "wb2", "wb4", "wb6f", "wb6h", "wb6R", "wb6F", "wb9h"}) {
        const auto path = dir_ / "out.gz";
        ASSERT_TRUE(write_in_pieces(path, data, mode, 32)) << mode;
        const auto back = morl_test::run_system_gzip("-dc", read_file(path));
        ASSERT_TRUE(back.has_value()) << mode;
        EXPECT_TRUE(*back == data) << mode;
    }
    // Members ended by gzflush, and one more added with "a".
    const auto path = dir_ / "members.gz";
    // Three members of 50000 bytes each cover the 150000 bytes: the finishing flush closes the
    // first, the next write starts the second, and reopening with "ab" adds the third. gzip joins
    // the members' output, so the result must equal the whole of data.
    GzFile* file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, data.data(), 50000), 50000);
    ASSERT_EQ(gzflush(file, MORL_FLUSH_FINISH), MORL_SUCCESS);
    ASSERT_EQ(gzwrite(file, data.data() + 50000, 50000), 50000);
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
    file = gzopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, data.data() + 100000, 50000), 50000);
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
    const auto back = morl_test::run_system_gzip("-dc", read_file(path));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == data);
}

TEST_F(GzFileInterop, FilesGzipWritesReadBackInRandomPieces) {
    // Raised before each read, so every input and level gets its own mix of calls, the first with
    // seed 41, and the same mix on each run.
    uint32_t seed = 40;
    for (const auto& [name, data] : inputs()) {
        for (const char* level : {"-1", "-6", "-9"}) {
            // With -n gzip leaves the name and time out of the header; the test below covers a
            // header with a stored name.
            const auto packed = morl_test::run_system_gzip(std::string("-c -n ") + level, data);
            ASSERT_TRUE(packed.has_value()) << name;
            const auto path = dir_ / "in.gz";
            write_file(path, *packed);
            EXPECT_TRUE(read_in_random_pieces(path, ++seed) == data) << name << " " << level;
        }
    }
}

TEST_F(GzFileInterop, StoredNamesAndMembersOneAfterAnother) {
    const Bytes a = generate(DataKind::text, 120000, 25), b = generate(DataKind::random, 70000, 26);
    const auto named = dir_ / "named.txt";
    write_file(named, a);
    // gzip replaces named.txt with named.txt.gz, which is why the packed bytes are read from that
    // path. The quotes keep a directory name with spaces in one argument.
    const std::string command = "gzip -N -6 '" + named.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes with_name = read_file(dir_ / "named.txt.gz");
    // A gzip header has 10 fixed bytes, so this also makes the read of the flag byte at index 3
    // valid. Bit 0x08 there says a file name follows the fixed part.
    ASSERT_GT(with_name.size(), 10u);
    ASSERT_NE(with_name[3] & 0x08, 0) << "gzip stored no name";
    EXPECT_TRUE(read_in_random_pieces(dir_ / "named.txt.gz", 50) == a);

    const auto second = morl_test::run_system_gzip("-c -9", b);
    ASSERT_TRUE(second.has_value());
    // The reader has to go on from the end of the first member into the header of the second and
    // return 120000 bytes of a followed by 70000 of b as one run.
    Bytes both = with_name;
    both.insert(both.end(), second->begin(), second->end());
    write_file(dir_ / "both.gz", both);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_TRUE(read_in_random_pieces(dir_ / "both.gz", 51) == expected);
}

}  // namespace
