// buffer_fuzzer.cpp - the whole-buffer calls morlEncode and morlDecode.
//
// Input layout: [mode] [window] [data...]. Mode bits 0-1: the format to
// decode (3: AUTO, encoded as gzip). Bit 2 clear: data is a hostile stream.
// Set: data is first compressed by morlEncode at the level of bits 3-6, and
// with bit 7 the stream is then cut short at a drawn length. The window byte
// gives the window size of a second decode through the internal entry point,
// which must come to the same verdict as the real one: on success with the
// same counts and bytes, on failure with output that agrees as far as both
// got (how far each got before failing may differ).
// Sources and destinations are exact heap blocks, so an access past either
// is caught.
#include <algorithm>

#include "common/buffer_windows.h"
#include "decode/decode_buffer.h"
#include "fuzz_input.h"

using namespace morl_fuzz;

namespace {

// Room for what a hostile stream may expand to; windows of a byte make
// each output byte a call, so not much more.
constexpr std::size_t kLargestRoom = 256u << 10;

struct Decoded {
    int code;
    std::size_t used, length;
    Bytes bytes;
};

Decoded decode_into(int format, const Bytes& stream, std::size_t room, std::size_t window) {
    const ExactBlock dest(room), source(stream);
    Decoded d{0, 0, 0, {}};
    d.code = morl::decode_buffer(format, source.get(), stream.size(), dest.get(), room, &d.used, &d.length, window);
    MORL_FUZZ_CHECK(d.used <= stream.size() && d.length <= room, static_cast<long>(d.used),
                    static_cast<long>(d.length));
    d.bytes.assign(dest.get(), dest.get() + d.length);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t mode = input.byte();
    const uint8_t window_code = input.byte();
    const int format = mode & 3;
    Bytes plain, stream;
    bool whole = false;  // a stream morlEncode wrote, uncut
    if (mode & 4) {
        plain = input.rest();
        const int encode_format = format == MORL_FORMAT_AUTO ? MORL_FORMAT_GZIP : format;
        const int level = ((mode >> 3) & 15) % 11 - 1;
        const std::size_t bound = morlEncodeBound(encode_format, plain.size());
        stream.resize(bound);
        std::size_t written = 0;
        int code = morlEncode(encode_format, level, plain.data(), plain.size(), stream.data(), bound, &written);
        MORL_FUZZ_CHECK(code == MORL_SUCCESS && written <= bound, code, static_cast<long>(written));
        stream.resize(written);
        Bytes short_room(written - 1);
        code = morlEncode(encode_format, level, plain.data(), plain.size(), short_room.data(), short_room.size(),
                          &written);
        MORL_FUZZ_CHECK(code == MORL_BUFFER_ERROR && written == 0, code);
        if (mode & 128) {
            const std::size_t cut = plain.empty() ? 0 : plain[0] * 257u % stream.size();
            stream.resize(cut);
        } else {
            whole = true;
        }
    } else {
        stream = input.rest();
    }

    const Decoded full = decode_into(format, stream, kLargestRoom, morl::kMaxBufferWindow);
    const std::size_t window = window_size(window_code, static_cast<uint32_t>(morl::kMaxBufferWindow));
    const Decoded windowed = decode_into(format, stream, kLargestRoom, window);
    MORL_FUZZ_CHECK(windowed.code == full.code, windowed.code, full.code);
    const std::size_t common = std::min(windowed.length, full.length);
    MORL_FUZZ_CHECK(std::equal(full.bytes.begin(), full.bytes.begin() + static_cast<long>(common),
                               windowed.bytes.begin()));
    if (full.code == MORL_SUCCESS)
        MORL_FUZZ_CHECK(windowed.used == full.used && windowed.length == full.length,
                        static_cast<long>(windowed.used), static_cast<long>(full.used));
    if (whole) {
        MORL_FUZZ_CHECK(full.code == MORL_SUCCESS && full.used == stream.size(), full.code);
        MORL_FUZZ_CHECK(full.bytes == plain);
    }
    if ((mode & 4) && !whole) MORL_FUZZ_CHECK(full.code == MORL_DATA_ERROR, full.code);
    if (full.code != MORL_SUCCESS) return 0;

    // Too little room is a buffer error with the room filled; enough room
    // gives the same stream; nothing after the stream is read as part of it.
    if (full.length > 0) {
        const Decoded tight = decode_into(format, stream, full.length - 1, window);
        MORL_FUZZ_CHECK(tight.code == MORL_BUFFER_ERROR && tight.length == full.length - 1, tight.code);
    }
    const Decoded exact = decode_into(format, stream, full.length, window);
    MORL_FUZZ_CHECK(exact.code == MORL_SUCCESS && exact.used == full.used && exact.bytes == full.bytes, exact.code);
    if (full.used > 0) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(full.used - 1));
        MORL_FUZZ_CHECK(decode_into(format, cut, kLargestRoom, window).code == MORL_DATA_ERROR);
    }
    return 0;
}
