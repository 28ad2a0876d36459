// whole_decode.cpp - small files, member by member through morlDecode.
#include "whole_decode.h"

#include <cerrno>
#include <memory>
#include <new>

#include "channel.h"

namespace morl_cli {
namespace {

// Bounds of the memory the path takes: the input as read, and one output
// buffer, allocated at this size (pages are only touched as written).
// Larger files stream with a few hundred KiB.
constexpr std::size_t input_limit = 4 << 20;
constexpr std::size_t output_limit = 32 << 20;

uint32_t get32(const unsigned char* in) {
    return in[0] | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

bool starts_member(const unsigned char* data, std::size_t size) {
    return size >= 2 && data[0] == magic_1 && data[1] == magic_2;
}

}  // namespace

bool small_enough(off_t size) { return size > 0 && static_cast<uint64_t>(size) <= input_limit; }

WholeDecode decode_whole(StreamRecord& record, HeaderReport& report, const unsigned char* data, std::size_t size,
                         int out_fd, CodingResult& result, Progress& progress) {
    WholeDecode whole;
    // The last member's length field (modulo 4 GiB, and only a claim): a
    // file that says it holds more than the buffer streams from the start.
    if (size < member_trailer_size || get32(data + size - 4) > output_limit) return whole;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[output_limit]);
    if (!buffer) return whole;
    std::size_t filled = 0;
    auto flush = [&] {
        if (out_fd >= 0 && filled > 0 && !write_all(out_fd, buffer.get(), filled)) whole.write_error = errno;
        filled = 0;
        return whole.write_error == 0;
    };
    std::size_t& at = whole.used;
    while (starts_member(data + at, size - at) && read_header(record, report, data + at, size - at)) {
        std::size_t taken = 0, made = 0;
        const int code = morlDecode(MORL_FORMAT_GZIP, data + at, size - at, buffer.get() + filled,
                                    output_limit - filled, &taken, &made);
        // No room left for this member: write out what is there and retry it.
        if (code == MORL_BUFFER_ERROR && filled > 0) {
            if (!flush()) return whole;
            continue;
        }
        if (code != MORL_SUCCESS) break;
        add_member(result, report, made, get32(data + at + taken - member_trailer_size));
        filled += made;
        at += taken;
        progress.advance(at);
    }
    flush();
    return whole;
}

}  // namespace morl_cli
