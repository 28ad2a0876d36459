// Member header fields in the file layer, and the file as a whole: names
// and times we write are restored by the system `gzip -N -d`, names and
// times it stores are read by gzreadmemberfields (and by the streaming
// decoder byte by byte); gzispassthrough and gzcompressedoffset over gzip,
// plain and empty files; the calls' refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "morl.h"
#include "support/bit_stream_builder.h"
#include "support/member_fields.h"
#include "support/system_gzip.h"
#include "support/test_data.h"

namespace {

using morl_test::Bytes;
using morl_test::FieldSet;
using morl_test::ReportBuffers;
using morl_test::TempDir;
namespace fs = std::filesystem;

// Writes `data` to a gzip file at `path` through the file layer, with
// `fields` set first (null: none) and a FINISH flush between the members
// when `members` is above 1.
void write_gz(const fs::path& path, const Bytes& data, const MorlMemberFields* fields, int members = 1) {
    GzFile* file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (fields) {
        ASSERT_EQ(gzsetmemberfields(file, fields), MORL_SUCCESS);
    }
    for (int i = 0; i < members; ++i) {
        if (i > 0) {
            ASSERT_EQ(gzflush(file, MORL_FLUSH_FINISH), MORL_SUCCESS);
        }
        ASSERT_EQ(gzwrite(file, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    }
    ASSERT_EQ(gzrelease(file), MORL_SUCCESS);
}

// The same member through the streaming encoder, written to `path`.
void write_stream(const fs::path& path, const Bytes& data, const MorlMemberFields* fields) {
    StreamRecord r{};
    ASSERT_EQ(deflateInitFormat(&r, 9, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(deflateSetMemberFields(&r, fields), MORL_SUCCESS);
    Bytes out(deflateBound(&r, static_cast<uint32_t>(data.size())));
    r.in_ptr = data.data();
    r.in_avail = static_cast<uint32_t>(data.size());
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    out.resize(r.out_total);
    deflateEnd(&r);
    morl_test::write_file(path, out);
}

Bytes read_all(GzFile* file) {
    Bytes data, block(1000);
    int n;
    while ((n = gzread(file, block.data(), static_cast<unsigned>(block.size()))) > 0)
        data.insert(data.end(), block.data(), block.data() + n);
    EXPECT_EQ(n, 0);
    return data;
}

int64_t mtime_of(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

bool run_in(const TempDir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.path().string() + "' && " + command + " 2>/dev/null";
    return std::system(line.c_str()) == 0;
}

// What both our writers store, the system gzip restores: the file gets the
// stored name (not the .gz file's) and the stored time.
TEST(GzFileMember, SystemGzipRestoresNameAndTime) {
    if (!morl_test::system_gzip_available()) GTEST_SKIP() << "no gzip command on PATH";
    const Bytes data = morl_test::generate(morl_test::DataKind::text, 100000, 5);
    const FieldSet plain{"name and time", "restored.txt", std::nullopt, std::nullopt, 1234567890, 3, true, false};
    const FieldSet every{"every field", "restored.txt", "a comment", Bytes{'X', 'y', 2, 0, 1, 2},
                           1234567890, 3, false, true};
    for (const FieldSet* wanted : {&plain, &every}) {
        const MorlMemberFields fields = wanted->fields();
        for (bool file_layer : {true, false}) {
            SCOPED_TRACE(testing::Message() << wanted->what << (file_layer ? ", file layer" : ", stream"));
            TempDir dir;
            if (file_layer)
                write_gz(dir / "stored.gz", data, &fields);
            else
                write_stream(dir / "stored.gz", data, &fields);
            ASSERT_TRUE(run_in(dir, "gzip -d -N stored.gz"));
            EXPECT_FALSE(fs::exists(dir / "stored"));
            ASSERT_TRUE(fs::exists(dir / "restored.txt"));
            EXPECT_EQ(morl_test::read_file(dir / "restored.txt"), data);
            EXPECT_EQ(mtime_of(dir / "restored.txt"), 1234567890);
        }
    }
}

// What `gzip -N` stores (the file's name and time, OS 3) reads back through
// gzreadmemberfields and through the streaming decoder a byte at a time.
TEST(GzFileMember, ReadsTheNameAndTimeSystemGzipStores) {
    if (!morl_test::system_gzip_available()) GTEST_SKIP() << "no gzip command on PATH";
    TempDir dir;
    const Bytes data = morl_test::generate(morl_test::DataKind::runs, 50000, 9);
    morl_test::write_file(dir / "source data.bin", data);
    const struct utimbuf times = {1111111111, 1111111111};
    ASSERT_EQ(::utime((dir / "source data.bin").c_str(), &times), 0);
    ASSERT_TRUE(run_in(dir, "gzip -N -k 'source data.bin'"));
    const fs::path gz = dir / "source data.bin.gz";
    const FieldSet expected{"gzip -N", "source data.bin", std::nullopt, std::nullopt, 1111111111, 3, false, false};

    GzFile* file = gzopen(gz.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ReportBuffers buffers;
    buffers.report.extra_flags = -1;  // filled by the call
    ASSERT_EQ(gzreadmemberfields(file, &buffers.report), MORL_SUCCESS);
    morl_test::expect_report_matches(buffers, expected);
    EXPECT_NE(buffers.report.extra_flags, -1);
    EXPECT_EQ(read_all(file), data);
    gzrelease(file);

    const Bytes member = morl_test::read_file(gz);
    ReportBuffers streamed;
    StreamRecord r{};
    ASSERT_EQ(inflateInitFormat(&r, MORL_FORMAT_AUTO, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(inflateReportMember(&r, &streamed.report), MORL_SUCCESS);
    Bytes out(data.size() + 1);
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    int code = MORL_SUCCESS;
    for (std::size_t at = 0; at < member.size() && code == MORL_SUCCESS; ++at) {
        r.in_ptr = member.data() + at;
        r.in_avail = 1;
        code = inflate(&r, MORL_FLUSH_NONE);
    }
    EXPECT_EQ(code, MORL_STREAM_END);
    EXPECT_EQ(r.out_total, data.size());
    inflateEnd(&r);
    morl_test::expect_report_matches(streamed, expected);
}

// The first member's header, from a file of two members with different
// headers; only before data is read (again after a rewind); a plain file
// has none; bad and cut headers fail as a read would.
TEST(GzFileMember, ReadsTheFirstMembersHeaderBeforeTheData) {
    TempDir dir;
    const Bytes a = {'f', 'i', 'r', 's', 't'}, b = {'s', 'e', 'c', 'o', 'n', 'd'};
    const FieldSet first{"first", "one.txt", "the first", std::nullopt, 42, 3, false, true};
    const FieldSet second{"second", "two.txt", std::nullopt, std::nullopt, 43, 3, false, false};
    const MorlMemberFields first_fields = first.fields(), second_fields = second.fields();
    write_gz(dir / "a.gz", a, &first_fields);
    write_gz(dir / "b.gz", b, &second_fields);
    Bytes both = morl_test::read_file(dir / "a.gz");
    const Bytes tail = morl_test::read_file(dir / "b.gz");
    both.insert(both.end(), tail.begin(), tail.end());
    morl_test::write_file(dir / "both.gz", both);

    GzFile* file = gzopen((dir / "both.gz").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ReportBuffers buffers;
    EXPECT_EQ(gzispassthrough(file), 0);  // looks ahead without using a byte
    ASSERT_EQ(gzreadmemberfields(file, &buffers.report), MORL_SUCCESS);
    morl_test::expect_report_matches(buffers, first);
    EXPECT_EQ(gzgetc(file), 'f');
    ReportBuffers late;
    EXPECT_EQ(gzreadmemberfields(file, &late.report), MORL_STREAM_ERROR);
    EXPECT_EQ(gzreadmemberfields(file, nullptr), MORL_STREAM_ERROR);
    Bytes rest = read_all(file);  // the refusals left the reader as it was
    EXPECT_EQ(rest, Bytes({'i', 'r', 's', 't', 's', 'e', 'c', 'o', 'n', 'd'}));
    ASSERT_EQ(gzrewind(file), 0);
    ReportBuffers again;
    ASSERT_EQ(gzreadmemberfields(file, &again.report), MORL_SUCCESS);
    morl_test::expect_report_matches(again, first);
    gzrelease(file);

    morl_test::write_file(dir / "plain", a);
    file = gzopen((dir / "plain").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ReportBuffers none;
    EXPECT_EQ(gzreadmemberfields(file, &none.report), MORL_SUCCESS);
    EXPECT_EQ(none.report.complete, 0);
    EXPECT_EQ(read_all(file), a);
    gzrelease(file);

    namespace wrapper = morl::wrapper;
    Bytes bad_crc = morl_test::gzip_header(wrapper::kGzipFlagName | wrapper::kGzipFlagHeaderCrc, {}, "bad", "");
    bad_crc.back() ^= 1;
    bad_crc.insert(bad_crc.end(), 12, 0);
    const Bytes cut = morl_test::gzip_header(wrapper::kGzipFlagName, {}, "cut short", "");
    const struct {
        const char* what;
        Bytes bytes;
        int code;
        const char* name;
    } faults[] = {
        {"bad header CRC", bad_crc, MORL_DATA_ERROR, "bad"},
        {"cut in the name", Bytes(cut.begin(), cut.end() - 4), MORL_BUFFER_ERROR, "cut sh"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        morl_test::write_file(dir / "fault.gz", f.bytes);
        file = gzopen((dir / "fault.gz").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ReportBuffers partial;
        EXPECT_EQ(gzreadmemberfields(file, &partial.report), f.code);
        EXPECT_EQ(partial.report.complete, 0);
        EXPECT_STREQ(partial.report.name, f.name);
        int code = 0;
        gzlasterror(file, &code);
        EXPECT_EQ(code, f.code);
        unsigned char byte;
        EXPECT_EQ(gzread(file, &byte, 1), -1);  // recorded, as a read's would be
        gzrelease(file);
    }
}

// gzsetmemberfields comes before the first write and marks every member the
// handle writes; handles open for reading refuse it.
TEST(GzFileMember, FieldsMarkEveryMemberAndComeBeforeTheData) {
    TempDir dir;
    const FieldSet wanted{"kept", "every.txt", std::nullopt, std::nullopt, 7, 3, false, false};
    const MorlMemberFields fields = wanted.fields();
    write_gz(dir / "two.gz", Bytes{'z'}, &fields, 2);
    const Bytes file_bytes = morl_test::read_file(dir / "two.gz");
    StreamRecord r{};
    ASSERT_EQ(inflateInitFormat(&r, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof r), MORL_SUCCESS);
    r.in_ptr = file_bytes.data();
    r.in_avail = static_cast<uint32_t>(file_bytes.size());
    for (int member = 0; member < 2; ++member) {
        SCOPED_TRACE(member);
        ReportBuffers buffers;
        ASSERT_EQ(inflateReportMember(&r, &buffers.report), MORL_SUCCESS);
        unsigned char out[4];
        r.out_ptr = out;
        r.out_avail = sizeof out;
        ASSERT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_STREAM_END);
        morl_test::expect_report_matches(buffers, wanted);
        ASSERT_EQ(inflateReset(&r), MORL_SUCCESS);
    }
    EXPECT_EQ(r.in_avail, 0u);
    inflateEnd(&r);

    GzFile* writer = gzopen((dir / "late.gz").c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(gzputbyte(writer, 'q'), 'q');
    EXPECT_EQ(gzsetmemberfields(writer, &fields), MORL_STREAM_ERROR);
    MorlMemberFields bad = fields;
    bad.os = 300;
    EXPECT_EQ(gzputbyte(writer, 'r'), 'r');  // a refusal does not stop the writer
    EXPECT_EQ(gzrelease(writer), MORL_SUCCESS);
    writer = gzopen((dir / "bad.gz").c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(gzsetmemberfields(writer, &bad), MORL_STREAM_ERROR);
    EXPECT_EQ(gzrelease(writer), MORL_SUCCESS);
    GzFile* reader = gzopen((dir / "late.gz").c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(gzsetmemberfields(reader, &fields), MORL_STREAM_ERROR);
    EXPECT_EQ(read_all(reader), Bytes({'q', 'r'}));
    gzrelease(reader);
    EXPECT_EQ(gzsetmemberfields(nullptr, &fields), MORL_STREAM_ERROR);
}

// Whether a file is passed through, and how far into it the reader has got:
// 0 before reading, never backwards, the whole file (less bytes after the
// last member that are not data) at the end, 0 again after a rewind.
TEST(GzFileMember, PassThroughAndCompressedOffset) {
    TempDir dir;
    const Bytes data = morl_test::generate(morl_test::DataKind::random, 150000, 3);
    write_gz(dir / "member.gz", data, nullptr, 2);
    const Bytes gz = morl_test::read_file(dir / "member.gz");
    Bytes padded = gz;
    padded.insert(padded.end(), 100, 0);
    Bytes twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    const struct {
        const char* what;
        Bytes file;
        int passthrough;
        Bytes data;
        std::size_t end_offset;
    } cases[] = {
        {"gzip", gz, 0, twice, gz.size()},
        {"gzip and padding", padded, 0, twice, gz.size()},
        {"plain", data, 1, data, data.size()},
        {"one magic byte", Bytes{0x1f}, 1, Bytes{0x1f}, 1},
        {"empty", Bytes{}, 1, Bytes{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        morl_test::write_file(dir / "input", c.file);
        GzFile* file = gzopen((dir / "input").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(gzcompressedoffset(file), 0);
        EXPECT_EQ(gzispassthrough(file), c.passthrough);
        EXPECT_EQ(gzcompressedoffset(file), 0);
        Bytes got, block(777);
        long long last = 0;
        int n;
        while ((n = gzread(file, block.data(), static_cast<unsigned>(block.size()))) > 0) {
            got.insert(got.end(), block.data(), block.data() + n);
            const long long offset = gzcompressedoffset(file);
            EXPECT_GE(offset, last);
            EXPECT_LE(offset, static_cast<long long>(c.file.size()));
            if (c.passthrough) {
                EXPECT_EQ(offset, static_cast<long long>(got.size()));
            }
            last = offset;
        }
        EXPECT_EQ(got, c.data);
        EXPECT_EQ(gzcompressedoffset(file), static_cast<long long>(c.end_offset));
        EXPECT_EQ(gzispassthrough(file), c.passthrough);
        ASSERT_EQ(gzrewind(file), 0);
        EXPECT_EQ(gzcompressedoffset(file), 0);
        EXPECT_EQ(gzispassthrough(file), c.passthrough);
        gzrelease(file);
    }

    // Writing: what has reached the file or waits in the handle's buffer.
    GzFile* writer = gzopen((dir / "out.gz").c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(gzcompressedoffset(writer), 0);
    EXPECT_EQ(gzispassthrough(writer), 0);
    ASSERT_EQ(gzwrite(writer, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    ASSERT_EQ(gzflush(writer, MORL_FLUSH_SYNC), MORL_SUCCESS);
    EXPECT_EQ(gzcompressedoffset(writer), static_cast<long long>(fs::file_size(dir / "out.gz")));
    EXPECT_GT(gzcompressedoffset(writer), static_cast<long long>(data.size()));
    gzrelease(writer);
    EXPECT_EQ(gzcompressedoffset(nullptr), -1);
    EXPECT_EQ(gzispassthrough(nullptr), -1);
}

}  // namespace
