// The compressed-file operations: the write/seek/read/push-back sequence,
// mode texts, member headers with every optional field, plain files,
// several members, positions, and each error the handle reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "gzfile/gzfile_mode.h"
#include "morl.h"
#include "support/bit_stream_builder.h"
#include "support/test_data.h"
#include "format/wrapper.h"

namespace {

using morl_test::Bytes;
using morl_test::DataKind;
using morl_test::generate;
using morl_test::read_file;
using morl_test::TempDir;
using morl_test::write_file;

// Writes `data` through gzwrite in one piece; the file is finished.
void write_gz(const std::filesystem::path& path, const Bytes& data, const char* mode = "wb") {
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is
    // recorded and the caller goes on with whatever file is there. ASSERT also needs a function
    // returning void, which is why nothing is returned.
    GzFile* file = gzopen(path.c_str(), mode);
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    // For empty data no write call is made, so release alone has to produce a complete member that
    // holds no bytes. The member test relies on that for its empty file.
    if (!data.empty()) {
        ASSERT_EQ(gzwrite(file, data.data(), static_cast<unsigned>(data.size())), int(data.size()));
    }
    // Release can still have data to compress and write, so its result is part of whether the file
    // was written.
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
}

// Reads a whole file through gzread in pieces of `chunk` bytes. On an error,
// `code` gets gzlasterror's code; the bytes read before it are returned.
Bytes read_gz(const std::filesystem::path& path, std::size_t chunk = 10000, int* code = nullptr) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; the null
    // check on the handle then ends the helper by hand.
    GzFile* file = gzopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << std::strerror(errno);
    if (!file) return {};
    Bytes out;
    Bytes piece(chunk);
    // Set before the loop, so a read that reaches the end without an error leaves success and not
    // the caller's starting value.
    if (code) *code = MORL_SUCCESS;
    for (;;) {
        const int got = gzread(file, piece.data(), static_cast<unsigned>(chunk));
        // A negative count has to be told apart from zero, which is the normal end. The code is
        // fetched here because the handle must not be used after its release.
        if (got < 0) {
            if (code) gzlasterror(file, code);
            break;
        }
        if (got == 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + got);
    }
    gzrelease(file);
    return out;
}

// The first argument is taken by value, so the caller's bytes stay as they are and the grown copy
// is returned. Calls can therefore be nested.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------- sequence

// Four kinds of writes and a forward seek build "hello, hello!" and a zero;
// reading it back whole, moving back, and reading a byte, pushing it back and
// reading the rest as a line give the parts back.
TEST(GzFileSequence, WriteSeekReadPushBackLine) {
    TempDir dir;
    const std::string path = (dir / "foo.gz").string();
    // Thirteen characters and the terminating zero make 14 bytes. The zero matches the one the
    // forward seek leaves in the file, so the comparison below can cover all 14.
    static const char sample[] = "hello, hello!";

    GzFile* out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The positions add up: 1 byte, then 4, then 8 for ", hello!", which makes 13. Seeking one
    // further from the current position gives 14 and leaves a zero byte in the gap.
    EXPECT_EQ(gzputbyte(out, 'h'), 'h');
    EXPECT_EQ(gzputs(out, "ello"), 4);
    EXPECT_EQ(gzprintf(out, ", %s!", "hello"), 8);
    EXPECT_EQ(gzseek(out, 1L, 1), 14);
    EXPECT_EQ(gztell(out), 14);
    ASSERT_EQ(gzrelease(out), MORL_SUCCESS);

    GzFile* in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Bytes room(40000, 0);
    // Known wrong bytes go where the result belongs, so a read that reports 14 but stores nothing
    // fails the comparison.
    std::memcpy(room.data(), "garbage", 8);
    // Far more is asked for than the file holds. The short count shows that the read met the end,
    // which is what makes the end test after it true.
    ASSERT_EQ(gzread(in, room.data(), static_cast<unsigned>(room.size())), 14);
    EXPECT_EQ(std::memcmp(room.data(), sample, 14), 0);
    EXPECT_TRUE(gzeof(in));

    // 14 - 8 = 6 is the index of the space after the comma. Moving back must also clear the end
    // state.
    EXPECT_EQ(gzseek(in, -8L, 1), 6);
    EXPECT_EQ(gztell(in), 6);
    EXPECT_FALSE(gzeof(in));
    EXPECT_EQ(gzgetc(in), ' ');
    // Reading the space moved the position to 7, and pushing it back returns it to 6, so the line
    // read next starts with the space again.
    EXPECT_EQ(gzungetc(' ', in), ' ');
    EXPECT_EQ(gztell(in), 6);
    // There is no newline in the data, so the line runs to the end of the file. It takes the 7
    // visible characters and the stored zero as well: 6 + 8 = 14, although the string comparison
    // stops at the zero.
    char* line = gzgets(in, reinterpret_cast<char*>(room.data()), static_cast<int>(room.size()));
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, " hello!");
    EXPECT_EQ(gztell(in), 14);
    EXPECT_EQ(gzgets(in, line, 100), nullptr) << "nothing is left to read";
    // Reaching the end makes gzgets return null but is not an error, so the handle must still
    // report success.
    int code = 1;
    gzlasterror(in, &code);
    EXPECT_EQ(code, MORL_SUCCESS);
    EXPECT_EQ(gzrelease(in), MORL_SUCCESS);
}

// ------------------------------------------------------------------- modes

TEST(GzFileMode, ParsesDirectionLevelStrategyAndCreateOnly) {
    using morl::gz::Direction;
    // What a mode text should parse to. A level of -1 means the text had no digit, and a strategy
    // of 0 means it had no strategy letter.
    struct Case {
        const char* text;
        Direction direction;
        bool append, exclusive;
        int level, strategy;
    };
    // The rows also fix how characters combine. The direction need not come first, as "b3w" shows,
    // and a later digit replaces an earlier one, so "w19" gives level 9 and not 1 or 19.
    const Case cases[] = {
        {"r", Direction::read, false, false, -1, 0},
        {"rb", Direction::read, false, false, -1, 0},
        {"wb", Direction::write, false, false, -1, 0},
        {"wb9", Direction::write, false, false, 9, 0},
        {"w1h", Direction::write, false, false, 1, MORL_STRATEGY_LITERALS_ONLY},
        {"wb6f", Direction::write, false, false, 6, MORL_STRATEGY_FILTERED},
        {"wR", Direction::write, false, false, -1, MORL_STRATEGY_RUN_LENGTH},
        {"w0F", Direction::write, false, false, 0, MORL_STRATEGY_FIXED_CODES},
        {"ab", Direction::write, true, false, -1, 0},
        {"wxb", Direction::write, false, true, -1, 0},
        {"b3w", Direction::write, false, false, 3, 0},
        {"w19", Direction::write, false, false, 9, 0},
    };
    for (const Case& c : cases) {
        morl::gz::Mode mode;
        // An ASSERT, so that the fields are not compared after a parse that failed. The text is
        // added to each message because the rows share one loop.
        ASSERT_TRUE(morl::gz::parse_mode(c.text, &mode)) << c.text;
        EXPECT_EQ(mode.direction, c.direction) << c.text;
        EXPECT_EQ(mode.append, c.append) << c.text;
        EXPECT_EQ(mode.exclusive, c.exclusive) << c.text;
        EXPECT_EQ(mode.level, c.level) << c.text;
        EXPECT_EQ(mode.strategy, c.strategy) << c.text;
    }
}

TEST(GzFileMode, BadModesGiveNullAndInvalidArgument) {
    TempDir dir;
    const std::string path = (dir / "f.gz").string();
    // The first three texts have no direction and the next two have two. The rest hold a plus
    // sign, create-only together with reading, an unknown letter or a space.
    for (const char* text : {"", "b", "9", "rw", "wa", "r+", "w+", "rx", "wz", "rt", "w 9"}) {
        morl::gz::Mode mode;
        EXPECT_FALSE(morl::gz::parse_mode(text, &mode)) << text;
        // Cleared before each call, since otherwise EINVAL left by the call before would satisfy
        // the check.
        errno = 0;
        EXPECT_EQ(gzopen(path.c_str(), text), nullptr) << text;
        EXPECT_EQ(errno, EINVAL) << text;
        errno = 0;
        // Descriptor 0 is normally open, so it is the mode text that has to cause the refusal.
        EXPECT_EQ(gzfdopen(0, text), nullptr) << text;
        EXPECT_EQ(errno, EINVAL) << text;
    }
    errno = 0;
    EXPECT_EQ(gzopen(path.c_str(), nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(gzopen(nullptr, "rb"), nullptr);
    // Some of the refused texts contain a w, so a handle that opened the path before it had judged
    // the whole text would leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path)) << "a bad mode must not create the file";
}

TEST(GzFileMode, CreateOnlyRefusesAnExistingFileAndAppendAddsAMember) {
    TempDir dir;
    const auto path = dir / "f.gz";
    const Bytes first = generate(DataKind::text, 3000, 1), second = generate(DataKind::runs, 5000, 2);
    write_gz(path, first, "wxb");
    errno = 0;
    // The refusal must also leave the contents alone: the final comparison still expects the first
    // data at the front of the file.
    EXPECT_EQ(gzopen(path.c_str(), "wxb"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    // Appending leaves the existing member as it is and puts a second one behind it. The two were
    // written at different levels, and reading joins their data.
    write_gz(path, second, "ab9");
    EXPECT_EQ(read_gz(path), concat(first, second));
}

// ---------------------------------------------------------- member headers

// A member written by the handle, its header replaced by one with every
// optional field, reads back the same.
TEST(GzFileRead, AcceptsMembersWithEveryOptionalField) {
    TempDir dir;
    const Bytes data = generate(DataKind::text, 50000, 4);
    write_gz(dir / "plain.gz", data);
    const Bytes member = read_file(dir / "plain.gz");
    // A gzip member has a fixed header of 10 bytes and a trailer of 8, so more than 18 means there
    // is a compressed body between them.
    ASSERT_GT(member.size(), 18u);
    // Byte 3 holds the flags. Only when it is zero is the header exactly 10 bytes long, which the
    // cut at offset 10 below depends on.
    ASSERT_EQ(member[3], 0) << "expected a header without optional fields";
    Bytes rich = morl_test::gzip_header(morl_test::kGzipAllFlags, {'x', 'y', 0, 0}, "data.txt", "made for a test");
    // Only the header is exchanged. The CRC-32 and length in the trailer cover the uncompressed
    // data, so they stay right for the new member.
    rich.insert(rich.end(), member.begin() + 10, member.end());
    // The member is stored twice, so the long header is met at the start of the file and again
    // after a trailer. With pieces of 777 bytes, 64 pieces cover 49728 bytes and the first member
    // ends 272 bytes into the next piece.
    write_file(dir / "rich.gz", concat(rich, rich));
    EXPECT_EQ(read_gz(dir / "rich.gz", 777), concat(data, data));
}

// ----------------------------------------------------- plain files, members

TEST(GzFileRead, PassesPlainFilesThroughUnchanged) {
    TempDir dir;
    // A gzip file starts with 1f 8b. These cases are empty, stop after the first of the two bytes,
    // or differ at the first or second byte, so they have to come back as they are.
    const Bytes cases[] = {
        {},
        {0x1f},
        {'a', 'b'},
        {0x1f, 0x8c, 0x08, 0},
        generate(DataKind::random, 300000, 5),
    };
    for (const Bytes& data : cases) {
        write_file(dir / "plain", data);
        // Single bytes, a middle size, and a piece larger than the largest case, so that one call
        // can ask for more than the file has.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
            int code = 0;
            EXPECT_EQ(read_gz(dir / "plain", chunk, &code), data) << data.size() << " bytes, chunk " << chunk;
            EXPECT_EQ(code, MORL_SUCCESS);
        }
    }
}

TEST(GzFileRead, ReadsMembersOneAfterAnotherAndIgnoresTrailingPadding) {
    TempDir dir;
    const Bytes a = generate(DataKind::text, 70000, 6), b = generate(DataKind::random, 1000, 7);
    write_gz(dir / "a.gz", a, "wb1");
    write_gz(dir / "b.gz", b, "wb9");
    write_gz(dir / "empty.gz", {});
    const Bytes ma = read_file(dir / "a.gz"), mb = read_file(dir / "b.gz"), me = read_file(dir / "empty.gz");
    // The empty member sits between the other two, so a member that yields no data must not be
    // taken for the end of the file. The 512 zeros at the end must give neither data nor an error.
    write_file(dir / "all.gz", concat(concat(concat(ma, me), mb), Bytes(512, 0)));
    EXPECT_EQ(read_gz(dir / "all.gz", 3333), concat(a, b));
    EXPECT_TRUE(read_gz(dir / "empty.gz").empty());
}

// gzflush with FINISH ends a member; later writes start another.
TEST(GzFileWrite, FlushModesKeepTheDataAndFinishStartsANewMember) {
    TempDir dir;
    const auto path = dir / "f.gz";
    const Bytes data = generate(DataKind::text, 200000, 8);
    GzFile* file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::size_t offset = 0;
    // Five rounds of 40000 bytes use up the 200000 exactly. The fourth round ends the first
    // member, and the fifth write starts a second one that its own FINISH ends.
    const int flushes[] = {MORL_FLUSH_NONE, MORL_FLUSH_SYNC, MORL_FLUSH_FULL, MORL_FLUSH_FINISH, MORL_FLUSH_FINISH};
    for (int flush : flushes) {
        ASSERT_EQ(gzwrite(file, data.data() + offset, 40000), 40000);
        offset += 40000;
        EXPECT_EQ(gzflush(file, flush), MORL_SUCCESS) << flush;
    }
    EXPECT_EQ(gzflush(file, MORL_FLUSH_FINISH), MORL_SUCCESS) << "a second FINISH adds nothing";
    // Refused flush values are reported by the return value only; the release below still succeeds
    // and the data is complete.
    EXPECT_EQ(gzflush(file, 1), MORL_STREAM_ERROR);
    EXPECT_EQ(gzflush(file, 5), MORL_STREAM_ERROR);
    // The position counts uncompressed bytes across both members, not bytes in the file.
    EXPECT_EQ(gztell(file), 200000);
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
    EXPECT_EQ(read_gz(path), data);
}

// A byte at a time through every writer, and back through every reader.
TEST(GzFileWrite, SmallWritesAndReadsOfEveryKindAgree) {
    TempDir dir;
    const auto path = dir / "f.gz";
    const Bytes data = generate(DataKind::text, 150000, 9);
    GzFile* file = gzopen(path.c_str(), "wb6");
    ASSERT_NE(file, nullptr);
    std::size_t i = 0;
    for (int round = 0; i < data.size(); ++round) {
        // Lengths run from 1 to 97 and start over, cut short at the end of the data. As 97 is not
        // a multiple of 3, each writer meets every length in time and not just a fixed third of
        // them.
        const std::size_t n = std::min<std::size_t>(1 + round % 97, data.size() - i);
        if (round % 3 == 0) {
            for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(gzputbyte(file, data[i + k]), data[i + k]);
        } else if (round % 3 == 1) {
            ASSERT_EQ(gzwrite(file, data.data() + i, static_cast<unsigned>(n)), int(n));
        } else {
            // The precision limits the output because the data has no terminator at that point.
            // The format would also stop at a zero byte, so the count matches only for text
            // without zeros.
            ASSERT_EQ(gzprintf(file, "%.*s", int(n), reinterpret_cast<const char*>(data.data() + i)), int(n));
        }
        i += n;
    }
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);

    GzFile* in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Bytes back;
    char line[64];
    // The three readers take turns on one handle, so each has to go on exactly where the one
    // before stopped. Whichever meets the end first leaves the loop.
    for (int round = 0;; ++round) {
        if (round % 3 == 0) {
            const int c = gzgetc(in);
            if (c < 0) break;
            back.push_back(static_cast<unsigned char>(c));
        } else if (round % 3 == 1) {
            // The size goes from 1 to 64 and so never exceeds the array. In round 64 it is 1,
            // which leaves room for the terminator only; that gives an empty string and not null,
            // so the loop continues.
            if (!gzgets(in, line, 1 + round % 64)) break;
            back.insert(back.end(), line, line + std::strlen(line));
        } else {
            unsigned char piece[300];
            const int got = gzread(in, piece, 1 + round % 300);
            ASSERT_GE(got, 0);
            if (got == 0) break;
            back.insert(back.end(), piece, piece + got);
        }
    }
    EXPECT_TRUE(gzeof(in));
    EXPECT_EQ(gzrelease(in), MORL_SUCCESS);
    EXPECT_EQ(back, data);
}

// Bytes written one at a time stay in the handle until a flush: no system
// call each.
TEST(GzFileWrite, SmallWritesAreBufferedUntilAFlush) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    GzFile* file = gzfdopen(ends[1], "wb");
    ASSERT_NE(file, nullptr);
    // FIONREAD tells how many bytes wait in the pipe without taking them out, which shows what the
    // handle has really written. Starting at -1 keeps a failed call from looking like an empty
    // pipe.
    auto waiting = [&] {
        int bytes = -1;
        EXPECT_EQ(::ioctl(ends[0], FIONREAD, &bytes), 0);
        return bytes;
    };
    // The values repeat from 0 to 6, so a returned 0 is a written zero byte and not a failure.
    // Nobody reads the pipe during the test, so the output has to fit in its buffer or the flush
    // would block.
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(gzputbyte(file, i % 7), i % 7);
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(gzflush(file, MORL_FLUSH_SYNC), MORL_SUCCESS);
    // The plain gzip header alone takes 10 bytes, so more than that shows that compressed data
    // came out too.
    EXPECT_GT(waiting(), 10);
    EXPECT_EQ(gzrelease(file), MORL_SUCCESS);
    ::close(ends[0]);
}

// Random runs of every write operation, forward seeks and flushes, with
// sizes on both sides of the handle's buffer, against a model of the data.
TEST(GzFileWrite, RandomMixesOfWritesSeeksAndFlushesReadBackAsWritten) {
    TempDir dir;
    const auto path = dir / "mix.gz";
    const Bytes source = generate(DataKind::text, 300000, 15);
    const char* const modes[] = {"wb", "wb1", "wb9", "wb0", "wb6h", "wb6R", "wb4F", "wb9f"};
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        // mt19937 gives the same sequence for the same seed everywhere, so the seed and mode in
        // the failure message are enough to repeat a run.
        std::mt19937 rng(seed);
        // There are eight modes and sixteen seeds, so each mode is used twice: seed 1 takes "wb1",
        // and seeds 8 and 16 take "wb".
        const char* mode = modes[seed % std::size(modes)];
        GzFile* file = gzopen(path.c_str(), mode);
        ASSERT_NE(file, nullptr);
        Bytes model;
        for (int op = 0; op < 120; ++op) {
            // About a third of the sizes go up to 139999 and the others stay below 300. Zero is
            // possible, so empty writes and seeks that do not move are covered as well.
            const std::size_t size = rng() % 3 == 0 ? rng() % 140000 : rng() % 300;
            // The source has 300000 bytes and size is at most 139999, so the divisor is never zero
            // and from + size stays inside the source.
            const std::size_t from = rng() % (source.size() - size);
            const auto* text = reinterpret_cast<const char*>(source.data() + from);
            switch (rng() % 6) {
                case 0:
                    ASSERT_EQ(gzwrite(file, source.data() + from, static_cast<unsigned>(size)), int(size));
                    model.insert(model.end(), source.begin() + from, source.begin() + from + size);
                    break;
                case 1:
                    ASSERT_EQ(gzputbyte(file, source[from]), source[from]);
                    model.push_back(source[from]);
                    break;
                case 2:
                    ASSERT_EQ(gzprintf(file, "%.*s", int(size), text), int(size));
                    model.insert(model.end(), source.begin() + from, source.begin() + from + size);
                    break;
                case 3:
                    // A forward seek while writing stands for that many zero bytes, so the model
                    // grows by zeros and the new position equals its new length.
                    ASSERT_EQ(gzseek(file, long(size), 1), long(model.size() + size));
                    model.resize(model.size() + size, 0);
                    break;
                case 4: {
                    const int flushes[] = {MORL_FLUSH_NONE, MORL_FLUSH_SYNC, MORL_FLUSH_FULL, MORL_FLUSH_FINISH};
                    // FINISH may come anywhere, also twice in a row or before any data, so the
                    // file can end up with several members that must read back as one.
                    ASSERT_EQ(gzflush(file, flushes[rng() % 4]), MORL_SUCCESS);
                    break;
                }
                default: {
                    const std::string line(text, text + std::min<std::size_t>(size, 80));
                    // gzputs stops at the first zero byte, so such a piece would not match the
                    // model. The break leaves the switch only, and the position check below still
                    // runs.
                    if (line.find('\0') != std::string::npos) break;
                    ASSERT_EQ(gzputs(file, line.c_str()), int(line.size()));
                    model.insert(model.end(), line.begin(), line.end());
                }
            }
            // Checked after every operation, so a wrong count shows up at the step that caused it
            // and not first in the final comparison.
            ASSERT_EQ(gztell(file), long(model.size()));
        }
        ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
        // The piece size, 1 to 100000, comes from the same generator and so repeats with the seed.
        EXPECT_TRUE(read_gz(path, 1 + rng() % 100000) == model) << "seed " << seed << " mode " << mode;
    }
}

TEST(GzFileWrite, PrintfOutputLongerThanAnyBufferIsWrittenWhole) {
    TempDir dir;
    const auto path = dir / "f.gz";
    const std::string text(300000, 'q');
    GzFile* file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(gzprintf(file, "<%s>", text.c_str()), int(text.size() + 2));
    // The width is passed as an argument: 99998 spaces and the two digits of 42 make 100000 bytes.
    EXPECT_EQ(gzprintf(file, "%*d", 100000, 42), 100000);
    EXPECT_EQ(gzprintf(file, "%s", ""), 0);
    // The length has to come from the count of formatted characters, since measuring the text up
    // to its first zero would give 0 here.
    EXPECT_EQ(gzprintf(file, "%c", 0), 1) << "a zero byte is output too";
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
    std::string expected = "<" + text + ">" + std::string(99998, ' ') + "42" + std::string(1, '\0');
    const Bytes back = read_gz(path);
    EXPECT_EQ(std::string(back.begin(), back.end()), expected);
}

// ---------------------------------------------------------------- positions

TEST(GzFilePosition, WritingMovesForwardOnlyAndRejectsBadSeeks) {
    TempDir dir;
    const auto path = dir / "f.gz";
    GzFile* file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(gzrewind(file), 0) << "nothing written yet";
    EXPECT_EQ(gzputs(file, "ab"), 2);
    // The two letters fill offsets 0 and 1, so this seek leaves 99998 zeros at offsets 2 to 99999.
    EXPECT_EQ(gzseek(file, 100000, 0), 100000);
    EXPECT_EQ(gzseek(file, 0, 1), 100000);
    // Each refusal has its own reason: one back from the current position, an absolute position
    // already passed, the unsupported origin 2, a negative position, and a sum beyond the range of
    // long.
    EXPECT_EQ(gzseek(file, -1, 1), -1);
    EXPECT_EQ(gzseek(file, 5, 0), -1);
    EXPECT_EQ(gzseek(file, 0, 2), -1);
    EXPECT_EQ(gzseek(file, -3, 0), -1);
    EXPECT_EQ(gzseek(file, LONG_MAX, 1), -1);
    // The same call succeeded at the start, when the position was 0. Now it would mean going back.
    EXPECT_EQ(gzrewind(file), -1);
    int code = 0;
    gzlasterror(file, &code);
    EXPECT_EQ(code, MORL_STREAM_ERROR);
    EXPECT_EQ(gzputbyte(file, 'z'), 'z') << "a refused seek does not stop the writer";
    EXPECT_EQ(gztell(file), 100001);
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
    // The refused seeks must leave no trace: the letters at 0 and 1, the zeros, and z at 100000
    // make 100001 bytes.
    Bytes expected(100001, 0);
    expected[0] = 'a', expected[1] = 'b', expected[100000] = 'z';
    EXPECT_EQ(read_gz(path), expected);
}

TEST(GzFilePosition, ReadingSkipsRereadsAndPushesBackAfterSeeks) {
    TempDir dir;
    const auto path = dir / "f.gz";
    const Bytes data = generate(DataKind::random, 1 << 20, 10);
    write_gz(path, data, "wb1");
    GzFile* file = gzopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // One seek and the position it must return. Steps run on one handle in order, so a relative
    // offset counts from where the step before ended.
    struct Step {
        long offset;
        int origin;
        long expected;
    };
    const Step steps[] = {
        {500000, 0, 500000},         // forward skip
        {-100, 1, 499900},           // back within what is buffered
        {900000, 0, 900000},         // forward again
        {10, 0, 10},                 // back past the buffer: decode again
        {0, 1, 10},                  // stay
        {5000000, 0, 1 << 20},       // past the end: stops at the end
        {(1 << 20) - 1, 0, (1 << 20) - 1},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(gzseek(file, s.offset, s.origin), s.expected) << s.offset;
        ASSERT_EQ(gztell(file), s.expected);
        // The step that stops at the end has no byte to read, so the push-back checks are left out
        // there.
        if (s.expected < long(data.size())) {
            const int c = gzgetc(file);
            ASSERT_EQ(c, data[s.expected]) << s.offset;
            // The changed value can never equal the byte in the file, so reading it next proves
            // that it came from the push-back and not from the data.
            EXPECT_EQ(gzungetc(c ^ 0x55, file), (c ^ 0x55));
            EXPECT_EQ(gztell(file), s.expected);
            EXPECT_EQ(gzgetc(file), c ^ 0x55) << "the pushed byte is read next";
            EXPECT_EQ(gzungetc(c, file), c);
            // This also restores the position for the next step: after 500000 the handle is at
            // 500000 again, so -100 leads to 499900.
            ASSERT_EQ(gzseek(file, 0, 1), s.expected) << "the seek forgets pushed bytes, keeps the position";
        }
    }
    unsigned char tail[4];
    // The last step ended one byte before the end, so four are asked for and one arrives.
    EXPECT_EQ(gzread(file, tail, 4), 1);
    EXPECT_EQ(tail[0], data.back());
    EXPECT_TRUE(gzeof(file));
    // A pushed byte is something left to read, so the end state must be cleared even though the
    // file itself is used up.
    EXPECT_EQ(gzungetc('x', file), 'x');
    EXPECT_FALSE(gzeof(file));
    EXPECT_EQ(gzseek(file, -1, 0), -1);
    EXPECT_EQ(gzseek(file, 0, 2), -1);
    // The refused seeks before do no harm, and rewinding drops the pushed x: the next byte is the
    // first of the data.
    EXPECT_EQ(gzrewind(file), 0);
    EXPECT_EQ(gzgetc(file), data[0]);
    EXPECT_EQ(gzrelease(file), MORL_SUCCESS);
}

TEST(GzFilePosition, PushBackHasRoomForSeveralBytesButNotBeforeTheStart) {
    TempDir dir;
    write_gz(dir / "f.gz", {'a', 'b', 'c', 'd'});
    GzFile* file = gzopen((dir / "f.gz").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // At position 0 a push-back would make the position negative.
    EXPECT_EQ(gzungetc('z', file), -1) << "nothing read yet";
    EXPECT_EQ(gzseek(file, 4, 0), 4);
    // The byte pushed last is read first, so pushing d, c, b reads back as "bcd". The position
    // goes from 4 to 1.
    for (int c : {'d', 'c', 'b'}) EXPECT_EQ(gzungetc(c, file), c);
    // -1 is what the readers return for no byte, so it cannot be pushed back as one.
    EXPECT_EQ(gzungetc(-1, file), -1);
    char line[8];
    EXPECT_STREQ(gzgets(file, line, sizeof line), "bcd");
    EXPECT_EQ(gzrelease(file), MORL_SUCCESS);
}

// A descriptor that cannot seek reads forward (skips included) but cannot
// go back; the refusal leaves the handle reading.
TEST(GzFilePosition, APipeReadsForwardOnly) {
    TempDir dir;
    const Bytes data = generate(DataKind::runs, 1 << 20, 14);
    write_gz(dir / "f.gz", data);
    const Bytes member = read_file(dir / "f.gz");
    // The test writes the whole member before anyone reads. If it did not fit, the write would
    // block forever.
    ASSERT_LT(member.size(), 60000u) << "must fit in the pipe's buffer";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The write end is closed straight after this, since a pipe reports its end only when no
    // writer is left.
    ASSERT_EQ(::write(ends[1], member.data(), member.size()), ssize_t(member.size()));
    ::close(ends[1]);
    GzFile* file = gzfdopen(ends[0], "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(gzseek(file, 100, 0), 100);
    EXPECT_EQ(gzgetc(file), data[100]);
    EXPECT_EQ(gzseek(file, 600000, 0), 600000) << "forward: skipped";
    // Going back this far needs the compressed data again from the start, and a pipe cannot give
    // it a second time.
    EXPECT_EQ(gzseek(file, 1, 0), -1) << "back past the buffer: refused";
    EXPECT_EQ(gzrewind(file), -1);
    int code = 0;
    gzlasterror(file, &code);
    EXPECT_EQ(code, MORL_FILE_ERROR);
    EXPECT_EQ(gzgetc(file), data[600000]) << "still reading where it was";
    Bytes rest(data.size());
    // The reads and skips so far have used 600001 of the 1048576 bytes, so 447975 are left,
    // although the buffer has room for all.
    EXPECT_EQ(gzread(file, rest.data(), static_cast<unsigned>(rest.size())), int(data.size() - 600001));
    EXPECT_EQ(gzrelease(file), MORL_SUCCESS);
}

// ------------------------------------------------------------------ errors

TEST(GzFileErrors, OpeningMissingDirectoriesAndDirectoriesFails) {
    TempDir dir;
    // The parent directory is missing, so even the modes that create a file have to fail.
    const std::string missing = (dir / "no such dir" / "f.gz").string();
    for (const char* mode : {"rb", "wb", "ab"}) {
        errno = 0;
        EXPECT_EQ(gzopen(missing.c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, ENOENT) << mode;
        errno = 0;
        // POSIX lets a directory be opened for reading, so for "rb" the EISDIR has to come from a
        // check beyond the plain open.
        EXPECT_EQ(gzopen(dir.path().c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EISDIR) << mode;
    }
    errno = 0;
    EXPECT_EQ(gzfdopen(-1, "rb"), nullptr);
    EXPECT_EQ(errno, EBADF);
}

TEST(GzFileErrors, WrongDirectionIsRefusedWithAStreamError) {
    TempDir dir;
    const auto path = dir / "f.gz";
    write_gz(path, {'a', 'b'});
    GzFile* in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(gzwrite(in, "x", 1), -1);
    EXPECT_EQ(gzputbyte(in, 'x'), -1);
    EXPECT_EQ(gzputs(in, "x"), -1);
    EXPECT_EQ(gzprintf(in, "%d", 1), -1);
    // Flush reports the error code itself, while the writers above return -1 and leave the code to
    // gzlasterror.
    EXPECT_EQ(gzflush(in, MORL_FLUSH_SYNC), MORL_STREAM_ERROR);
    int code = 0;
    EXPECT_STRNE(gzlasterror(in, &code), "");
    EXPECT_EQ(code, MORL_STREAM_ERROR);
    EXPECT_EQ(gzgetc(in), 'a') << "the handle still reads";
    EXPECT_EQ(gzrelease(in), MORL_SUCCESS);

    GzFile* out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    char buffer[4];
    EXPECT_EQ(gzread(out, buffer, 4), -1);
    EXPECT_EQ(gzgetc(out), -1);
    EXPECT_EQ(gzungetc('a', out), -1);
    EXPECT_EQ(gzgets(out, buffer, 4), nullptr);
    EXPECT_EQ(gzeof(out), 0);
    gzlasterror(out, &code);
    EXPECT_EQ(code, MORL_STREAM_ERROR);
    EXPECT_EQ(gzrelease(out), MORL_SUCCESS);

    // A null handle gives the usual failure values, so callers can pass on a failed open and still
    // get an error.
    EXPECT_EQ(gzrelease(nullptr), MORL_STREAM_ERROR);
    EXPECT_EQ(gzread(nullptr, buffer, 4), -1);
    EXPECT_EQ(gzlasterror(nullptr, &code) != nullptr, true);
    EXPECT_EQ(code, MORL_STREAM_ERROR);
}

// Every cut of a member is reported as a truncated file, never as a short
// success; every flipped byte as bad data or truncation.
TEST(GzFileErrors, TruncatedAndDamagedFilesAreReported) {
    TempDir dir;
    const auto path = dir / "f.gz";
    // Level 0 stores the data and level 6 compresses it, so the damage meets both kinds of block.
    for (const char* mode : {"wb0", "wb6"}) {
        const Bytes data = generate(DataKind::text, 100000, 11);
        write_gz(path, data, mode);
        const Bytes member = read_file(path);
        const std::size_t n = member.size();
        // The cuts fall after the two magic bytes, inside the 10-byte header, right behind it, in
        // the body, before the trailer, inside the CRC-32, and one byte before the end. A cut
        // after one byte is left out, because that reads as a plain file.
        for (std::size_t cut : {std::size_t{2}, std::size_t{5}, std::size_t{10}, n / 2, n - 8, n - 5, n - 1}) {
            write_file(dir / "cut.gz", Bytes(member.begin(), member.begin() + cut));
            int code = 0;
            read_gz(dir / "cut.gz", 4096, &code);
            EXPECT_EQ(code, MORL_BUFFER_ERROR) << mode << " cut at " << cut << " of " << n;
        }
        // A flipped byte and the codes accepted for it. In the middle of the body there are two,
        // since a changed bit may make the data invalid or make it run on past the end.
        struct Flip {
            std::size_t at;
            std::vector<int> codes;
        };
        const Flip flips[] = {
            {n - 8, {MORL_DATA_ERROR}},  // CRC-32
            {n - 2, {MORL_DATA_ERROR}},  // length
            {n / 2, {MORL_DATA_ERROR, MORL_BUFFER_ERROR}},
            {2, {MORL_DATA_ERROR}},      // method
        };
        for (const Flip& f : flips) {
            Bytes damaged = member;
            // This flips one bit, so the byte always changes. The method byte 8, for deflate,
            // becomes 0x18, for example.
            damaged[f.at] ^= 0x10;
            write_file(dir / "bad.gz", damaged);
            int code = 0;
            read_gz(dir / "bad.gz", 4096, &code);
            EXPECT_NE(std::find(f.codes.begin(), f.codes.end(), code), f.codes.end())
                << mode << " flip at " << f.at << " of " << n << " gave " << code;
        }
    }
    // With stored blocks a flipped data byte can only show in the CRC-32.
    write_gz(path, generate(DataKind::random, 1000, 12), "wb0");
    Bytes member = read_file(path);
    member[500] ^= 1;
    write_file(path, member);
    GzFile* file = gzopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Larger than the 1000 bytes of data, so a single call gets as far as the trailer. It must
    // then return -1 and not a count of unchecked bytes.
    unsigned char room[2000];
    EXPECT_EQ(gzread(file, room, sizeof room), -1);
    int code = 0;
    EXPECT_NE(std::string(gzlasterror(file, &code)).find("CRC"), std::string::npos);
    EXPECT_EQ(code, MORL_DATA_ERROR);
    EXPECT_EQ(gzread(file, room, sizeof room), -1) << "the error stays";
    EXPECT_EQ(gzgetc(file), -1);
    // For a reader, release succeeds even after bad data; the error was reported by the reads.
    EXPECT_EQ(gzrelease(file), MORL_SUCCESS);
}

TEST(GzFileErrors, AFullDiskIsReportedByFlushAndRelease) {
    // On Linux every write to this device fails with ENOSPC, which gives a full disk without
    // filling one. Where it is missing the test is skipped, not failed.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const Bytes data = generate(DataKind::random, 200000, 13);
    {
        GzFile* file = gzopen("/dev/full", "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(gzputs(file, "hello"), 5) << "buffered: no write yet";
        EXPECT_EQ(gzflush(file, MORL_FLUSH_SYNC), MORL_FILE_ERROR);
        int code = 0;
        // The message has to carry the system's own text for the cause, not just a general file
        // error.
        EXPECT_NE(std::string(gzlasterror(file, &code)).find(std::strerror(ENOSPC)), std::string::npos);
        EXPECT_EQ(code, MORL_FILE_ERROR);
        EXPECT_EQ(gzputs(file, "more"), -1) << "the writer stops at the first failure";
        EXPECT_EQ(gzputbyte(file, 'm'), -1);
        // The earlier failure is reported again, so a caller that checks only the release still
        // learns that data was lost.
        EXPECT_EQ(gzrelease(file), MORL_FILE_ERROR);
    }
    {
        const int descriptor = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(descriptor, 0);
        GzFile* file = gzfdopen(descriptor, "wb1");
        ASSERT_NE(file, nullptr);
        const int written = gzwrite(file, data.data(), static_cast<unsigned>(data.size()));
        // Whether this call already meets the failure depends on how much output is still held
        // back, so both results are accepted. The release must report it in either case.
        EXPECT_TRUE(written == -1 || written == int(data.size()));
        EXPECT_EQ(gzrelease(file), MORL_FILE_ERROR);
    }
    {
        GzFile* file = gzopen("/dev/full", "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(gzrelease(file), MORL_FILE_ERROR) << "even an empty member must reach the disk";
    }
}

TEST(GzFileErrors, OversizedArgumentsAreRefused) {
    TempDir dir;
    write_gz(dir / "f.gz", {'a'});
    GzFile* file = gzopen((dir / "f.gz").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char byte;
    // The largest unsigned value cannot be returned as an int count, so it has to be refused
    // before a single byte is stored in the one-byte buffer.
    EXPECT_EQ(gzread(file, &byte, 0u - 1u), -1);
    EXPECT_EQ(gzread(file, nullptr, 1), -1);
    char line[2];
    // With size 0 not even the terminator fits, so the result is null. With size 1 the call
    // succeeds with an empty string and uses up no data.
    EXPECT_EQ(gzgets(file, line, 0), nullptr);
    EXPECT_STREQ(gzgets(file, line, 1), "") << "room for the zero only";
    EXPECT_EQ(gzread(file, &byte, 1), 1) << "refused calls leave the data alone";
    EXPECT_EQ(gzrelease(file), MORL_SUCCESS);
}

}  // namespace
