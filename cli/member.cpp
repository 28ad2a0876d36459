// member.cpp - gzip member headers and trailers.
#include "member.h"

#include <morl.h>

namespace morl_cli {
namespace {

// Header fields (RFC 1952, 2.3.1).
constexpr unsigned char magic_1 = 0x1f, magic_2 = 0x8b, method_deflate = 8;
constexpr unsigned char flag_hcrc = 2, flag_extra = 4, flag_name = 8, flag_comment = 16;
constexpr unsigned char flags_reserved = 0xe0;
constexpr unsigned char extra_best = 2, extra_fastest = 4;
constexpr std::size_t fixed_size = 10;

void put32(unsigned char* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get32(const unsigned char* in) {
    return in[0] | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// Finds the end of a zero-terminated field starting at `at`; false when the
// data ends first.
bool skip_text(const unsigned char* data, std::size_t length, std::size_t& at) {
    while (at < length && data[at] != 0) ++at;
    if (at >= length) return false;
    ++at;
    return true;
}

}  // namespace

std::vector<unsigned char> encode_member_header(const MemberHeader& header, int level) {
    const unsigned char flags = header.has_name ? flag_name : 0;
    unsigned char fixed[fixed_size] = {magic_1, magic_2, method_deflate, flags};
    put32(&fixed[4], header.mtime);
    fixed[8] = level == 1 ? extra_fastest : level == 9 ? extra_best : 0;
    fixed[9] = header.os;
    std::vector<unsigned char> out(fixed, fixed + fixed_size);
    if (header.has_name) {
        for (char c : header.name) out.push_back(static_cast<unsigned char>(c));
        out.push_back(0);
    }
    return out;
}

void encode_member_trailer(unsigned char out[8], uint32_t crc, uint64_t length) {
    put32(out, crc);
    put32(out + 4, static_cast<uint32_t>(length));
}

HeaderResult decode_member_header(const unsigned char* data, std::size_t length, MemberHeader& header,
                                  std::size_t& used) {
    if (length >= 1 && data[0] != magic_1) return HeaderResult::not_gzip;
    if (length >= 2 && data[1] != magic_2) return HeaderResult::not_gzip;
    if (length < fixed_size) return HeaderResult::incomplete;
    if (data[2] != method_deflate || (data[3] & flags_reserved) != 0) return HeaderResult::bad;
    const unsigned char flags = data[3];
    header = MemberHeader();
    header.mtime = get32(&data[4]);
    header.extra_flags = data[8];
    header.os = data[9];
    std::size_t at = fixed_size;
    auto incomplete = [&] { return length >= max_header_size ? HeaderResult::bad : HeaderResult::incomplete; };
    if (flags & flag_extra) {
        if (length < at + 2) return incomplete();
        at += 2 + (data[at] | std::size_t{data[at + 1]} << 8);
        if (length < at) return incomplete();
    }
    if (flags & flag_name) {
        std::size_t start = at;
        if (!skip_text(data, length, at)) return incomplete();
        header.name.assign(reinterpret_cast<const char*>(data + start), at - 1 - start);
        header.has_name = true;
    }
    if ((flags & flag_comment) && !skip_text(data, length, at)) return incomplete();
    if (flags & flag_hcrc) {
        if (length < at + 2) return incomplete();
        uint32_t crc = morlCrc32(0, data, at);
        if ((crc & 0xffff) != (data[at] | uint32_t{data[at + 1]} << 8)) return HeaderResult::bad;
        at += 2;
    }
    used = at;
    return HeaderResult::complete;
}

}  // namespace morl_cli
