// huffman_decode.cpp - building canonical decode tables from code lengths.
#include "decode/huffman_decode.h"

#include <array>
#include <bit>
#include <cstddef>
#include <span>

#include "decode/copy_block.h"
#include "format/deflate_format.h"

namespace morl::huffman {

namespace {

namespace fmt = morl::deflate_format;

constexpr Entry make_entry(unsigned flags, unsigned value, unsigned code_bits, unsigned extra_bits) {
    return (value << 16) | flags | (code_bits << 8) | (code_bits + extra_bits);
}

// What an entry says of a symbol apart from its code's length: kind flags,
// value and extra bits. The entry for a code of n bits adds n to both bit
// counts, which adding n * kCodeBitsUnit does (the fields cannot carry).
constexpr Entry kCodeBitsUnit = make_entry(0, 0, 1, 0);

template <std::size_t N>
using SymbolInfo = std::array<Entry, N>;

constexpr SymbolInfo<fmt::kNumLitLenSymbols> make_litlen_info() {
    SymbolInfo<fmt::kNumLitLenSymbols> info{};
    for (unsigned s = 0; s < fmt::kNumLitLenSymbols; ++s) {
        if (s < fmt::kEndOfBlock) {
            info[s] = make_entry(kLiteral, s, 0, 0);
        } else if (s == fmt::kEndOfBlock) {
            info[s] = make_entry(kEndOfBlock, 0, 0, 0);
        } else if (s < fmt::kFirstLengthSymbol + fmt::kLengthBase.size()) {
            const unsigned i = s - fmt::kFirstLengthSymbol;
            info[s] = make_entry(0, fmt::kLengthBase[i], 0, fmt::kLengthExtraBits[i]);
        } else {
            info[s] = make_entry(kInvalid, 0, 0, 0);  // 286, 287: reserved
        }
    }
    return info;
}

constexpr SymbolInfo<fmt::kNumDistanceSymbols> make_distance_info() {
    SymbolInfo<fmt::kNumDistanceSymbols> info{};
    for (unsigned s = 0; s < fmt::kNumDistanceSymbols; ++s)
        info[s] = s < fmt::kDistanceBase.size()
                      ? make_entry(0, fmt::kDistanceBase[s], 0, fmt::kDistanceExtraBits[s])
                      : make_entry(kInvalid, 0, 0, 0);  // 30, 31: reserved
    return info;
}

constexpr SymbolInfo<fmt::kNumCodeLengthSymbols> make_code_length_info() {
    SymbolInfo<fmt::kNumCodeLengthSymbols> info{};
    for (unsigned s = 0; s < fmt::kNumCodeLengthSymbols; ++s) {
        const unsigned extra = s == fmt::kRepeatPrevious   ? 2
                             : s == fmt::kRepeatZeroShort  ? 3
                             : s == fmt::kRepeatZeroLong   ? 7
                                                           : 0;
        info[s] = make_entry(0, s, 0, extra);
    }
    return info;
}

constexpr auto kLitLenInfo = make_litlen_info();
constexpr auto kDistanceInfo = make_distance_info();
constexpr auto kCodeLengthInfo = make_code_length_info();

// The symbol information of each kind, as long as its alphabet.
std::span<const Entry> symbol_info(CodeKind kind) {
    switch (kind) {
        case CodeKind::code_lengths:
            return kCodeLengthInfo;
        case CodeKind::litlen:
            return kLitLenInfo;
        case CodeKind::distance:
            return kDistanceInfo;
    }
    return kLitLenInfo;
}

// Doubles the filled front of the root table until it spans 2^to_bits
// entries. An entry for a code of n bits repeats every 2^n entries, so a
// front holding every code of up to `from_bits` bits, copied after itself,
// holds them for the doubled width too.
void replicate(Entry* table, unsigned from_bits, unsigned to_bits) {
    for (unsigned size = 1u << from_bits; size < (1u << to_bits); size <<= 1)
        copy_block(reinterpret_cast<unsigned char*>(table + size), reinterpret_cast<const unsigned char*>(table),
                   size * sizeof(Entry));
}

// The next canonical code of `bits` bits, in bit-reversed form: Deflate
// sends a code's most significant bit first and the table is indexed least
// significant bit first, so the table works with reversed codes. Adding one
// to a reversed code carries from the top bit down. A longer next code only
// appends zeros to the code, which reversed are zeros on top: the same value.
// The carry stops at the highest zero bit, found by one bit scan (a loop over
// the bits mispredicts its exit for nearly every code).
unsigned next_reversed_code(unsigned reversed, unsigned bits) {
    const unsigned zeros = ~reversed & ((1u << bits) - 1);
    const unsigned bit = std::bit_floor(zeros);  // 0 after the last code of a complete set
    return zeros ? (reversed & (bit - 1)) + bit : 0;
}

}  // namespace

BuildResult build_decode_table(const uint8_t* lengths, unsigned count, CodeKind kind, Entry* table,
                               unsigned capacity) {
    constexpr unsigned kMaxBits = fmt::kMaxCodeBits;
    const unsigned root = root_bits(kind);
    const unsigned root_size = 1u << root;
    if (capacity < root_size) return BuildResult::too_large;
    const std::span<const Entry> info = symbol_info(kind);
    if (count > info.size()) return BuildResult::too_large;

    // Symbols counted, and later sorted, in kStrands strands of consecutive
    // symbols, each with counts of its own: runs of equal lengths (the
    // common case) then make kStrands independent chains of increments
    // instead of one, whose every step waits for the last through memory.
    constexpr unsigned kStrands = 4;
    const unsigned strand_size = count / kStrands;  // the last strand also takes the remainder
    unsigned strand_count[kStrands][kMaxBits + 1] = {};
    for (unsigned i = 0; i < strand_size; ++i)
        for (unsigned q = 0; q < kStrands; ++q) strand_count[q][lengths[q * strand_size + i]]++;
    for (unsigned s = kStrands * strand_size; s < count; ++s) strand_count[kStrands - 1][lengths[s]]++;
    unsigned per_length[kMaxBits + 1];
    for (unsigned len = 0; len <= kMaxBits; ++len) {
        per_length[len] = 0;
        for (unsigned q = 0; q < kStrands; ++q) per_length[len] += strand_count[q][len];
    }

    // Kraft sum: `left` counts the code space not yet taken at each length.
    int left = 1;
    unsigned codes = 0, max_len = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - static_cast<int>(per_length[len]);
        if (left < 0) return BuildResult::over_subscribed;
        codes += per_length[len];
        if (per_length[len]) max_len = len;
    }
    // The front of the root table filled so far spans 2^filled_bits entries.
    unsigned filled_bits = 0;
    if (left > 0) {
        const bool degenerate = kind != CodeKind::code_lengths && codes == per_length[1] && codes <= 1;
        if (!degenerate) return BuildResult::incomplete;
        // Whatever the one code (if any) does not cover decodes as invalid;
        // one bit is enough to know that.
        table[0] = table[1] = make_entry(kInvalid, 0, 1, 0);
        filled_bits = 1;
    }

    // Symbols sorted by code length, then by value: the canonical order;
    // the unused ones (length 0) after them all. Each strand's symbols of a
    // length go after those of the strands before it.
    unsigned next_slot[kStrands][kMaxBits + 1];
    unsigned slot = 0;
    for (unsigned n = 1; n <= kMaxBits + 1; ++n) {
        const unsigned len = n % (kMaxBits + 1);
        for (unsigned q = 0; q < kStrands; ++q) {
            next_slot[q][len] = slot;
            slot += strand_count[q][len];
        }
    }
    uint16_t sorted[fmt::kNumLitLenSymbols];
    for (unsigned i = 0; i < strand_size; ++i)
        for (unsigned q = 0; q < kStrands; ++q) {
            const unsigned s = q * strand_size + i;
            sorted[next_slot[q][lengths[s]]++] = static_cast<uint16_t>(s);
        }
    for (unsigned s = kStrands * strand_size; s < count; ++s)
        sorted[next_slot[kStrands - 1][lengths[s]]++] = static_cast<uint16_t>(s);

    // Codes of each length not yet placed; read only for lengths beyond the
    // root bits.
    unsigned remaining[kMaxBits + 1];
    for (unsigned len = 0; len <= kMaxBits; ++len) remaining[len] = per_length[len];

    unsigned used = root_size;        // entries taken, root table included
    unsigned sub_prefix = ~0u;        // root index of the current second-level table
    unsigned sub_offset = 0, sub_bits = 0;
    unsigned reversed = 0;            // canonical code of the current symbol, reversed
    // Codes up to the root bits, shortest first: each is written once into
    // the front of the root table, which doubles whenever the codes grow a
    // bit longer (see replicate).
    // The code itself is counted along: adding one to it flips its trailing
    // ones and the zero above them, which in the reversed code are as many
    // bits at the top. So the reversed code follows by one exclusive or, and
    // no chain from one code to the next is longer than an addition and a
    // shift.
    unsigned i = 0;
    unsigned code = 0, code_bits = 0;  // the current symbol's code, not reversed
    if (codes > 0 && filled_bits == 0) filled_bits = lengths[sorted[0]];
    for (; i < codes; ++i) {
        const unsigned symbol = sorted[i];
        const unsigned len = lengths[symbol];
        if (len > root) break;
        if (len > filled_bits) {
            replicate(table, filled_bits, len);
            filled_bits = len;
        }
        code <<= len - code_bits;  // zeros below the code: zeros above its reversed form
        code_bits = len;
        table[reversed] = info[symbol] + len * kCodeBitsUnit;
        // After the last code of a complete set the carry leaves the code's
        // bits; cut there, the flips take every bit and leave zero.
        const unsigned flips = (code ^ (code + 1)) & ((1u << len) - 1);
        reversed ^= flips << (len - std::bit_width(flips));
        ++code;
    }
    replicate(table, filled_bits, root);

    // Longer codes, through second-level tables.
    for (; i < codes; ++i) {
        const unsigned symbol = sorted[i];
        const unsigned len = lengths[symbol];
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
        const Entry e = info[symbol] + (len - root) * kCodeBitsUnit;
        for (unsigned j = reversed >> root; j < (1u << sub_bits); j += 1u << (len - root))
            table[sub_offset + j] = e;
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
