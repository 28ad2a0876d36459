// deflate_reader.h - a small, plain Deflate reader for the encoder's tests:
// it decodes a raw stream symbol by symbol and records what it saw (block
// types, literals, match lengths and distances), so that tests can check
// which symbols an encoder setting uses. Written for clarity, not speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/test_data.h"

namespace morl_test {

struct DeflateSymbols {
    std::size_t stored_blocks = 0, fixed_blocks = 0, dynamic_blocks = 0;
    std::size_t literals = 0, matches = 0;
    std::size_t largest_distance = 0;
    std::size_t distance_other_than_one = 0;  // matches whose distance is not 1
    std::size_t distance_up_to_64 = 0;        // matches reaching back at most 64 bytes
    std::size_t stored_bytes = 0;
};

struct DeflateReadResult {
    bool ok = false;
    std::string error;       // what went wrong when !ok
    Bytes data;              // the decoded bytes (after the dictionary)
    std::size_t consumed = 0;  // bytes of input up to the end of the final block
    DeflateSymbols symbols;
};

// Decodes the raw Deflate stream starting at in[offset]; matches may reach
// into `dictionary`, which precedes the data.
DeflateReadResult read_deflate(const Bytes& in, std::size_t offset = 0, const Bytes& dictionary = {});

// Unwraps the stream wrapper or a gzip member (checking header, dictionary
// identifier and trailer) and decodes it; `format` is a MorlFormat.
DeflateReadResult read_stream(const Bytes& in, int format, const Bytes& dictionary = {});

}  // namespace morl_test
