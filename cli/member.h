// member.h - what the command keeps of a gzip member's header: the stored
// name and time (gzip's -N), as the library's decoder reports them while it
// reads the header, and the header's size (gzip's ratios leave the framing
// out).
#pragma once

#include <morl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace morl_cli {

struct MemberHeader {
    std::string name;    // the original file name, when stored
    bool has_name = false;
    uint32_t mtime = 0;  // seconds since 1970, 0 when not stored
};

// A member report with room for a name, attached to a decoding stream
// (gzip format) before each member's header.
class HeaderReport {
public:
    HeaderReport();
    HeaderReport(const HeaderReport&) = delete;
    HeaderReport& operator=(const HeaderReport&) = delete;

    // After inflateReset (or the initialiser); false when the library refuses.
    bool attach(StreamRecord& record) { return inflateReportMember(&record, &report_) == MORL_SUCCESS; }
    bool complete() const { return report_.complete != 0; }
    // The fields, once complete. A name longer than the room counts as none:
    // a cut name would name the wrong file.
    MemberHeader header() const;
    // The header's bytes, once complete.
    std::size_t size() const;

private:
    // Names are file names: longer ones are not restored.
    static constexpr std::size_t name_room = 4096;
    char name_[name_room];
    MorlMemberReport report_{};
};

// The size of the header the command writes for `header` (name and time).
std::size_t written_header_size(const MemberHeader& header);
// CRC-32 and length.
inline constexpr std::size_t member_trailer_size = 8;

// gzip's magic, the first two bytes of every member.
inline constexpr unsigned char magic_1 = 0x1f, magic_2 = 0x8b;

// Reads the header of the member at the start of `data` into `report`
// through `record` (a gzip-format decoding stream, reset here); true when
// the header ends within `length` bytes and is sound.
bool read_header(StreamRecord& record, HeaderReport& report, const unsigned char* data, std::size_t length);

// The header of the member at the start of `data`, read as read_header does
// on a stream of its own.
std::optional<MemberHeader> header_at(const unsigned char* data, std::size_t length);

}  // namespace morl_cli
