// coding.h - what a compress or decompress pipeline reports back to the
// file it ran for: how it ended and the byte counts (64-bit throughout).
#pragma once

#include <cstdint>
#include <string>

#include "member.h"

namespace morl_cli {

enum class Outcome {
    ok,
    read_failed,   // errno in `error`
    write_failed,  // errno in `error`
    not_gzip,      // decompressing: the input does not start as gzip
    truncated,     // decompressing: the input ends inside a member
    bad_data,      // decompressing: `detail` says what
    no_memory,
};

struct CodingResult {
    Outcome outcome = Outcome::ok;
    int error = 0;
    std::string detail;
    uint64_t bytes_in = 0;   // input read
    uint64_t bytes_out = 0;  // output produced
    // Decompressing: what followed the last member (status 2, data kept),
    // the members, the bytes of their headers and trailers, the first
    // member's header and the last one's CRC-32.
    bool trailing_garbage = false;
    bool passed_through = false;
    uint64_t members = 0;
    uint64_t framing_bytes = 0;
    MemberHeader first_header;
    uint32_t last_crc = 0;
};

// Counts a decoded member: its header (the first one's fields kept), the
// `length` bytes it gave and its CRC-32.
inline void add_member(CodingResult& result, const HeaderReport& report, uint64_t length, uint32_t crc) {
    if (result.members++ == 0) result.first_header = report.header();
    result.framing_bytes += report.size() + member_trailer_size;
    result.bytes_out += length;
    result.last_crc = crc;
}

}  // namespace morl_cli
