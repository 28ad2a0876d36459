// gzip_header_write.h - a gzip member header (RFC 1952) built from the
// fields a writer sets: the ten fixed bytes, then the extra field, name,
// comment and header CRC that the fields ask for.
//
// The header is built whole when the fields are set, so that the caller's
// strings are copied once and nothing of theirs is read later; only the
// extra-flags byte, which follows the level (and the level may change until
// the first deflate call), is stamped when the header is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/wrapper.h"
#include "morl.h"

namespace morl::gzip_member {

// The largest extra field the 2-byte length can announce.
constexpr uint32_t kMaxExtraLength = 0xffff;

// The size of the header for `fields` (null: the minimal header), or 0 when
// the fields are refused: an OS byte outside 0..255, an extra field longer
// than kMaxExtraLength or a length without bytes, or a header above
// `limit` bytes.
std::size_t header_size(const MorlMemberFields* fields, std::size_t limit);

// Writes the header_size(fields) bytes of the header to `out`, with
// extra-flags byte 0 (stamp_extra_flags sets it).
void write_header(const MorlMemberFields* fields, unsigned char* out);

// Sets the extra-flags byte of a header written by write_header and, when
// the header carries one, its header CRC, which covers that byte.
void stamp_extra_flags(unsigned char* header, std::size_t size, uint8_t extra_flags);

// The extra-flags byte for a compression level: 2 for the smallest output,
// 4 for the fastest, 0 otherwise.
constexpr uint8_t extra_flags_for(int level) { return level == 9 ? 2 : level == 1 ? 4 : 0; }

}  // namespace morl::gzip_member
