// The file layer and the whole-buffer calls under allocation failure. They
// allocate with malloc, not through a caller's routines, so this suite is
// linked with malloc, calloc
// and realloc wrapped (-Wl,--wrap): calls from the statically linked library
// come here first, and an armed countdown refuses one chosen call. Each file
// operation sequence is run once to count the calls and then once per call
// with that one refused: the sequence must report a failure (a null handle
// or an error result), must not crash, and must give back what it took (the
// leak checker of the sanitizer build sees the rest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "decode/decode_buffer.h"
#include "morl.h"
#include "support/test_data.h"

extern "C" {
void* __real_malloc(size_t bytes);
void* __real_calloc(size_t count, size_t bytes);
void* __real_realloc(void* block, size_t bytes);
}

namespace {

// Plain counters: the suite runs on one thread and arms them only around
// the operations under test.
bool armed = false;
std::size_t calls = 0, fail_at = 0, refused = 0;

bool refuse_this_call() {
    if (!armed) return false;
    ++calls;
    if (calls != fail_at) return false;
    ++refused;
    return true;
}

}  // namespace

extern "C" {
void* __wrap_malloc(size_t bytes) { return refuse_this_call() ? nullptr : __real_malloc(bytes); }
void* __wrap_calloc(size_t count, size_t bytes) {
    return refuse_this_call() ? nullptr : __real_calloc(count, bytes);
}
void* __wrap_realloc(void* block, size_t bytes) {
    return refuse_this_call() ? nullptr : __real_realloc(block, bytes);
}
}

using namespace morl_test;

namespace {

const Bytes& sample() {
    static const Bytes data = generate(DataKind::text, 200000, 3);
    return data;
}

// Writes the sample through every kind of write; true when every call
// reported success.
bool write_file_sequence(const std::string& path) {
    GzFile* file = gzopen(path.c_str(), "wb");
    if (!file) return false;
    MorlMemberFields fields{};
    fields.os = 3;
    fields.name = "sample.txt";
    bool ok = gzsetmemberfields(file, &fields) == MORL_SUCCESS;
    ok &= gzputbyte(file, sample()[0]) == sample()[0];
    ok &= gzwrite(file, sample().data() + 1, 20000) == 20000;
    // A short text goes through the write buffer, a long one needs a block
    // of its own.
    ok &= gzprintf(file, "%.*s", 100, reinterpret_cast<const char*>(sample().data() + 20001)) == 100;
    ok &= gzprintf(file, "%.*s", 70000, reinterpret_cast<const char*>(sample().data() + 20101)) == 70000;
    ok &= gzwrite(file, sample().data() + 90101, static_cast<unsigned>(sample().size() - 90101)) ==
          static_cast<int>(sample().size() - 90101);
    ok &= gzrelease(file) == MORL_SUCCESS;
    return ok;
}

// Reads the file back with reads, a seek back, a pushed-back byte and a
// line; true when everything came back as written.
bool read_file_sequence(const std::string& path) {
    GzFile* file = gzopen(path.c_str(), "rb");
    if (!file) return false;
    char name[16];
    MorlMemberReport report{};
    report.name = name;
    report.name_room = sizeof name;
    bool ok = gzreadmemberfields(file, &report) == MORL_SUCCESS && std::string(name) == "sample.txt";
    Bytes back(sample().size() + 10);
    ok &= gzread(file, back.data(), static_cast<unsigned>(back.size())) == static_cast<int>(sample().size());
    ok &= std::equal(sample().begin(), sample().end(), back.begin());
    ok &= gzseek(file, 1000, SEEK_SET) == 1000;
    const int c = gzgetc(file);
    ok &= c == sample()[1000] && gzungetc(c, file) == c;
    char line[64];
    ok &= gzgets(file, line, sizeof line) != nullptr && line[0] == static_cast<char>(sample()[1000]);
    gzrelease(file);
    return ok;
}

// Runs `work` with the countdown armed to refuse allocation `n` (0: none);
// returns what it returned. `calls` and `refused` then count that run.
template <class Work>
auto run_refusing(std::size_t n, Work&& work) {
    calls = refused = 0;
    fail_at = n;
    armed = true;
    auto result = work();
    armed = false;
    return result;
}

void fail_each_call(const std::string& name, const std::function<bool()>& sequence) {
    SCOPED_TRACE(name);
    const bool whole = run_refusing(0, sequence);
    ASSERT_TRUE(whole) << "the sequence fails without any fault";
    const std::size_t total = calls;
    ASSERT_GT(total, 0u) << "the file layer never called malloc: this suite tests nothing";
    for (std::size_t n = 1; n <= total; ++n) {
        const bool ok = run_refusing(n, sequence);
        EXPECT_EQ(refused, 1u) << "call " << n << " of " << total << " never came";
        EXPECT_FALSE(ok) << "call " << n << " of " << total << " refused, yet every result was success";
    }
}

}  // namespace

TEST(FileAllocationFaults, WritingFailsCleanly) {
    TempDir dir;
    const std::string path = (dir / "written.gz").string();
    fail_each_call("write", [&] { return write_file_sequence(path); });
}

// Fields refused for want of memory leave the writer as it was: it writes
// on, with the header it had.
TEST(FileAllocationFaults, RefusedFieldsLeaveTheWriterWorking) {
    TempDir dir;
    const std::string path = (dir / "unnamed.gz").string();
    GzFile* file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    MorlMemberFields fields{};
    fields.os = 3;
    fields.name = "never.txt";
    EXPECT_EQ(run_refusing(1, [&] { return gzsetmemberfields(file, &fields); }), MORL_MEMORY_ERROR);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(gzwrite(file, sample().data(), 1000), 1000);
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
    file = gzopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    MorlMemberReport report{};
    ASSERT_EQ(gzreadmemberfields(file, &report), MORL_SUCCESS);
    EXPECT_EQ(report.complete, 1);
    EXPECT_EQ(report.has_name, 0);
    EXPECT_EQ(report.os, 255);
    Bytes back(1000);
    EXPECT_EQ(gzread(file, back.data(), 1000), 1000);
    gzrelease(file);
}

// Chunked compression refused for want of memory leaves the stream as it
// was (no thread started), so the handle writes on as a single stream.
TEST(FileAllocationFaults, RefusedChunkingLeavesTheWriterWorking) {
    TempDir dir;
    const std::string path = (dir / "single.gz").string();
    GzFile* file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(run_refusing(1, [&] { return gzsetworkers(file, 2); }), MORL_MEMORY_ERROR);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(gzwrite(file, sample().data(), 1000), 1000);
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
    file = gzopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Bytes back(1001);
    EXPECT_EQ(gzread(file, back.data(), 1001), 1000);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1000, sample().begin()));
    gzrelease(file);
}

TEST(FileAllocationFaults, ReadingFailsCleanly) {
    TempDir dir;
    const std::string path = (dir / "read.gz").string();
    ASSERT_TRUE(write_file_sequence(path));
    fail_each_call("read", [&] { return read_file_sequence(path); });
}

// morlEncode at a level that parses by cost (two allocations), and the
// decoder in small windows (its state, then the history kept between
// windows): each refusal is a memory error, never another failure.
TEST(BufferAllocationFaults, EncodeAndDecodeReportMemoryErrors) {
    const Bytes& data = sample();
    Bytes packed(morlEncodeBound(MORL_FORMAT_GZIP, data.size())), back(data.size());
    fail_each_call("whole buffers", [&] {
        std::size_t packed_size = 0, used = 0, size = 0;
        int rc = morlEncode(MORL_FORMAT_GZIP, 9, data.data(), data.size(), packed.data(), packed.size(), &packed_size);
        EXPECT_TRUE(rc == MORL_SUCCESS || rc == MORL_MEMORY_ERROR) << rc;
        if (rc != MORL_SUCCESS) return false;
        rc = morl::decode_buffer(MORL_FORMAT_GZIP, packed.data(), packed_size, back.data(), back.size(), &used, &size,
                                 4096);
        EXPECT_TRUE(rc == MORL_SUCCESS || rc == MORL_MEMORY_ERROR) << rc;
        return rc == MORL_SUCCESS && back == data;
    });
}
