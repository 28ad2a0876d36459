// member.cpp - member headers through the library's report.
#include "member.h"

#include <algorithm>
#include <cstring>

namespace morl_cli {
namespace {

// RFC 1952, 2.3: the fixed part, the extra field's length, a text's zero,
// the header CRC.
constexpr std::size_t fixed_size = 10, extra_length_size = 2, text_end = 1, header_crc_size = 2;

}  // namespace

// The report points into name_, a buffer of this same object; a copy would still point at the
// first object's room, so copying is deleted.
HeaderReport::HeaderReport() {
    report_.name = name_;
    report_.name_room = name_room;
}

MemberHeader HeaderReport::header() const {
    MemberHeader header;
    header.mtime = report_.mtime;
    // The test is strict: a name of 4095 bytes is kept, one of 4096 already counts as none.
    header.has_name = report_.has_name && report_.name_length < name_room;
    if (header.has_name) header.name.assign(name_, report_.name_length);
    return header;
}

// Counts name_length even where header() drops the name. With the name "a.txt" alone: 10 + 5 + 1 =
// 16; a 4-byte extra field adds 2 + 4 and a header CRC 2, 24 in all.
std::size_t HeaderReport::size() const {
    const MorlMemberReport& r = report_;
    std::size_t size = fixed_size;
    if (r.has_extra) size += extra_length_size + r.extra_length;
    if (r.has_name) size += r.name_length + text_end;
    if (r.has_comment) size += r.comment_length + text_end;
    if (r.has_header_crc) size += header_crc_size;
    return size;
}

// The time lies within the fixed 10 bytes, so only a name adds to them.
std::size_t written_header_size(const MemberHeader& header) {
    return fixed_size + (header.has_name ? header.name.size() + text_end : 0);
}

bool read_header(StreamRecord& record, HeaderReport& report, const unsigned char* data, std::size_t length) {
    if (inflateReset(&record) != MORL_SUCCESS || !report.attach(record)) return false;
    // No output room: the decoder reads the header and stops at the data.
    record.in_ptr = data;
    // in_avail has 32 bits: longer input is offered up to UINT32_MAX bytes rather than by a
    // wrapped count.
    record.in_avail = static_cast<uint32_t>(std::min<std::size_t>(length, UINT32_MAX));
    record.out_avail = 0;
    inflate(&record, MORL_FLUSH_NONE);
    return report.complete();
}

std::optional<MemberHeader> header_at(const unsigned char* data, std::size_t length) {
    StreamRecord record;
    std::memset(&record, 0, sizeof record);
    if (inflateInitFormat(&record, MORL_FORMAT_GZIP, 15, MORL_VERSION, static_cast<int>(sizeof record)) !=
        MORL_SUCCESS)
        return std::nullopt;
    HeaderReport report;
    std::optional<MemberHeader> header;
    // header() copies the name into a string, so the result outlives the report and the stream.
    if (read_header(record, report, data, length)) header = report.header();
    inflateEnd(&record);
    return header;
}

}  // namespace morl_cli
