// gzip member header fields through the streams: what deflateSetMemberFields
// writes, inflateReportMember reads back, whatever the windows; hand-made
// headers with every optional field; reports cut short by small buffers;
// refusals, resets and the caller's allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "morl.h"
#include "support/bit_stream_builder.h"
#include "support/counting_allocator.h"
#include "support/deflate_driver.h"
#include "support/member_fields.h"
#include "support/test_data.h"

namespace {

using morl_test::Bytes;
using morl_test::FieldSet;
using morl_test::ReportBuffers;
namespace wrapper = morl::wrapper;

struct Decoded {
    int code = 0;
    Bytes data;
    std::size_t in_left = 0;
};

// Decodes `stream` with input windows of `in_window` bytes (0: all at once),
// reporting the member header into `report` when it is set.
Decoded decode_member(const Bytes& stream, MorlMemberReport* report, std::size_t in_window,
                      int format = MORL_FORMAT_GZIP) {
    StreamRecord r{};
    EXPECT_EQ(inflateInitFormat(&r, format, 15, MORL_VERSION, sizeof r), MORL_SUCCESS);
    if (report) {
        EXPECT_EQ(inflateReportMember(&r, report), MORL_SUCCESS);
    }
    Decoded d;
    Bytes out(1 << 16);
    std::size_t at = 0;
    for (;;) {
        const std::size_t left = stream.size() - at;
        const std::size_t window = in_window ? std::min(in_window, left) : left;
        r.in_ptr = stream.data() + at;
        r.in_avail = static_cast<uint32_t>(window);
        r.out_ptr = out.data();
        r.out_avail = static_cast<uint32_t>(out.size());
        d.code = inflate(&r, MORL_FLUSH_NONE);
        at += window - r.in_avail;
        d.data.insert(d.data.end(), out.data(), r.out_ptr);
        if (d.code == MORL_SUCCESS) continue;
        if (d.code == MORL_BUFFER_ERROR && at < stream.size()) continue;
        break;
    }
    d.in_left = stream.size() - at;
    inflateEnd(&r);
    return d;
}

// Encodes `data` as one gzip member with `fields`, through output windows of
// `out_window` bytes, checking the output against deflateBound.
Bytes encode_member(const Bytes& data, const MorlMemberFields* fields, std::size_t out_window, int level = 6) {
    StreamRecord r{};
    EXPECT_EQ(deflateInitFormat(&r, level, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    EXPECT_EQ(deflateSetMemberFields(&r, fields), MORL_SUCCESS);
    const uint32_t bound = deflateBound(&r, static_cast<uint32_t>(data.size()));
    r.in_ptr = data.data();
    r.in_avail = static_cast<uint32_t>(data.size());
    Bytes out, room(out_window);
    int code;
    do {
        r.out_ptr = room.data();
        r.out_avail = static_cast<uint32_t>(room.size());
        code = deflate(&r, MORL_FLUSH_FINISH);
        out.insert(out.end(), room.data(), r.out_ptr);
    } while (code == MORL_SUCCESS);
    EXPECT_EQ(code, MORL_STREAM_END);
    EXPECT_LE(out.size(), bound);
    deflateEnd(&r);
    return out;
}

// Encodes and decodes through a table of fields, each with output windows
// of one byte and whole, and input windows of one byte and whole: the
// header reads back exactly, the data too.
TEST(MemberFields, WrittenFieldsReadBackWhateverTheWindows) {
    const Bytes data = morl_test::generate(morl_test::DataKind::text, 5000, 7);
    const std::string long_comment(200000, 'c');  // larger than the encoder's pending buffer
    const FieldSet cases[] = {
        {"none set", std::nullopt, std::nullopt, std::nullopt, 0, 255, false, false},
        {"name and time", "report.txt", std::nullopt, std::nullopt, 1700000000, 3, false, false},
        {"empty name", "", std::nullopt, std::nullopt, 0, 255, false, false},
        {"comment, text hint", std::nullopt, "made by a test", std::nullopt, 5, 0, true, false},
        {"extra", std::nullopt, std::nullopt, Bytes{'M', 'o', 4, 0, 1, 2, 3, 4}, 0, 255, false, false},
        {"empty extra", std::nullopt, std::nullopt, Bytes{}, 0, 255, false, false},
        {"header crc only", std::nullopt, std::nullopt, std::nullopt, 0, 255, false, true},
        {"all fields", "a name", "a comment", Bytes(300, 0xAB), 0xFFFFFFFF, 11, true, true},
        {"long comment", "n", long_comment, std::nullopt, 1, 3, false, true},
    };
    for (const FieldSet& c : cases) {
        SCOPED_TRACE(c.what);
        const MorlMemberFields fields = c.fields();
        const bool long_header = c.comment && c.comment->size() > 1000;
        for (std::size_t out_window : {std::size_t{1}, std::size_t{1} << 20}) {
            if (long_header && out_window == 1) out_window = 997;  // one-byte calls would be slow here
            const Bytes member = encode_member(data, &fields, out_window);
            ASSERT_FALSE(member.empty());
            for (std::size_t in_window : {std::size_t{1}, std::size_t{0}}) {
                SCOPED_TRACE(testing::Message() << "out " << out_window << " in " << in_window);
                ReportBuffers buffers(long_comment.size() + 1);
                const Decoded d = decode_member(member, &buffers.report, in_window);
                EXPECT_EQ(d.code, MORL_STREAM_END);
                EXPECT_EQ(d.data, data);
                morl_test::expect_report_matches(buffers, c);
                EXPECT_EQ(buffers.report.extra_flags, 0);  // level 6
            }
        }
    }
}

// A header made by hand with every optional field (and a header CRC), read
// byte by byte and whole, in the gzip and the automatic format.
TEST(MemberFields, ReportsAHandMadeHeaderWithEveryField) {
    const Bytes data = morl_test::generate(morl_test::DataKind::runs, 3000, 2);
    morl_test::EncodeSettings raw_format;
    raw_format.format = MORL_FORMAT_RAW;
    const morl_test::EncodeResult raw = morl_test::encode(data, raw_format);
    ASSERT_TRUE(raw.ok) << raw.error;
    const Bytes extra = {'A', 'p', 3, 0, 9, 8, 7};
    const Bytes member = morl_test::gzip_member(
        raw.out, data, morl_test::gzip_header(morl_test::kGzipAllFlags, extra, "hand/made.bin", "hand-made"));
    const FieldSet expected{"hand made", "hand/made.bin", "hand-made", extra, 0x04030201, 3, true, true};
    for (int format : {MORL_FORMAT_GZIP, MORL_FORMAT_AUTO}) {
        for (std::size_t in_window : {std::size_t{1}, std::size_t{0}}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " in " << in_window);
            ReportBuffers buffers;
            const Decoded d = decode_member(member, &buffers.report, in_window, format);
            EXPECT_EQ(d.code, MORL_STREAM_END);
            EXPECT_EQ(d.data, data);
            morl_test::expect_report_matches(buffers, expected);
        }
    }
}

// Buffers shorter than the fields: a prefix is copied (texts always end
// with their zero inside the room), the true lengths are reported, and
// nothing is written past a room.
TEST(MemberFields, ShortBuffersGetPrefixesAndTrueLengths) {
    const std::string name = "a-rather-long-name.tar";
    const std::string comment = "cmt";
    const Bytes extra = {1, 2, 3, 4, 5, 6};
    FieldSet wanted{"short", name, comment, extra, 9, 3, false, false};
    const MorlMemberFields fields = wanted.fields();
    const Bytes member = encode_member(Bytes{'x'}, &fields, 1 << 16);
    struct Rooms {
        std::size_t name, comment, extra;
    };
    const Rooms table[] = {{0, 0, 0}, {1, 1, 1}, {5, 3, 5}, {name.size(), comment.size(), extra.size()},
                           {name.size() + 1, comment.size() + 1, extra.size() + 1}};
    constexpr unsigned char kGuard = 0xEE;
    for (const Rooms& rooms : table) {
        for (std::size_t in_window : {std::size_t{1}, std::size_t{0}}) {
            SCOPED_TRACE(testing::Message() << "rooms " << rooms.name << "/" << rooms.comment << "/" << rooms.extra
                                            << " in " << in_window);
            // One guard byte after each room.
            std::string name_buffer(rooms.name + 1, static_cast<char>(kGuard));
            std::string comment_buffer(rooms.comment + 1, static_cast<char>(kGuard));
            Bytes extra_buffer(rooms.extra + 1, kGuard);
            MorlMemberReport report{};
            report.name = rooms.name ? name_buffer.data() : nullptr;
            report.name_room = rooms.name;
            report.comment = comment_buffer.data();  // a room of 0 with a buffer: untouched
            report.comment_room = rooms.comment;
            report.extra = extra_buffer.data();
            report.extra_room = rooms.extra;
            EXPECT_EQ(decode_member(member, &report, in_window).code, MORL_STREAM_END);
            EXPECT_EQ(report.complete, 1);
            EXPECT_EQ(report.name_length, name.size());
            EXPECT_EQ(report.comment_length, comment.size());
            EXPECT_EQ(report.extra_length, extra.size());
            auto expect_text = [kGuard](const std::string& buffer, std::size_t room, const std::string& text) {
                EXPECT_EQ(static_cast<unsigned char>(buffer[room]), kGuard);
                if (room == 0) return;
                const std::size_t kept = std::min(room - 1, text.size());
                EXPECT_EQ(buffer.substr(0, kept), text.substr(0, kept));
                EXPECT_EQ(buffer[kept], '\0');
            };
            if (rooms.name) expect_text(name_buffer, rooms.name, name);
            expect_text(comment_buffer, rooms.comment, comment);
            if (rooms.comment == 0) {
                EXPECT_EQ(static_cast<unsigned char>(comment_buffer[0]), kGuard);
            }
            const std::size_t kept = std::min(rooms.extra, extra.size());
            EXPECT_TRUE(std::equal(extra.begin(), extra.begin() + static_cast<long>(kept), extra_buffer.begin()));
            EXPECT_EQ(extra_buffer[rooms.extra], kGuard);
        }
    }
}

// A damaged header: the fields before the fault are reported, complete
// stays 0, and the decoder fails; a truncated one leaves complete 0.
TEST(MemberFields, DamagedOrTruncatedHeaderLeavesReportIncomplete) {
    Bytes damaged = morl_test::gzip_header(wrapper::kGzipFlagName | wrapper::kGzipFlagHeaderCrc, {}, "seen", "");
    damaged.back() ^= 0x40;
    damaged.insert(damaged.end(), 20, 0);
    ReportBuffers buffers;
    EXPECT_EQ(decode_member(damaged, &buffers.report, 1).code, MORL_DATA_ERROR);
    EXPECT_EQ(buffers.report.complete, 0);
    EXPECT_EQ(buffers.report.mtime, 0x04030201u);
    EXPECT_STREQ(buffers.report.name, "seen");

    const Bytes cut = morl_test::gzip_header(wrapper::kGzipFlagComment, {}, "", "never ends");
    ReportBuffers partial;
    EXPECT_EQ(decode_member(Bytes(cut.begin(), cut.end() - 3), &partial.report, 1).code, MORL_BUFFER_ERROR);
    EXPECT_EQ(partial.report.complete, 0);
    EXPECT_STREQ(partial.report.comment, "never en");
    EXPECT_EQ(partial.report.comment_length, 8u);
}

// AUTO with a report, given a wrapped stream: the data decodes, and the
// report, with no member header to read, stays as the call cleared it.
TEST(MemberFields, AutoFindingAWrappedStreamLeavesTheReportCleared) {
    const Bytes data = morl_test::generate(morl_test::DataKind::text, 2000, 4);
    const morl_test::EncodeResult wrapped = morl_test::encode(data, morl_test::EncodeSettings{});
    ASSERT_TRUE(wrapped.ok) << wrapped.error;
    ReportBuffers buffers;
    buffers.report.os = 77;  // something for the call to clear
    const Decoded d = decode_member(wrapped.out, &buffers.report, 1, MORL_FORMAT_AUTO);
    EXPECT_EQ(d.code, MORL_STREAM_END);
    EXPECT_EQ(d.data, data);
    EXPECT_EQ(buffers.report.complete, 0);
    EXPECT_EQ(buffers.report.os, 0);
    EXPECT_EQ(buffers.report.has_name, 0);
    EXPECT_EQ(buffers.report.name_length, 0u);
}

TEST(MemberFields, RefusedCallsChangeNothing) {
    const Bytes extra(10, 1);
    struct Case {
        const char* what;
        MorlMemberFields fields;
    };
    const Case bad_fields[] = {
        {"os above 255", {0, 256, 0, nullptr, nullptr, nullptr, 0, 0}},
        {"negative os", {0, -1, 0, nullptr, nullptr, nullptr, 0, 0}},
        {"extra too long", {0, 3, 0, nullptr, nullptr, extra.data(), 65536, 0}},
        {"extra length without bytes", {0, 3, 0, nullptr, nullptr, nullptr, 4, 0}},
    };
    const FieldSet kept{"kept", "kept.txt", std::nullopt, std::nullopt, 77, 3, false, false};
    const MorlMemberFields kept_fields = kept.fields();
    for (const Case& c : bad_fields) {
        SCOPED_TRACE(c.what);
        StreamRecord r{};
        ASSERT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
        ASSERT_EQ(deflateSetMemberFields(&r, &kept_fields), MORL_SUCCESS);
        EXPECT_EQ(deflateSetMemberFields(&r, &c.fields), MORL_STREAM_ERROR);
        EXPECT_NE(r.message, nullptr);
        // The fields set before are the ones written.
        Bytes out(256);
        r.in_avail = 0;
        r.out_ptr = out.data();
        r.out_avail = static_cast<uint32_t>(out.size());
        ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
        out.resize(r.out_total);
        deflateEnd(&r);
        ReportBuffers buffers;
        EXPECT_EQ(decode_member(out, &buffers.report, 0).code, MORL_STREAM_END);
        morl_test::expect_report_matches(buffers, kept);
    }

    // Encoders: another format, or after deflate ran.
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW}) {
        StreamRecord r{};
        ASSERT_EQ(deflateInitFormat(&r, 6, format, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
        EXPECT_EQ(deflateSetMemberFields(&r, &kept_fields), MORL_STREAM_ERROR) << format;
        deflateEnd(&r);
    }
    StreamRecord started{};
    ASSERT_EQ(deflateInitFormat(&started, 6, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof started), MORL_SUCCESS);
    unsigned char one = 0;
    started.out_ptr = &one;
    started.out_avail = 1;
    EXPECT_EQ(deflate(&started, MORL_FLUSH_NONE), MORL_SUCCESS);
    EXPECT_EQ(deflateSetMemberFields(&started, &kept_fields), MORL_STREAM_ERROR);
    deflateEnd(&started);
    EXPECT_EQ(deflateSetMemberFields(nullptr, &kept_fields), MORL_STREAM_ERROR);

    // Decoders: wrapped and raw formats, and a header already begun.
    MorlMemberReport report{};
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW}) {
        StreamRecord r{};
        ASSERT_EQ(inflateInitFormat(&r, format, 15, MORL_VERSION, sizeof r), MORL_SUCCESS);
        EXPECT_EQ(inflateReportMember(&r, &report), MORL_STREAM_ERROR) << format;
        inflateEnd(&r);
    }
    const Bytes header = morl_test::gzip_plain_header();
    StreamRecord r{};
    ASSERT_EQ(inflateInitFormat(&r, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof r), MORL_SUCCESS);
    r.in_ptr = header.data();
    r.in_avail = 3;
    EXPECT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    EXPECT_EQ(inflateReportMember(&r, &report), MORL_STREAM_ERROR);
    EXPECT_EQ(inflateReportMember(&r, nullptr), MORL_SUCCESS);  // forgetting is always allowed
    inflateEnd(&r);
}

// deflateReset keeps the fields for the next stream; null fields go back
// to the minimal header. inflateReset forgets the report: a member decoded
// after a reset with no new report leaves the last one as it was.
TEST(MemberFields, ResetsKeepFieldsAndForgetReports) {
    const FieldSet first{"first", "first.log", "one", std::nullopt, 1000, 3, false, true};
    const MorlMemberFields fields = first.fields();
    StreamRecord e{};
    ASSERT_EQ(deflateInitFormat(&e, 1, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof e), MORL_SUCCESS);
    ASSERT_EQ(deflateSetMemberFields(&e, &fields), MORL_SUCCESS);
    Bytes file;
    std::size_t last_start = 0;
    auto finish = [&](unsigned char byte) {
        Bytes out(1024);
        last_start = file.size();
        e.in_ptr = &byte;
        e.in_avail = 1;
        e.out_ptr = out.data();
        e.out_avail = static_cast<uint32_t>(out.size());
        ASSERT_EQ(deflate(&e, MORL_FLUSH_FINISH), MORL_STREAM_END);
        file.insert(file.end(), out.data(), e.out_ptr);
        ASSERT_EQ(deflateReset(&e), MORL_SUCCESS);
    };
    finish('a');
    finish('b');
    ASSERT_EQ(deflateSetMemberFields(&e, nullptr), MORL_SUCCESS);
    finish('c');
    deflateEnd(&e);

    StreamRecord d{};
    ASSERT_EQ(inflateInitFormat(&d, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof d), MORL_SUCCESS);
    ReportBuffers reports[2];
    d.in_ptr = file.data();
    d.in_avail = static_cast<uint32_t>(file.size());
    for (int member = 0; member < 3; ++member) {
        // The third member, minimal, goes unreported: had a report outlived
        // the reset, it would show that member's header.
        if (member < 2) {
            ASSERT_EQ(inflateReportMember(&d, &reports[member].report), MORL_SUCCESS);
        }
        unsigned char out[16];
        d.out_ptr = out;
        d.out_avail = sizeof out;
        ASSERT_EQ(inflate(&d, MORL_FLUSH_NONE), MORL_STREAM_END) << member;
        EXPECT_EQ(out[0], 'a' + member);
        ASSERT_EQ(inflateReset(&d), MORL_SUCCESS);
    }
    inflateEnd(&d);
    for (const ReportBuffers& b : reports) {
        morl_test::expect_report_matches(b, first);
        EXPECT_EQ(b.report.extra_flags, 4);  // level 1
    }
    ReportBuffers minimal_report;
    const Bytes last(file.begin() + static_cast<long>(last_start), file.end());
    EXPECT_EQ(decode_member(last, &minimal_report.report, 0).code, MORL_STREAM_END);
    const FieldSet minimal{"minimal", std::nullopt, std::nullopt, std::nullopt, 0, 255, false, false};
    morl_test::expect_report_matches(minimal_report, minimal);
}

// The fields are copied, through the stream's allocator, before the call
// returns: the caller's strings may change or go at once. A refused
// allocation keeps the fields set before.
TEST(MemberFields, FieldsAreCopiedThroughTheStreamsAllocator) {
    morl_test::CountingAllocator allocator;
    StreamRecord r{};
    allocator.attach(r);
    ASSERT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    const std::size_t calls = allocator.calls();
    {
        std::string name = "original.txt";
        MorlMemberFields fields{};
        fields.os = 3;
        fields.name = name.c_str();
        ASSERT_EQ(deflateSetMemberFields(&r, &fields), MORL_SUCCESS);
        EXPECT_GT(allocator.calls(), calls);
        name.assign("overwritten!");
        allocator.fail_at(1);
        std::string other = "refused.txt";
        fields.name = other.c_str();
        EXPECT_EQ(deflateSetMemberFields(&r, &fields), MORL_MEMORY_ERROR);
    }
    Bytes out(256);
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    out.resize(r.out_total);
    deflateEnd(&r);
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.bad_frees(), 0u);
    ReportBuffers buffers;
    EXPECT_EQ(decode_member(out, &buffers.report, 0).code, MORL_STREAM_END);
    EXPECT_STREQ(buffers.report.name, "original.txt");
}

}  // namespace
