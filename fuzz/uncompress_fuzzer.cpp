// uncompress_fuzzer.cpp - the one-call decoder into destinations of every
// size around the true one.
//
// Input layout: [mode] [data...]. Mode bit 0 clear: data is a hostile
// stream. Set: data is first compressed (at the level of bits 1-4), and the
// stream may then be damaged at one drawn byte (bit 5). Each destination is
// a heap block of exactly its room, so a write past *dest_len is caught.
#include "fuzz_input.h"

using namespace morl_fuzz;

namespace {

constexpr uint32_t largest_room = 1u << 20;

struct Uncompressed {
    int code;
    uint32_t length;
    Bytes bytes;
};

Uncompressed uncompress_into(const Bytes& stream, uint32_t room) {
    // Exact blocks: no write past the room nor read past source_len goes unseen.
    const ExactBlock dest(room), source(stream);
    uint32_t length = room;
    int code = uncompress(dest.get(), &length, source.get(), static_cast<uint32_t>(stream.size()));
    Uncompressed result{code, length, {}};
    if (code == MORL_SUCCESS) {
        MORL_FUZZ_CHECK(length <= room, length, room);
        result.bytes.assign(dest.get(), dest.get() + length);
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t mode = input.byte();
    Bytes plain;
    Bytes stream;
    if (mode & 1) {
        plain = input.rest();
        uint32_t room = compressBound(static_cast<uint32_t>(plain.size()));
        stream.resize(room);
        int level = static_cast<int>((mode >> 1) & 15) % 11 - 1;
        int code = compressLevel(stream.data(), &room, plain.data(), static_cast<uint32_t>(plain.size()), level);
        MORL_FUZZ_CHECK(code == MORL_SUCCESS, code);
        MORL_FUZZ_CHECK(room <= compressBound(static_cast<uint32_t>(plain.size())), room);
        stream.resize(room);
        if ((mode & 32) && !plain.empty()) {
            stream[plain[0] * 131u % stream.size()] ^= static_cast<unsigned char>(1u << (mode >> 6));
            plain.clear();
        }
    } else {
        stream = input.rest();
    }

    const Uncompressed full = uncompress_into(stream, largest_room);
    if ((mode & 1) && !(mode & 32)) {
        MORL_FUZZ_CHECK(full.code == MORL_SUCCESS, full.code);
        MORL_FUZZ_CHECK(full.bytes == plain);
    }
    if (full.code != MORL_SUCCESS) {
        // Bad data stays bad whatever the room; only the kind of failure may
        // change when the room runs out first.
        for (uint32_t room : {0u, 1u, 2u, 100u, 4096u}) {
            const Uncompressed small = uncompress_into(stream, room);
            MORL_FUZZ_CHECK(small.code != MORL_SUCCESS || full.code == MORL_BUFFER_ERROR, small.code);
        }
        return 0;
    }

    // Every room near the true size, and the smallest ones: too little is a
    // buffer error and never a success; enough gives the same bytes.
    const uint32_t true_length = full.length;
    for (uint32_t room = true_length > 3 ? true_length - 3 : 0; room <= true_length + 3; ++room) {
        const Uncompressed attempt = uncompress_into(stream, room);
        if (room < true_length) {
            MORL_FUZZ_CHECK(attempt.code == MORL_BUFFER_ERROR, attempt.code, room);
        } else {
            MORL_FUZZ_CHECK(attempt.code == MORL_SUCCESS, attempt.code, room);
            MORL_FUZZ_CHECK(attempt.length == true_length && attempt.bytes == full.bytes);
        }
    }
    for (uint32_t room : {0u, 1u, true_length / 2}) {
        if (room >= true_length) continue;
        MORL_FUZZ_CHECK(uncompress_into(stream, room).code == MORL_BUFFER_ERROR, room);
    }
    return 0;
}
