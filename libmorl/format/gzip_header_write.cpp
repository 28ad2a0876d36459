// gzip_header_write.cpp - the member header, field by field.
#include "format/gzip_header_write.h"

#include <cstring>
#include <initializer_list>

#include "checksum/checksum.h"
#include "common/portable.h"

namespace morl::gzip_member {

using namespace morl::wrapper;

namespace {

constexpr std::size_t kExtraLengthSize = 2;
constexpr std::size_t kHeaderCrcSize = 2;
// Two magic bytes, method, flags and four bytes of mtime come before it: 2 + 1 + 1 + 4 = 8.
constexpr std::size_t kExtraFlagsAt = 8;

}  // namespace

// Returns 0 for a refusal. Its tests for optional fields must match those in write_header, which
// writes without a bound.
std::size_t header_size(const MorlMemberFields* fields, std::size_t limit) {
    std::size_t size = kGzipHeaderSize;
    if (!fields) return size <= limit ? size : 0;
    if (fields->os < 0 || fields->os > 255) return 0;
    if (fields->extra_length > kMaxExtraLength || (fields->extra_length > 0 && !fields->extra)) return 0;
    // A non-null extra with length 0 still takes its two length bytes.
    if (fields->extra) size += kExtraLengthSize + fields->extra_length;
    if (fields->header_crc) size += kHeaderCrcSize;
    // Each text is looked at only as far as the room left under the limit,
    // which must hold its zero too.
    for (const char* text : {fields->name, fields->comment}) {
        if (!text) continue;
        // Keeps the unsigned limit - size below from wrapping.
        if (size >= limit) return 0;
        const std::size_t length = strnlen(text, limit - size);
        // No zero was found within the room left. With 10 bytes left, a text of 9 characters fits
        // and one of 10 is refused.
        if (length == limit - size) return 0;
        size += length + 1;
    }
    return size <= limit ? size : 0;
}

// Expects fields that header_size accepted and an out buffer of that size. The header is complete
// only after stamp_extra_flags.
void write_header(const MorlMemberFields* fields, unsigned char* out) {
    const MorlMemberFields none = {0, kGzipOsUnknown, 0, nullptr, nullptr, nullptr, 0, 0};
    const MorlMemberFields& f = fields ? *fields : none;
    uint8_t flags = 0;
    if (f.text) flags |= kGzipFlagText;
    if (f.header_crc) flags |= kGzipFlagHeaderCrc;
    if (f.extra) flags |= kGzipFlagExtra;
    if (f.name) flags |= kGzipFlagName;
    if (f.comment) flags |= kGzipFlagComment;

    unsigned char* at = out;
    *at++ = kGzipMagic1;
    *at++ = kGzipMagic2;
    *at++ = kGzipMethodDeflate;
    *at++ = flags;
    store_le32(at, f.mtime);
    at += 4;
    *at++ = 0;  // extra flags: stamped when the header is written
    *at++ = static_cast<unsigned char>(f.os);
    if (f.extra) {
        store_le16(at, static_cast<uint16_t>(f.extra_length));
        at += kExtraLengthSize;
        if (f.extra_length) std::memcpy(at, f.extra, f.extra_length);
        at += f.extra_length;
    }
    for (const char* text : {f.name, f.comment}) {
        if (!text) continue;
        const std::size_t length = std::strlen(text) + 1;  // with its zero
        std::memcpy(at, text, length);
        at += length;
    }
    // The last field, so at need not advance.
    if (f.header_crc) store_le16(at, 0);  // stamped with the extra flags
}

// The size must be the exact header size, since the CRC's place is counted back from the end. The
// extra flags go in first because the CRC covers them; it leaves itself out, so stamping again
// with other flags also works.
void stamp_extra_flags(unsigned char* header, std::size_t size, uint8_t extra_flags) {
    header[kExtraFlagsAt] = extra_flags;
    if (header[3] & kGzipFlagHeaderCrc) {
        const std::size_t covered = size - kHeaderCrcSize;
        store_le16(header + covered, static_cast<uint16_t>(crc32(0, header, covered) & 0xffff));
    }
}

}  // namespace morl::gzip_member
