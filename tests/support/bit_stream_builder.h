// bit_stream_builder.h - a small bit-level writer for hand-built Deflate
// streams: one call per named field of RFC 1951, so that a test reads like
// the stream it builds, malformed fields included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/wrapper.h"
#include "support/test_data.h"

namespace morl_test {

class BitStreamBuilder {
  public:
    // A field of `count` bits, least significant bit first (header fields,
    // extra bits, LEN/NLEN).
    BitStreamBuilder& bits(uint32_t value, unsigned count);
    // A Huffman code of `length` bits, most significant bit first.
    BitStreamBuilder& code(uint32_t code, unsigned length);
    BitStreamBuilder& block_header(bool final, unsigned type);
    // Pads with zero bits to the next byte boundary.
    BitStreamBuilder& align();
    BitStreamBuilder& raw_bytes(const Bytes& data);

    // A whole stored block: header, padding, LEN, NLEN, data.
    BitStreamBuilder& stored_block(bool final, const Bytes& data);
    // Only LEN and NLEN (after a stored block header), for bad complements.
    BitStreamBuilder& stored_lengths(uint16_t length, uint16_t complement);

    // Symbols of the fixed codes (block type 1).
    BitStreamBuilder& fixed_literal(unsigned byte);
    BitStreamBuilder& fixed_symbol(unsigned symbol);  // any of 0..287
    BitStreamBuilder& fixed_end_of_block() { return fixed_symbol(256); }
    // A match: length symbol with extra bits, then distance code and extra bits.
    BitStreamBuilder& fixed_match(unsigned length, unsigned distance);

    // Dynamic block header fields.
    BitStreamBuilder& dynamic_counts(unsigned litlen_count, unsigned distance_count,
                                     unsigned code_length_count);
    // The 3-bit code-length code lengths, in the order the format sends them.
    BitStreamBuilder& code_length_lengths(const std::vector<unsigned>& lengths_in_send_order);

    // A complete dynamic block header for the given code lengths, using a
    // code-length code that gives symbols 0..15 four bits each (no repeats).
    // Afterwards litlen_code()/distance_code() emit symbols of these codes.
    BitStreamBuilder& dynamic_header(bool final, const std::vector<uint8_t>& litlen_lengths,
                                     const std::vector<uint8_t>& distance_lengths);
    BitStreamBuilder& litlen_symbol(unsigned symbol);
    BitStreamBuilder& distance_symbol(unsigned symbol);
    // A match through the current dynamic codes.
    BitStreamBuilder& dynamic_match(unsigned length, unsigned distance);

    // The stream so far, padded to a whole byte.
    Bytes finish();

  private:
    Bytes out_;
    uint32_t pending_ = 0;
    unsigned pending_bits_ = 0;
    std::vector<uint8_t> litlen_lengths_, distance_lengths_;
    std::vector<uint32_t> litlen_codes_, distance_codes_;
};

// Canonical codes for code lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths);

// Symbol, extra bits and their count for a match length or distance.
struct SymbolWithExtra {
    unsigned symbol, extra, extra_bits;
};
SymbolWithExtra length_symbol(unsigned length);
SymbolWithExtra distance_symbol(unsigned distance);

// Framing around raw Deflate data: the stream wrapper (2-byte header,
// optional dictionary identifier, stream checksum of `original`), and a
// gzip member (the given header, CRC-32 and length of `original`).
Bytes wrap_stream(const Bytes& deflate_data, const Bytes& original, const Bytes* dictionary = nullptr);
Bytes gzip_member(const Bytes& deflate_data, const Bytes& original, const Bytes& header);
// A minimal gzip header (no optional fields).
Bytes gzip_plain_header();
// A gzip header with the given flags and the optional fields they announce
// (time 0x04030201, system 3), its header CRC when the flags ask for one.
Bytes gzip_header(uint8_t flags, const Bytes& extra, const std::string& name, const std::string& comment);
// Every flag of an optional field, and the text hint.
constexpr uint8_t kGzipAllFlags = morl::wrapper::kGzipFlagExtra | morl::wrapper::kGzipFlagName |
                                  morl::wrapper::kGzipFlagComment | morl::wrapper::kGzipFlagHeaderCrc |
                                  morl::wrapper::kGzipFlagText;

// The raw Deflate data inside a one-member gzip file without optional fields
// (as the system gzip tool writes with -n), or nothing when it is not one.
std::optional<Bytes> deflate_data_of_gzip(const Bytes& gzip);

}  // namespace morl_test
