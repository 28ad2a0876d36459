// whole_decode.cpp - small files, member by member through morlDecode.
#include "whole_decode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace morl_cli {
namespace {

// Bounds of the memory the path keeps: the input as read, and the output
// buffer. Above them the stream is faster: the output goes to a descriptor
// either way, and a large buffer takes fresh pages the first time it is
// filled (measured for one file of 4 MB to decode: 13 ms of CPU whole, 11
// streamed; at 100 KB both 1.5 ms).
constexpr std::size_t input_limit = 1 << 20;
constexpr std::size_t output_limit = 1 << 20;
// The least output room: members of files whose last member is small.
constexpr std::size_t least_room = 256 << 10;
static_assert(least_room <= output_limit);

uint32_t get32(const unsigned char* in) {
    return in[0] | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

bool starts_member(const unsigned char* data, std::size_t size) {
    return size >= 2 && data[0] == magic_1 && data[1] == magic_2;
}

// A chunk of at least `size` bytes, `chunk` itself when large enough.
void make_room(Chunk& chunk, std::size_t size) {
    if (chunk.capacity() < size) chunk = Chunk(size);
    chunk.resize(chunk.capacity());
}

}  // namespace

bool read_whole(int fd, Chunk& input, int& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<uint64_t>(info.st_size) > input_limit)
        return false;
    make_room(input, static_cast<std::size_t>(info.st_size));
    input.resize(read_up_to(fd, input.data(), static_cast<std::size_t>(info.st_size), error));
    return true;
}

WholeDecode decode_whole(StreamRecord& record, HeaderReport& report, const Chunk& input, Chunk& output, int out_fd,
                         CodingResult& result, Progress& progress) {
    WholeDecode whole;
    const unsigned char* const data = input.data();
    const std::size_t size = input.size();
    // The last member's length field (modulo 4 GiB, and only a claim): a
    // file that says it holds more than the buffer streams from the start.
    if (size < member_trailer_size) return whole;
    const uint32_t claimed = get32(data + size - 4);
    if (claimed > output_limit) return whole;
    make_room(output, std::max<std::size_t>(claimed, least_room));
    std::size_t filled = 0;
    auto flush = [&] {
        if (out_fd >= 0 && filled > 0 && !write_all(out_fd, output.data(), filled)) whole.write_error = errno;
        filled = 0;
        return whole.write_error == 0;
    };
    std::size_t& at = whole.used;
    while (starts_member(data + at, size - at) && read_header(record, report, data + at, size - at)) {
        std::size_t taken = 0, made = 0;
        const int code = morlDecode(MORL_FORMAT_GZIP, data + at, size - at, output.data() + filled,
                                    output.size() - filled, &taken, &made);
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
