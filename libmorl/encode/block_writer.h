// block_writer.h - turns the symbols of a block into a Deflate block: stored,
// fixed codes or dynamic codes, whichever is smallest for these symbols
// (computed exactly from their frequencies before anything is written).
#pragma once

#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/dynamic_header.h"
#include "encode/symbol_buffer.h"

namespace morl::block_writer {

// Which block types the caller allows for data blocks.
enum class Allowed : uint8_t {
    any,         // stored, fixed or dynamic
    fixed_only,  // fixed codes only (the fixed-codes strategy)
};

// Symbol frequencies of a block, end-of-block not counted.
struct Frequencies {
    uint32_t litlen[deflate_format::kNumLitLenSymbols];
    uint32_t distance[deflate_format::kNumDistanceSymbols];
};
void copy_counts(const SymbolBuffer& symbols, Frequencies& out);
// f -= g, symbol by symbol (g counts a part of what f counts).
void subtract_counts(Frequencies& f, const Frequencies& g);
// Adds the symbols [first, last) of `symbols` to `f`; returns the bytes
// they stand for.
uint32_t count_symbols(const SymbolBuffer& symbols, uint32_t first, uint32_t last, Frequencies& f);

// A code ready for writing: lengths and bit-reversed codes of both alphabets.
struct Codes {
    uint8_t litlen_len[deflate_format::kNumLitLenSymbols];
    uint16_t litlen_code[deflate_format::kNumLitLenSymbols];
    uint8_t distance_len[deflate_format::kNumDistanceSymbols];
    uint16_t distance_code[deflate_format::kNumDistanceSymbols];
};

// What coding a block's frequencies takes in each allowed form, with the
// dynamic code and header that were priced: a block is written from its
// plan, so that the code is built once however often its size is asked.
struct CodedPlan {
    Allowed allowed = Allowed::any;
    uint64_t literals = 0, matches = 0;  // the symbols counted
    uint64_t fixed = 0;             // bits in fixed codes
    uint64_t dynamic = UINT64_MAX;  // bits in dynamic codes; UINT64_MAX when not allowed
    Codes codes;                    // lengths of the dynamic code (codes filled when written)
    DynamicHeader header;
    uint64_t bits() const { return dynamic < fixed ? dynamic : fixed; }
};
void plan_coded(const Frequencies& freqs, Allowed allowed, CodedPlan& plan);

// Bits the smallest coded (fixed or dynamic, as allowed) block for these
// frequencies takes, header and end-of-block included.
uint64_t coded_bits(const Frequencies& freqs, Allowed allowed);

// Bits a stored copy of raw_len bytes takes starting at the writer's current
// bit position (several stored blocks when longer than 65535 bytes).
uint64_t stored_bits(uint32_t raw_len, unsigned bit_count);

// The code lengths a coded block used (for the parsers' cost model).
struct UsedLengths {
    bool coded = false;  // false: the block was stored
    uint8_t litlen[deflate_format::kNumLitLenSymbols];
    uint8_t distance[deflate_format::kNumDistanceSymbols];
};

// Writes symbols [first, last) as one block. `raw` is the uncompressed data
// they stand for (raw_len bytes), or null when it is no longer at hand, in
// which case no stored block is considered. Returns the bits written; when
// `used` is given it receives the code lengths of a coded block.
uint64_t write_block(BitWriter& out, const SymbolBuffer& symbols, uint32_t first, uint32_t last,
                     const Frequencies& freqs, const unsigned char* raw, uint32_t raw_len, bool final,
                     Allowed allowed, UsedLengths* used = nullptr);

// As write_block, from the plan of the symbols' frequencies (used up: its
// codes are overwritten).
uint64_t write_planned(BitWriter& out, const SymbolBuffer& symbols, uint32_t first, uint32_t last,
                       CodedPlan& plan, const unsigned char* raw, uint32_t raw_len, bool final,
                       UsedLengths* used = nullptr);

// Writes raw_len bytes as stored blocks.
void write_stored(BitWriter& out, const unsigned char* raw, uint32_t raw_len, bool final);

// The empty stored block of a flush: after it the output is byte-aligned
// and ends in 00 00 FF FF.
void write_flush_marker(BitWriter& out);

// The data-kind guess from literal frequencies: MORL_DATA_TEXT when the
// literals are printable text and whitespace only, else MORL_DATA_BINARY.
int guess_data_kind(const uint32_t* litlen_freq);

}  // namespace morl::block_writer
