// member_report_capture.h - a member header report with buffers of exactly
// the drawn rooms (so that the address sanitizer sees a write past one), the
// promises every report keeps, and the comparison of two reports of the same
// header.
#pragma once

#include "fuzz_input.h"

namespace morl_fuzz {

struct ReportCapture {
    Bytes name, comment, extra;
    MorlMemberReport report{};

    ReportCapture(size_t name_room, size_t comment_room, size_t extra_room)
        : name(name_room), comment(comment_room), extra(extra_room) {
        report.name = name_room ? reinterpret_cast<char*>(name.data()) : nullptr;
        report.name_room = name_room;
        report.comment = comment_room ? reinterpret_cast<char*>(comment.data()) : nullptr;
        report.comment_room = comment_room;
        report.extra = extra_room ? extra.data() : nullptr;
        report.extra_room = extra_room;
    }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    // Texts end with their zero inside their room, where the true length
    // says; lengths never exceed what a field can hold.
    void check() const {
        check_text(name, report.name_length);
        check_text(comment, report.comment_length);
        MORL_FUZZ_CHECK(report.extra_length <= 0xffff, static_cast<long>(report.extra_length));
        MORL_FUZZ_CHECK(report.os >= 0 && report.os <= 255, report.os);
    }

    bool same_as(const ReportCapture& o) const {
        const MorlMemberReport &a = report, &b = o.report;
        return a.complete == b.complete && a.mtime == b.mtime && a.os == b.os && a.text == b.text &&
               a.extra_flags == b.extra_flags && a.has_name == b.has_name && a.has_comment == b.has_comment &&
               a.has_extra == b.has_extra && a.has_header_crc == b.has_header_crc &&
               a.name_length == b.name_length && a.comment_length == b.comment_length &&
               a.extra_length == b.extra_length && name == o.name && comment == o.comment && extra == o.extra;
    }

  private:
    static void check_text(const Bytes& buffer, size_t length) {
        if (buffer.empty()) return;
        const size_t kept = length < buffer.size() - 1 ? length : buffer.size() - 1;
        MORL_FUZZ_CHECK(buffer[kept] == 0, static_cast<long>(kept));
        MORL_FUZZ_CHECK(std::memchr(buffer.data(), 0, kept) == nullptr, static_cast<long>(kept));
    }
};

}  // namespace morl_fuzz
