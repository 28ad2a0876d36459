/*
 * Turns a test's FieldSet into the structure the library takes, and checks a reader's report
 * against the same set. The report writes into vectors owned by ReportBuffers, so both must stay
 * alive together.
 */
#include "support/member_fields.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morl_test {

MorlMemberFields FieldSet::fields() const {
    MorlMemberFields f{};
    f.mtime = mtime;
    f.os = os;
    f.text = text;
    // A present but empty name gives a pointer to "", while null means absent.
    f.name = name ? name->c_str() : nullptr;
    f.comment = comment ? comment->c_str() : nullptr;
    // An empty extra field still needs an address to be present.
    static constexpr unsigned char kNoBytes = 0;
    f.extra = extra ? (extra->empty() ? &kNoBytes : extra->data()) : nullptr;
    f.extra_length = extra ? static_cast<uint32_t>(extra->size()) : 0;
    f.header_crc = header_crc;
    return f;
}

// One text_room serves both strings; extra has 65536 bytes, enough for the longest field a 16-bit
// gzip length can state.
ReportBuffers::ReportBuffers(std::size_t text_room) : name(text_room), comment(text_room), extra(1 << 16) {
    report.name = name.data();
    report.name_room = name.size();
    report.comment = comment.data();
    report.comment_room = comment.size();
    report.extra = extra.data();
    report.extra_room = extra.size();
}

void expect_report_matches(const ReportBuffers& buffers, const FieldSet& wanted) {
    SCOPED_TRACE(wanted.what);
    const MorlMemberReport& r = buffers.report;
    EXPECT_EQ(r.complete, 1);
    EXPECT_EQ(r.mtime, wanted.mtime);
    EXPECT_EQ(r.os, wanted.os);
    EXPECT_EQ(r.text, wanted.text ? 1 : 0);
    EXPECT_EQ(r.has_header_crc, wanted.header_crc ? 1 : 0);
    EXPECT_EQ(r.has_name, wanted.name ? 1 : 0);
    EXPECT_EQ(r.has_comment, wanted.comment ? 1 : 0);
    EXPECT_EQ(r.has_extra, wanted.extra ? 1 : 0);
    EXPECT_EQ(r.name_length, wanted.name ? wanted.name->size() : 0);
    EXPECT_EQ(r.comment_length, wanted.comment ? wanted.comment->size() : 0);
    EXPECT_EQ(r.extra_length, wanted.extra ? wanted.extra->size() : 0);
    // Reads up to the terminator. The vectors start zeroed, so a field that was not written
    // compares equal to "".
    EXPECT_EQ(std::string(r.name), wanted.name.value_or(""));
    EXPECT_EQ(std::string(r.comment), wanted.comment.value_or(""));
    if (wanted.extra) {
        // The clamp keeps a wrong reported length from reading past the buffer.
        EXPECT_EQ(Bytes(r.extra, r.extra + std::min(r.extra_length, r.extra_room)), *wanted.extra);
    }
}

}  // namespace morl_test
