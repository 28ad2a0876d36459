/*
 * Assembles Deflate streams bit by bit for tests, and puts zlib-style or gzip framing around
 * finished data. The builder's writers end up in bits(), which gathers a partial byte and moves it
 * to the output when it is full, so fields land in the order of the calls. A dynamic header must
 * come before dynamic symbols, because it stores the code tables they look up. The free functions
 * turn lengths into codes and matches into symbols with extra bits. Few values are checked, which
 * lets a test write malformed fields.
 */
#include "support/bit_stream_builder.h"

#include <stdexcept>

#include "checksum/checksum.h"
#include "format/deflate_format.h"

namespace morl_test {

namespace fmt = morl::deflate_format;

// Bit i of the value goes to the next free position of the pending byte, counting from its low
// end. For example, bits(1, 1).bits(1, 2) leaves 3 pending with three bits used. The count may be
// at most 32, the width of the value.
BitStreamBuilder& BitStreamBuilder::bits(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        pending_ |= ((value >> i) & 1u) << pending_bits_;
        if (++pending_bits_ == 8) {
            out_.push_back(static_cast<unsigned char>(pending_));
            pending_ = 0;
            pending_bits_ = 0;
        }
    }
    return *this;
}

// Huffman codes go out from their top bit down, the reverse of other fields, so the bits are sent
// one at a time. On a byte boundary, code(0x30, 8) gives the byte 0x0c.
BitStreamBuilder& BitStreamBuilder::code(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) bits((code >> i) & 1u, 1);
    return *this;
}

BitStreamBuilder& BitStreamBuilder::block_header(bool final, unsigned type) {
    return bits(final ? 1 : 0, 1).bits(type, 2);
}

BitStreamBuilder& BitStreamBuilder::align() {
    // Without the test, an aligned stream would gain a whole zero byte.
    if (pending_bits_ > 0) bits(0, 8 - pending_bits_);
    return *this;
}

// Nothing is aligned here: after a partial byte, the data straddles byte boundaries.
BitStreamBuilder& BitStreamBuilder::raw_bytes(const Bytes& data) {
    for (unsigned char b : data) bits(b, 8);
    return *this;
}

BitStreamBuilder& BitStreamBuilder::stored_block(bool final, const Bytes& data) {
    block_header(final, fmt::kStored).align();
    // The length field has 16 bits, so one block can hold at most 65535 bytes. Five bytes of data
    // give the fields 05 00 fa ff.
    const auto length = static_cast<uint16_t>(data.size());
    return stored_lengths(length, static_cast<uint16_t>(~length)).raw_bytes(data);
}

BitStreamBuilder& BitStreamBuilder::stored_lengths(uint16_t length, uint16_t complement) {
    return bits(length, 16).bits(complement, 16);
}

// Each range of symbols has its own code width and first code. Literal 'a' (97) becomes 0x30 + 97
// = 0x91 in 8 bits, and 256, the end of block, becomes seven zero bits.
BitStreamBuilder& BitStreamBuilder::fixed_symbol(unsigned symbol) {
    if (symbol < 144) return code(0x30 + symbol, 8);
    if (symbol < 256) return code(0x190 + symbol - 144, 9);
    if (symbol < 280) return code(symbol - 256, 7);
    return code(0xc0 + symbol - 280, 8);
}

BitStreamBuilder& BitStreamBuilder::fixed_literal(unsigned byte) { return fixed_symbol(byte); }

BitStreamBuilder& BitStreamBuilder::fixed_match(unsigned length, unsigned distance) {
    const auto l = length_symbol(length);
    // The namespace is spelled out because the member distance_symbol, which writes a code, hides
    // the free function of that name.
    const auto d = morl_test::distance_symbol(distance);
    fixed_symbol(l.symbol).bits(l.extra, l.extra_bits);
    // Fixed distance codes are the plain symbol number in five bits. Distance 6 is symbol 4 with
    // one extra bit set to 1.
    return code(d.symbol, 5).bits(d.extra, d.extra_bits);
}

BitStreamBuilder& BitStreamBuilder::dynamic_counts(unsigned litlen_count, unsigned distance_count,
                                                   unsigned code_length_count) {
    // The format stores each count less its minimum, so 286 literal/length codes are sent as 29.
    return bits(litlen_count - 257, 5).bits(distance_count - 1, 5).bits(code_length_count - 4, 4);
}

BitStreamBuilder& BitStreamBuilder::code_length_lengths(const std::vector<unsigned>& lengths) {
    for (unsigned len : lengths) bits(len, 3);
    return *this;
}

BitStreamBuilder& BitStreamBuilder::dynamic_header(bool final, const std::vector<uint8_t>& litlen_lengths,
                                                   const std::vector<uint8_t>& distance_lengths) {
    block_header(final, fmt::kDynamic);
    dynamic_counts(static_cast<unsigned>(litlen_lengths.size()), static_cast<unsigned>(distance_lengths.size()),
                   fmt::kNumCodeLengthSymbols);
    std::vector<uint8_t> code_length_code(fmt::kNumCodeLengthSymbols, 0);
    // Sixteen codes of four bits fill the code space exactly, and canonical numbering then gives
    // each length its own value as its code. The lengths passed in must stay within 0 to 15.
    for (unsigned s = 0; s < 16; ++s) code_length_code[s] = 4;
    for (uint8_t symbol : fmt::kCodeLengthOrder) bits(code_length_code[symbol], 3);
    const auto codes = canonical_codes(code_length_code);
    for (uint8_t len : litlen_lengths) code(codes[len], 4);
    for (uint8_t len : distance_lengths) code(codes[len], 4);
    // These tables replace those of an earlier dynamic block, so later symbols follow the latest
    // header.
    litlen_lengths_ = litlen_lengths;
    distance_lengths_ = distance_lengths;
    litlen_codes_ = canonical_codes(litlen_lengths);
    distance_codes_ = canonical_codes(distance_lengths);
    return *this;
}

BitStreamBuilder& BitStreamBuilder::litlen_symbol(unsigned symbol) {
    // at() throws for a symbol outside the table, and so for any symbol before the first dynamic
    // header. A symbol of length 0 writes no bits.
    return code(litlen_codes_.at(symbol), litlen_lengths_.at(symbol));
}

BitStreamBuilder& BitStreamBuilder::distance_symbol(unsigned symbol) {
    return code(distance_codes_.at(symbol), distance_lengths_.at(symbol));
}

BitStreamBuilder& BitStreamBuilder::dynamic_match(unsigned length, unsigned distance) {
    const auto l = length_symbol(length);
    const auto d = morl_test::distance_symbol(distance);
    litlen_symbol(l.symbol).bits(l.extra, l.extra_bits);
    return distance_symbol(d.symbol).bits(d.extra, d.extra_bits);
}

Bytes BitStreamBuilder::finish() {
    // Working on a copy leaves the pending bits in place, so the builder can go on after this
    // call.
    Bytes result = out_;
    if (pending_bits_ > 0) result.push_back(static_cast<unsigned char>(pending_));
    return result;
}

// Codes of one length are consecutive in symbol order, and each length starts after the shorter
// ones, shifted left by one. Lengths {2, 1, 3, 3} start at 0, 2 and 6 for one, two and three bits,
// giving codes {2, 0, 6, 7}.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    unsigned count[16] = {};
    for (uint8_t len : lengths) count[len]++;
    // Unused symbols take no code space; counting them would shift each first code.
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

SymbolWithExtra length_symbol(unsigned length) {
    // Searching from the largest base down finds the last entry that fits. Length 258 therefore
    // gets its own symbol 285 without extra bits, not 284 with 31 extra.
    for (unsigned i = fmt::kLengthBase.size(); i-- > 0;)
        if (length >= fmt::kLengthBase[i])
            return {fmt::kFirstLengthSymbol + i, length - fmt::kLengthBase[i], fmt::kLengthExtraBits[i]};
    throw std::invalid_argument("match length below 3");
}

SymbolWithExtra distance_symbol(unsigned distance) {
    // Distance 100 stops at base 97 and returns symbol 13 with extra value 3 in five bits.
    for (unsigned i = fmt::kDistanceBase.size(); i-- > 0;)
        if (distance >= fmt::kDistanceBase[i])
            return {i, distance - fmt::kDistanceBase[i], fmt::kDistanceExtraBits[i]};
    throw std::invalid_argument("distance 0");
}

Bytes wrap_stream(const Bytes& deflate_data, const Bytes& original, const Bytes* dictionary) {
    // The second byte 0xbb has bit 0x20 set, which announces the dictionary identifier that
    // follows.
    Bytes out = {0x78, static_cast<unsigned char>(dictionary ? 0xbb : 0x9c)};  // both multiples of 31
    if (dictionary) {
        const uint32_t id = morl::stream_checksum_portable(1, dictionary->data(), dictionary->size());
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(id >> shift));
    }
    out.insert(out.end(), deflate_data.begin(), deflate_data.end());
    const uint32_t sum = morl::stream_checksum_portable(1, original.data(), original.size());
    // The checksum goes out high byte first, unlike the gzip trailer.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(sum >> shift));
    return out;
}

Bytes gzip_plain_header() { return {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}; }

Bytes gzip_header(uint8_t flags, const Bytes& extra, const std::string& name, const std::string& comment) {
    Bytes h = {0x1f, 0x8b, 8, flags, 1, 2, 3, 4, 0, 3};
    if (flags & morl::wrapper::kGzipFlagExtra) {
        h.push_back(static_cast<unsigned char>(extra.size()));
        h.push_back(static_cast<unsigned char>(extra.size() >> 8));
        h.insert(h.end(), extra.begin(), extra.end());
    }
    // The extra byte copied is the terminating zero that ends the field.
    if (flags & morl::wrapper::kGzipFlagName) h.insert(h.end(), name.c_str(), name.c_str() + name.size() + 1);
    if (flags & morl::wrapper::kGzipFlagComment)
        h.insert(h.end(), comment.c_str(), comment.c_str() + comment.size() + 1);
    if (flags & morl::wrapper::kGzipFlagHeaderCrc) {
        // The header CRC covers all bytes before it, so it must be added last; only its low 16
        // bits are stored.
        const uint32_t crc = morl::crc32_portable(0, h.data(), h.size());
        h.push_back(static_cast<unsigned char>(crc));
        h.push_back(static_cast<unsigned char>(crc >> 8));
    }
    return h;
}

Bytes gzip_member(const Bytes& deflate_data, const Bytes& original, const Bytes& header) {
    Bytes out = header;
    out.insert(out.end(), deflate_data.begin(), deflate_data.end());
    const uint32_t crc = morl::crc32_portable(0, original.data(), original.size());
    // Gzip keeps the length modulo 2^32.
    const auto size = static_cast<uint32_t>(original.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(crc >> shift));
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(size >> shift));
    return out;
}

std::optional<Bytes> deflate_data_of_gzip(const Bytes& gzip) {
    // A 10-byte header and an 8-byte trailer make 18 the least size. Flags must be 0, since
    // optional fields would move the start of the data away from offset 10.
    if (gzip.size() < 18 || gzip[0] != 0x1f || gzip[1] != 0x8b || gzip[2] != 8 || gzip[3] != 0)
        return std::nullopt;
    return Bytes(gzip.begin() + 10, gzip.end() - 8);
}

}  // namespace morl_test
