// huffman_decode.h - canonical Huffman decode tables for the decoder.
//
// A table is indexed by the next `root` bits of the input (least significant
// first, as Deflate sends codes reversed). Each entry says at once what the
// code means and how many bits it and its extra bits take, so the common
// symbol costs one lookup: for length and distance codes the base value and
// the number of extra bits are folded into the entry. Codes longer than the
// root bits go through one second-level table, reached through a pointer
// entry of the root table.
//
// Building validates the code lengths: over-subscribed sets are always
// rejected; incomplete sets are rejected too, except the degenerate cases
// RFC 1951 allows for literal/length and distance codes (no code at all, or
// a single code of one bit), whose unused bit patterns decode as invalid.
#pragma once

#include <cstdint>

namespace morl::huffman {

// One table entry:
//   bits  0-7   bits to drop for the whole symbol: code plus extra bits
//               (for a pointer entry: the root bits); at most 28, so bits
//               6-7 are always zero
//   bits  8-11  length of the code itself (for a pointer entry: index bits
//               of the second-level table)
//   bits 12-15  kind flags below (none set: a length or distance code)
//   bits 16-31  value: literal byte, base length, base distance, code-length
//               symbol, or the second-level table's offset
using Entry = uint32_t;

constexpr Entry kInvalid = 1u << 12;     // a bit pattern that is no code
constexpr Entry kEndOfBlock = 1u << 13;
constexpr Entry kSubtable = 1u << 14;    // pointer to a second-level table
constexpr Entry kLiteral = 1u << 15;

// Totals never exceed 15 + 13 bits, so the mask can be 6 bits wide, which
// lets a shift by it compile to a bare shift.
constexpr unsigned entry_total_bits(Entry e) { return e & 0x3f; }
constexpr unsigned entry_code_bits(Entry e) { return (e >> 8) & 0xf; }
constexpr unsigned entry_value(Entry e) { return e >> 16; }
// The extra bits' value, from the input bits as they were before the entry's
// code was dropped. Bits 6-7 of every entry are zero, so the low byte is the
// total bit count (x86's BZHI takes exactly that byte as its index); and in
// an entry with extra bits no flag is set, so bits 8-13 hold just the code's
// length, and a 64-bit shift by them needs no mask on machines whose shifts
// take the count modulo 64.
constexpr unsigned entry_extra(Entry e, uint64_t bits) {
    return static_cast<unsigned>((bits & ((uint64_t{1} << (e & 0xff)) - 1)) >> ((e >> 8) & 0x3f));
}

enum class CodeKind { code_lengths, litlen, distance };

// Root bits per code. 11 bits for literal/length codes keeps the root table
// (8 KiB) in the first-level cache while almost every code of real data
// decodes with one lookup; distance codes are fewer and shorter.
constexpr unsigned kCodeLengthRootBits = 7;
constexpr unsigned kLitLenRootBits = 11;
constexpr unsigned kDistanceRootBits = 8;

// The largest table any valid code needs with these root bits (root table
// plus all second-level tables), for 288 literal/length, 32 distance and 19
// code-length symbols with codes of at most 15 (7) bits. A second-level
// table is as wide as the longest code under its prefix, so the worst code
// spends its symbols on many prefixes with long codes; the test
// HuffmanDecodeTables.SizesAreTheLargestAValidCodeNeeds searches every such
// layout, recomputes these bounds and builds the code that reaches each.
constexpr unsigned kCodeLengthTableSize = 128;
constexpr unsigned kLitLenTableSize = 2342;
constexpr unsigned kDistanceTableSize = 402;

constexpr unsigned root_bits(CodeKind kind) {
    return kind == CodeKind::litlen ? kLitLenRootBits
         : kind == CodeKind::distance ? kDistanceRootBits
                                      : kCodeLengthRootBits;
}

enum class BuildResult { ok, over_subscribed, incomplete, too_large };

// Builds the table for `count` code lengths (0 = symbol unused) into
// `table`, which holds `capacity` entries. Code-length symbols 16..18 carry
// their repeat-count extra bits (2, 3, 7) in the entry.
BuildResult build_decode_table(const uint8_t* lengths, unsigned count, CodeKind kind, Entry* table,
                               unsigned capacity);

// The tables of the fixed codes (block type 1), built once for all streams.
struct FixedTables {
    Entry litlen[kLitLenTableSize];
    Entry distance[kDistanceTableSize];
};
const FixedTables& fixed_tables();

}  // namespace morl::huffman
