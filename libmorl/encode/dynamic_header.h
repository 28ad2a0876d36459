// dynamic_header.h - the header of a dynamic block: the code lengths of both
// alphabets, run-length coded with the code-length alphabet, and that
// alphabet's own code.
#pragma once

#include <cstdint>

#include "encode/bit_writer.h"
#include "format/deflate_format.h"

namespace morl::block_writer {

struct DynamicHeader {
    unsigned hlit = 0, hdist = 0, hclen = 0;  // lengths sent of each alphabet
    uint8_t cl_len[deflate_format::kNumCodeLengthSymbols];
    uint16_t cl_code[deflate_format::kNumCodeLengthSymbols];  // filled by finish_header
    // The run-length coded sequence: code-length symbols and their extra bits.
    uint8_t rle_symbol[deflate_format::kNumLitLenSymbols + deflate_format::kNumDistanceSymbols];
    uint8_t rle_extra[deflate_format::kNumLitLenSymbols + deflate_format::kNumDistanceSymbols];
    unsigned rle_count = 0;
    uint64_t bits = 0;  // the header's size, the 3 block-type bits included
};

// Plans the header for these code lengths (kNumLitLenSymbols and
// kNumDistanceSymbols of them): everything but cl_code.
void plan_header(const uint8_t* litlen_len, const uint8_t* distance_len, DynamicHeader& h);

// Writes the header planned, after the 3 block-type bits.
void write_header(BitWriter& out, DynamicHeader& h);

}  // namespace morl::block_writer
