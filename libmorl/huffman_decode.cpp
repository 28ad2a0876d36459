// huffman_decode.cpp - building canonical decode tables from code lengths.
#include "huffman_decode.h"

#include "deflate_format.h"

namespace morl::huffman {

namespace {

namespace fmt = morl::deflate_format;

constexpr Entry make_entry(unsigned flags, unsigned value, unsigned code_bits, unsigned extra_bits) {
    return (value << 16) | flags | (code_bits << 8) | (code_bits + extra_bits);
}

// The entry for `symbol` with a code of `code_bits` bits (counted from where
// this table's index starts).
Entry symbol_entry(CodeKind kind, unsigned symbol, unsigned code_bits) {
    switch (kind) {
        case CodeKind::code_lengths: {
            const unsigned extra = symbol == fmt::kRepeatPrevious   ? 2
                                 : symbol == fmt::kRepeatZeroShort  ? 3
                                 : symbol == fmt::kRepeatZeroLong   ? 7
                                                                    : 0;
            return make_entry(0, symbol, code_bits, extra);
        }
        case CodeKind::litlen:
            if (symbol < fmt::kEndOfBlock) return make_entry(kLiteral, symbol, code_bits, 0);
            if (symbol == fmt::kEndOfBlock) return make_entry(kEndOfBlock, 0, code_bits, 0);
            if (symbol < fmt::kFirstLengthSymbol + fmt::kLengthBase.size()) {
                const unsigned i = symbol - fmt::kFirstLengthSymbol;
                return make_entry(0, fmt::kLengthBase[i], code_bits, fmt::kLengthExtraBits[i]);
            }
            return make_entry(kInvalid, 0, code_bits, 0);  // 286, 287: reserved
        case CodeKind::distance:
            if (symbol < fmt::kDistanceBase.size())
                return make_entry(0, fmt::kDistanceBase[symbol], code_bits, fmt::kDistanceExtraBits[symbol]);
            return make_entry(kInvalid, 0, code_bits, 0);  // 30, 31: reserved
    }
    return make_entry(kInvalid, 0, code_bits, 0);
}

// The next canonical code of `bits` bits, in bit-reversed form: Deflate
// sends a code's most significant bit first and the table is indexed least
// significant bit first, so the table works with reversed codes. Adding one
// to a reversed code carries from the top bit down. A longer next code only
// appends zeros to the code, which reversed are zeros on top: the same value.
unsigned next_reversed_code(unsigned reversed, unsigned bits) {
    unsigned bit = 1u << (bits - 1);
    while (reversed & bit) bit >>= 1;
    return bit ? (reversed & (bit - 1)) + bit : 0;
}

}  // namespace

BuildResult build_decode_table(const uint8_t* lengths, unsigned count, CodeKind kind, Entry* table,
                               unsigned capacity) {
    constexpr unsigned kMaxBits = fmt::kMaxCodeBits;
    const unsigned root = root_bits(kind);
    const unsigned root_size = 1u << root;
    if (capacity < root_size) return BuildResult::too_large;

    unsigned per_length[kMaxBits + 1] = {};
    for (unsigned s = 0; s < count; ++s) per_length[lengths[s]]++;
    per_length[0] = 0;

    // Kraft sum: `left` counts the code space not yet taken at each length.
    int left = 1;
    unsigned codes = 0, max_len = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - static_cast<int>(per_length[len]);
        if (left < 0) return BuildResult::over_subscribed;
        codes += per_length[len];
        if (per_length[len]) max_len = len;
    }
    if (left > 0) {
        const bool degenerate = kind != CodeKind::code_lengths && codes == per_length[1] && codes <= 1;
        if (!degenerate) return BuildResult::incomplete;
        // Whatever the one code (if any) does not cover decodes as invalid;
        // one bit is enough to know that.
        for (unsigned i = 0; i < root_size; ++i) table[i] = make_entry(kInvalid, 0, 1, 0);
    }

    // Symbols sorted by code length, then by value: the canonical order.
    unsigned offset[kMaxBits + 2] = {};
    for (unsigned len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + per_length[len];
    uint16_t sorted[fmt::kNumLitLenSymbols];
    if (count > fmt::kNumLitLenSymbols) return BuildResult::too_large;
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s]) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);

    unsigned remaining[kMaxBits + 1];
    for (unsigned len = 0; len <= kMaxBits; ++len) remaining[len] = per_length[len];

    unsigned used = root_size;        // entries taken, root table included
    unsigned sub_prefix = ~0u;        // root index of the current second-level table
    unsigned sub_offset = 0, sub_bits = 0;
    unsigned reversed = 0;            // canonical code of the current symbol, reversed
    for (unsigned i = 0; i < codes; ++i) {
        const unsigned symbol = sorted[i];
        const unsigned len = lengths[symbol];
        if (len <= root) {
            const Entry e = symbol_entry(kind, symbol, len);
            for (unsigned j = reversed; j < root_size; j += 1u << len) table[j] = e;
        } else {
            const unsigned prefix = reversed & (root_size - 1);
            if (prefix != sub_prefix) {
                // A new second-level table: as wide as the codes sharing this
                // prefix need. Codes of one length fill it in canonical order,
                // so it grows while those left of this length cannot fill it.
                sub_bits = len - root;
                int space = 1 << sub_bits;
                while (sub_bits + root < max_len) {
                    space -= static_cast<int>(remaining[sub_bits + root]);
                    if (space <= 0) break;
                    ++sub_bits;
                    space <<= 1;
                }
                sub_offset = used;
                used += 1u << sub_bits;
                if (used > capacity) return BuildResult::too_large;
                table[prefix] = (sub_offset << 16) | kSubtable | (sub_bits << 8) | root;
                sub_prefix = prefix;
            }
            const Entry e = symbol_entry(kind, symbol, len - root);
            for (unsigned j = reversed >> root; j < (1u << sub_bits); j += 1u << (len - root))
                table[sub_offset + j] = e;
        }
        --remaining[len];
        reversed = next_reversed_code(reversed, len);
    }
    return BuildResult::ok;
}

namespace {

FixedTables build_fixed_tables() {
    FixedTables tables{};
    build_decode_table(fmt::kFixedLitLenLengths.data(), fmt::kNumLitLenSymbols, CodeKind::litlen,
                       tables.litlen, kLitLenTableSize);
    uint8_t distance_lengths[fmt::kNumDistanceSymbols];
    for (auto& len : distance_lengths) len = fmt::kFixedDistanceLength;
    build_decode_table(distance_lengths, fmt::kNumDistanceSymbols, CodeKind::distance, tables.distance,
                       kDistanceTableSize);
    return tables;
}

}  // namespace

const FixedTables& fixed_tables() {
    // Built on first use; the language makes the initialisation thread-safe.
    static const FixedTables tables = build_fixed_tables();
    return tables;
}

}  // namespace morl::huffman
