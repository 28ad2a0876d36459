// member_report.cpp - header fields into a caller's report, with bounds.
#include "format/member_report.h"

#include <cstdint>
#include <cstring>

#include "common/portable.h"
#include "format/wrapper.h"

namespace morl::gzip_member {

namespace {

// Appends a piece of a field whose `length` bytes so far came before it:
// the part that fits `room` is copied (less one byte for the zero when
// `text`), and the length grows by the whole piece, saturating.
void append(unsigned char* buffer, std::size_t room, bool text, std::size_t& length, const unsigned char* bytes,
            std::size_t size) {
    const std::size_t usable = text && room > 0 ? room - 1 : room;
    if (buffer && length < usable) {
        const std::size_t copy = size < usable - length ? size : usable - length;
        std::memcpy(buffer + length, bytes, copy);
    }
    length = size <= SIZE_MAX - length ? length + size : SIZE_MAX;
    if (buffer && text && room > 0) buffer[length < usable ? length : usable] = 0;
}

void take(void* context, HeaderField field, const unsigned char* bytes, std::size_t size, bool /*ends*/) {
    MorlMemberReport& r = *static_cast<MorlMemberReport*>(context);
    switch (field) {
        case HeaderField::flags:
            r.text = (bytes[0] & wrapper::kGzipFlagText) != 0;
            r.has_header_crc = (bytes[0] & wrapper::kGzipFlagHeaderCrc) != 0;
            r.has_extra = (bytes[0] & wrapper::kGzipFlagExtra) != 0;
            r.has_name = (bytes[0] & wrapper::kGzipFlagName) != 0;
            r.has_comment = (bytes[0] & wrapper::kGzipFlagComment) != 0;
            break;
        case HeaderField::time:
            r.mtime = load_le32(bytes);
            break;
        case HeaderField::extra_flags:
            r.extra_flags = bytes[0];
            break;
        case HeaderField::os:
            r.os = bytes[0];
            break;
        case HeaderField::extra:
            append(r.extra, r.extra_room, false, r.extra_length, bytes, size);
            break;
        case HeaderField::name:
            append(reinterpret_cast<unsigned char*>(r.name), r.name_room, true, r.name_length, bytes, size);
            break;
        case HeaderField::comment:
            append(reinterpret_cast<unsigned char*>(r.comment), r.comment_room, true, r.comment_length, bytes, size);
            break;
        case HeaderField::end:
            r.complete = 1;
            break;
    }
}

}  // namespace

void clear_report(MorlMemberReport& report) {
    report.complete = 0;
    report.mtime = 0;
    report.os = 0;
    report.text = 0;
    report.extra_flags = 0;
    report.has_name = report.has_comment = report.has_extra = report.has_header_crc = 0;
    report.name_length = report.comment_length = report.extra_length = 0;
    // Absent fields read as empty texts.
    if (report.name && report.name_room > 0) report.name[0] = 0;
    if (report.comment && report.comment_room > 0) report.comment[0] = 0;
}

HeaderSink report_sink(MorlMemberReport* report) { return HeaderSink{&take, report}; }

}  // namespace morl::gzip_member
