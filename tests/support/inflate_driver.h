// inflate_driver.h - drives the streaming decoder over a whole input with
// chosen window sizes, as a caller would, for the decoder suites.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "morl.h"
#include "support/test_data.h"

namespace morl_test {

struct DecodeResult {
    int code = 0;             // the last result (MORL_STREAM_END on success)
    Bytes output;
    std::size_t in_left = 0;  // input bytes not taken at the end
    std::string message;      // the record's message, when set
};

struct DecodeOptions {
    int format = MORL_FORMAT_WRAPPED;
    int window_bits = 15;
    // Window sizes per call: returns (input, output) room for the next call.
    std::function<std::pair<std::size_t, std::size_t>()> windows;
    const Bytes* dictionary = nullptr;  // loaded when asked for (or first, for raw)
    std::size_t output_room = 1 << 20;  // total room
};

// Whole windows: all input and all output room in one call.
std::function<std::pair<std::size_t, std::size_t>()> whole_windows();
std::function<std::pair<std::size_t, std::size_t>()> one_byte_windows();
// A seeded mix of one-byte, small and large windows.
std::function<std::pair<std::size_t, std::size_t>()> random_windows(uint32_t seed);

DecodeResult decode_stream(const Bytes& input, const DecodeOptions& options);

}  // namespace morl_test
