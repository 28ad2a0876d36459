// huffman_build.h - length-limited Huffman code lengths and the canonical
// codes of RFC 1951 built from them, for the encoder.
//
// Lengths come from the in-place minimum-redundancy construction of Moffat
// and Katajainen over the symbols sorted by (frequency, symbol), which needs
// no heap and no tree nodes; when the longest code exceeds the limit the
// length counts are repaired against the Kraft sum and handed out again in
// frequency order. Ties are broken by symbol value, so the result depends on
// the frequencies alone: the same on every machine.
#pragma once

#include <cstdint>

namespace morl::huffman {

constexpr unsigned kMaxSymbols = 288;

// Fills lengths[0..count) with code lengths of at most max_bits for the
// frequencies freqs[0..count); unused symbols get 0. The code is always
// complete: when fewer than two symbols are used, one or two more get length
// 1, so that every decoder accepts it. count <= kMaxSymbols, max_bits <= 15.
void build_lengths(const uint32_t* freqs, unsigned count, unsigned max_bits, uint8_t* lengths);

// Canonical codes (RFC 1951, 3.2.2) for the lengths, each bit-reversed so that
// it can be written least-significant-bit first.
void build_codes(const uint8_t* lengths, unsigned count, uint16_t* codes);

}  // namespace morl::huffman
