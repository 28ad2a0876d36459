// gzip_member.cpp - the gzip member header, field by field, and the trailer
// check.
#include "format/gzip_member.h"

#include <algorithm>
#include <cstring>

#include "checksum/checksum.h"
#include "common/portable.h"

namespace morl::gzip_member {

using namespace morl::wrapper;

// Walks a gzip member header field by field and, separately, compares a member's trailer with the
// decoded data. feed is a resumable state machine: field_ names the field being read, while
// count_, extra_left_ and crc_ carry partial progress between calls, so input may be split at any
// byte. When a field is complete, next_field picks its successor from the flag byte; contents go
// to the sink through hand along the way.
HeaderStatus HeaderParser::fail(const char* why) {
    problem_ = why;
    return HeaderStatus::bad;
}

HeaderParser::Field HeaderParser::next_field(Field field) const {
    const uint8_t flag = flags();
    // Enters at the field just finished and falls through in header order to the next one
    // announced. With flags 0x12, fixed leads to comment, comment to header_crc and header_crc to
    // done. fixed_[3] must have been read by then.
    switch (field) {
        case Field::fixed:
            if (flag & kGzipFlagExtra) return Field::extra_length;
            [[fallthrough]];
        case Field::extra_length:
        case Field::extra:
            if (flag & kGzipFlagName) return Field::name;
            [[fallthrough]];
        case Field::name:
            if (flag & kGzipFlagComment) return Field::comment;
            [[fallthrough]];
        case Field::comment:
            if (flag & kGzipFlagHeaderCrc) return Field::header_crc;
            [[fallthrough]];
        case Field::header_crc:
        case Field::done:
            return Field::done;
    }
    return Field::done;
}

bool HeaderParser::fixed_bytes_valid() {
    // count_ guards each test, so bytes that have not arrived are not judged and a wrong byte is
    // refused without waiting for all ten.
    if ((count_ > 0 && fixed_[0] != kGzipMagic1) || (count_ > 1 && fixed_[1] != kGzipMagic2)) {
        fail("not a gzip member header");
        return false;
    }
    if (count_ > 2 && fixed_[2] != kGzipMethodDeflate) {
        fail("unknown compression method");
        return false;
    }
    if (count_ > 3 && (fixed_[3] & kGzipFlagsReserved)) {
        fail("reserved gzip header flags set");
        return false;
    }
    return true;
}

HeaderStatus HeaderParser::feed(const unsigned char* data, std::size_t size, std::size_t* used) {
    std::size_t i = 0;
    // Each case takes what it can of its field from data[i, size), adds it to
    // the header CRC and moves on once the field is complete.
    while (field_ != Field::done && i < size) {
        const std::size_t avail = size - i;
        const unsigned char* at = data + i;
        switch (field_) {
            case Field::fixed: {
                // Capped at what the ten bytes still lack: inputs of 4 and then 20 bytes give
                // takes of 4 and 6.
                const std::size_t take = std::min<std::size_t>(avail, kGzipHeaderSize - count_);
                std::memcpy(fixed_ + count_, at, take);
                count_ += static_cast<uint32_t>(take);
                if (!fixed_bytes_valid()) {
                    *used = i;
                    return HeaderStatus::bad;
                }
                crc_ = crc32(crc_, at, take);
                i += take;
                if (count_ < kGzipHeaderSize) break;
                hand(HeaderField::flags, fixed_ + 3, 1, true);
                hand(HeaderField::time, fixed_ + 4, 4, true);
                hand(HeaderField::extra_flags, fixed_ + 8, 1, true);
                hand(HeaderField::os, fixed_ + 9, 1, true);
                count_ = 0;
                field_ = next_field(Field::fixed);
                break;
            }
            case Field::extra_length:
                pair_[count_++] = *at;
                crc_ = crc32(crc_, at, 1);
                ++i;
                if (count_ < 2) break;
                count_ = 0;
                extra_left_ = load_le16(pair_);
                if (extra_left_ > 0) {
                    field_ = Field::extra;
                } else {
                    // An empty field still gets its closing piece. Moving on at once lets a header
                    // that ends here complete without another input byte.
                    hand(HeaderField::extra, at, 0, true);
                    field_ = next_field(Field::extra);
                }
                break;
            case Field::extra: {
                const std::size_t take = std::min<std::size_t>(avail, extra_left_);
                // Lowered before the bytes are handed on, so that ends is right: 5 bytes arriving
                // as 3 and 2 give false, then true.
                extra_left_ -= static_cast<uint32_t>(take);
                hand(HeaderField::extra, at, take, extra_left_ == 0);
                crc_ = crc32(crc_, at, take);
                i += take;
                if (extra_left_ == 0) field_ = next_field(Field::extra);
                break;
            }
            case Field::name:
            case Field::comment: {
                // Zero-terminated text: up to and with its zero.
                const auto* zero = static_cast<const unsigned char*>(std::memchr(at, 0, avail));
                const std::size_t text = zero ? static_cast<std::size_t>(zero - at) : avail;
                hand(field_ == Field::name ? HeaderField::name : HeaderField::comment, at, text, zero != nullptr);
                // The zero is consumed and enters the CRC but is not handed on: "ab" and its zero
                // give text 2, take 3. A zero that opens a later input yields an empty closing
                // piece.
                const std::size_t take = zero ? text + 1 : text;
                crc_ = crc32(crc_, at, take);
                i += take;
                if (zero) field_ = next_field(field_);
                break;
            }
            case Field::header_crc:
                // Not part of what it checks: kept out of crc_.
                pair_[count_++] = *at;
                ++i;
                if (count_ < 2) break;
                // The stored value is the low half of the CRC-32, low byte first: a crc_ of
                // 0x12345678 needs the bytes 0x78, 0x56.
                if (load_le16(pair_) != (crc_ & 0xffff)) {
                    *used = i;
                    return fail("gzip header CRC mismatch");
                }
                field_ = Field::done;
                break;
            case Field::done:
                break;
        }
    }
    *used = i;
    return field_ == Field::done ? HeaderStatus::complete : HeaderStatus::need_more;
}

// Reads 8 bytes and reports the CRC first when both values differ. data_length holds only 32 bits,
// so a member of 2^32 + 5 bytes is compared as 5.
const char* trailer_problem(const unsigned char* trailer, uint32_t data_crc, uint32_t data_length) {
    if (load_le32(trailer) != data_crc) return "CRC-32 mismatch in the gzip trailer";
    if (load_le32(trailer + 4) != data_length) return "length mismatch in the gzip trailer";
    return nullptr;
}

}  // namespace morl::gzip_member
