// member.h - the gzip member framing (RFC 1952) around the Deflate data the
// library codes: the header with the original name and time, and the
// CRC-32 and length trailer.
//
// The library's gzip format writes a header without name or time and reads
// past the header without showing it, so for now the command codes raw
// Deflate and frames each member with these functions: compress_stream's
// start_member and decompress's read_header are where the library's
// member-header calls take over once they exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morl_cli {

struct MemberHeader {
    std::string name;        // the original file name, when stored
    bool has_name = false;
    uint32_t mtime = 0;      // seconds since 1970, 0 when not stored
    unsigned char os = 3;    // 3: Unix
    unsigned char extra_flags = 0;
};

// The header bytes of a member written at `level` (its extra-flags byte
// says "fastest" for 1 and "best" for 9, as gzip does).
std::vector<unsigned char> encode_member_header(const MemberHeader& header, int level);

// The 8-byte trailer: CRC-32 and the length modulo 2^32, little-endian.
void encode_member_trailer(unsigned char out[8], uint32_t crc, uint64_t length);

enum class HeaderResult { complete, incomplete, not_gzip, bad };

// Reads a member header from the start of `data`. complete: `used` is its
// size and `header` holds its fields; incomplete: more bytes are needed;
// not_gzip: the first bytes are not gzip's magic; bad: a gzip header with an
// unknown method, reserved flags, or a wrong header CRC.
HeaderResult decode_member_header(const unsigned char* data, std::size_t length, MemberHeader& header,
                                  std::size_t& used);

// Headers longer than this (a huge extra field or name) are refused as bad
// rather than buffered.
inline constexpr std::size_t max_header_size = 1 << 20;

}  // namespace morl_cli
