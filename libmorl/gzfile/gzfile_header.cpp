// gzfile_header.cpp - the gzip member header, field by field.
#include "gzfile/gzfile_header.h"

#include "checksum/checksum.h"
#include "common/portable.h"
#include "format/wrapper.h"

namespace morl::gz {

using namespace morl::wrapper;

// Checks a gzip member header and skips its optional fields without storing their contents. feed
// takes input in pieces of any size, with field_, count_, extra_left_ and crc_ holding the place
// between calls, and next_field chooses each finished field's successor from the flag byte. The
// CRC is added in runs of input by finish_crc rather than at each byte, so crc_ lags behind i
// until that runs.
HeaderStatus MemberHeaderParser::fail(const char* why) {
    problem_ = why;
    return HeaderStatus::bad;
}

MemberHeaderParser::Field MemberHeaderParser::next_field(Field field) const {
    const uint8_t flag = flags();
    // Falls through to the first later field whose flag is set: flags 0x0a lead from fixed to
    // name, then header_crc, then done.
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

HeaderStatus MemberHeaderParser::feed(const unsigned char* data, std::size_t size, std::size_t* used) {
    std::size_t i = 0;
    // Bytes [crc_from, i) still have to be added to the header CRC.
    std::size_t crc_from = 0;
    // Adds the pending run and empties it, so a repeated call adds nothing twice.
    auto finish_crc = [&] {
        crc_ = crc32(crc_, data + crc_from, i - crc_from);
        crc_from = i;
    };
    while (field_ != Field::done && i < size) {
        switch (field_) {
            case Field::fixed:
                fixed_[count_++] = data[i++];
                if (count_ == 1 && fixed_[0] != kGzipMagic1) return fail("not a gzip member");
                if (count_ == 2 && fixed_[1] != kGzipMagic2) return fail("not a gzip member");
                if (count_ == 3 && fixed_[2] != kGzipMethodDeflate) return fail("unknown compression method");
                if (count_ == 4 && (fixed_[3] & kGzipFlagsReserved)) return fail("reserved header flags set");
                if (count_ == kGzipHeaderSize) {
                    count_ = 0;
                    field_ = next_field(Field::fixed);
                }
                break;
            case Field::extra_length:
                pair_[count_++] = data[i++];
                if (count_ == 2) {
                    count_ = 0;
                    extra_left_ = load_le16(pair_);
                    // A zero length passes over the extra state at once, so a header that ends
                    // here completes without another byte.
                    field_ = extra_left_ ? Field::extra : next_field(Field::extra);
                }
                break;
            case Field::extra: {
                const std::size_t take = size - i < extra_left_ ? size - i : extra_left_;
                i += take;
                extra_left_ -= static_cast<uint32_t>(take);
                if (extra_left_ == 0) field_ = next_field(Field::extra);
                break;
            }
            case Field::name:
            case Field::comment: {
                // Zero-terminated text: skip to just after its zero.
                while (i < size && data[i] != 0) ++i;
                if (i < size) {
                    ++i;
                    field_ = next_field(field_);
                }
                break;
            }
            case Field::header_crc:
                // Closes the run before the first CRC byte, since the stored CRC does not cover
                // itself. If its two bytes are split between calls, the second finds count_ at 1
                // and leaves crc_ alone.
                if (count_ == 0) finish_crc();
                pair_[count_++] = data[i++];
                // Keeps the CRC byte just read out of the run that the last finish_crc adds.
                crc_from = i;
                if (count_ == 2) {
                    if (load_le16(pair_) != (crc_ & 0xffff)) return fail("header CRC mismatch");
                    field_ = Field::done;
                }
                break;
            case Field::done:
                break;
        }
    }
    // The pending run must be added before returning: the next call brings new data and starts
    // crc_from at 0 again.
    finish_crc();
    *used = i;
    return field_ == Field::done ? HeaderStatus::complete : HeaderStatus::need_more;
}

}  // namespace morl::gz
