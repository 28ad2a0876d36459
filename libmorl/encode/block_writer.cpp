// block_writer.cpp - block type choice and the writing of stored, fixed and
// dynamic blocks.
#include "encode/block_writer.h"

#include <cstring>

#include "encode/huffman_build.h"
#include "morl.h"

namespace morl::block_writer {

namespace {

using namespace deflate_format;
using symbol_tables::distance_slot;
using symbol_tables::kLengthSlot;

constexpr auto kFixedDistanceLengths = [] {
    std::array<uint8_t, kNumDistanceSymbols> lengths{};
    lengths.fill(kFixedDistanceLength);
    return lengths;
}();

// Builds the dynamic code for `f` (end-of-block counted) and its header.
void build_dynamic(const Frequencies& f, Codes& codes, DynamicHeader& h) {
    huffman::build_lengths(f.litlen, kNumUsedLitLenSymbols, kMaxCodeBits, codes.litlen_len);
    codes.litlen_len[286] = codes.litlen_len[287] = 0;
    huffman::build_lengths(f.distance, kNumUsedDistanceSymbols, kMaxCodeBits, codes.distance_len);
    codes.distance_len[30] = codes.distance_len[31] = 0;

    plan_header(codes.litlen_len, codes.distance_len, h);
}

// Bits of the symbols (end-of-block included) under the given lengths.
uint64_t data_bits(const Frequencies& f, const uint8_t* litlen_len, const uint8_t* distance_len) {
    uint64_t bits = 0;
    for (unsigned s = 0; s < kNumUsedLitLenSymbols; ++s) bits += uint64_t{f.litlen[s]} * litlen_len[s];
    for (unsigned slot = 0; slot < 29; ++slot)
        bits += uint64_t{f.litlen[kFirstLengthSymbol + slot]} * kLengthExtraBits[slot];
    for (unsigned s = 0; s < kNumUsedDistanceSymbols; ++s)
        bits += uint64_t{f.distance[s]} * (distance_len[s] + kDistanceExtraBits[s]);
    return bits;
}

// The frequencies with the end-of-block symbol counted once.
Frequencies with_end_of_block(const Frequencies& f) {
    Frequencies g = f;
    g.litlen[kEndOfBlock] = 1;
    return g;
}

// The codes of one block joined for writing: each entry holds the bits to
// write in its low 24 bits and their number in the top 8, so that a symbol
// and its extra bits go out with one put. Built once a block from Codes.
// A literal and a match are written by the same steps, without a branch on
// the kind of symbol (which follows the data and is hard to predict): the
// literal/length entry is picked by the byte with 256 added for a match,
// and a literal's distance is the empty code kNoDistance.
struct SymbolCodes {
    static constexpr unsigned kNoDistance = kNumUsedDistanceSymbols;
    uint32_t litlen[512];  // [b]: literal byte b; [256 + v]: match length v + 3, symbol and extra bits
    uint32_t end_of_block;
    // By distance code: code - (base << length) modulo 2^32, so that adding
    // distance << length gives the code with the extra bits above it; the
    // code length; the code length and extra bits together. kNoDistance
    // has no bits at all.
    uint32_t distance_offset[kNoDistance + 1];
    uint8_t distance_shift[kNoDistance + 1];
    uint8_t distance_bits[kNoDistance + 1];
};

// Distance code of a symbol's distance, kNoDistance for a literal's 0.
constexpr auto kSymbolDistanceSlots = [] {
    std::array<uint8_t, 257 + 256> slots{};
    slots[0] = SymbolCodes::kNoDistance;
    for (unsigned d = 1; d <= 256; ++d) slots[d] = static_cast<uint8_t>(distance_slot(d));
    for (unsigned k = 0; k < 256; ++k) slots[257 + k] = static_cast<uint8_t>(distance_slot(k * 128 + 1));
    return slots;
}();

// The index is chosen without a branch, as for the distance frequencies.
MORL_FORCE_INLINE unsigned symbol_distance_slot(unsigned distance) {
    const unsigned far = 0u - unsigned{distance > 256};
    const unsigned index = (distance & ~far) | ((257 + ((distance - 1) >> 7)) & far);
    return kSymbolDistanceSlots[index];
}

constexpr uint32_t joined(uint32_t value, unsigned n) { return value | (uint32_t{n} << 24); }

void join_codes(const Codes& c, SymbolCodes& j) {
    for (unsigned b = 0; b < 256; ++b) j.litlen[b] = joined(c.litlen_code[b], c.litlen_len[b]);
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned slot = kLengthSlot[v];
        const unsigned sym = kFirstLengthSymbol + slot;
        const uint32_t extra = v + kMinMatch - kLengthBase[slot];
        j.litlen[256 + v] = joined(c.litlen_code[sym] | (extra << c.litlen_len[sym]),
                                   c.litlen_len[sym] + kLengthExtraBits[slot]);
    }
    j.end_of_block = joined(c.litlen_code[kEndOfBlock], c.litlen_len[kEndOfBlock]);
    for (unsigned d = 0; d < kNumUsedDistanceSymbols; ++d) {
        j.distance_offset[d] = c.distance_code[d] - (uint32_t{kDistanceBase[d]} << c.distance_len[d]);
        j.distance_shift[d] = c.distance_len[d];
        j.distance_bits[d] = static_cast<uint8_t>(c.distance_len[d] + kDistanceExtraBits[d]);
    }
    j.distance_offset[SymbolCodes::kNoDistance] = 0;
    j.distance_shift[SymbolCodes::kNoDistance] = 0;
    j.distance_bits[SymbolCodes::kNoDistance] = 0;
}

MORL_FORCE_INLINE void put_joined(BitWriter& out, uint32_t entry) { out.put(entry & 0xffffff, entry >> 24); }

// One symbol a step: its literal/length entry, its distance (nothing for a
// literal), then whole bytes out. With Pairs, two literals in a row go out
// in one step (one flush fewer), at the price of a branch on the kinds of
// symbol, which follow the data; without, every step is the same and the
// loop has no branch but its end.
// Invariant: a step adds at most 20 bits (length code and extra) + 28 bits
// (distance code and extra) to fewer than 8 pending, so the 64-bit
// accumulator never overflows. The writer's state lives in locals for the
// whole loop.
template <bool Pairs>
void write_symbols(BitWriter& out, const SymbolBuffer& symbols, uint32_t first, uint32_t last, const SymbolCodes& j) {
    uint64_t bits = out.bits;
    unsigned count = out.count;
    unsigned char* next = out.next;
    const uint8_t* lengths = symbols.lengths;
    const uint16_t* distances = symbols.distances;
    const auto flush = [&] {
        store_le64(next, bits);
        next += count >> 3;
        bits >>= count & ~7u;  // count <= 55: the shift is defined
        count &= 7;
    };
    const auto put_symbol = [&](unsigned value, unsigned distance) {
        const uint32_t e = j.litlen[value | (unsigned{distance != 0} << 8)];
        bits |= uint64_t{e & 0xffffff} << count;
        count += e >> 24;
        const unsigned dslot = symbol_distance_slot(distance);
        const uint32_t d = j.distance_offset[dslot] + (uint32_t{distance} << j.distance_shift[dslot]);
        bits |= uint64_t{d} << count;
        count += j.distance_bits[dslot];
    };
    uint32_t i = first;
    if constexpr (!Pairs) {
        for (; i < last; ++i) {
            put_symbol(lengths[i], distances[i]);
            flush();
        }
    }
    while (i + 1 < last) {
        if ((distances[i] | distances[i + 1]) == 0) {
            // Two literals: at most 30 bits.
            const uint32_t e0 = j.litlen[lengths[i]], e1 = j.litlen[lengths[i + 1]];
            bits |= uint64_t{e0 & 0xffffff} << count;
            count += e0 >> 24;
            bits |= uint64_t{e1 & 0xffffff} << count;
            count += e1 >> 24;
            i += 2;
        } else {
            put_symbol(lengths[i], distances[i]);
            ++i;
        }
        flush();
    }
    if (i < last) {
        put_symbol(lengths[i], distances[i]);
        flush();
    }
    out.bits = bits;
    out.count = count;
    out.next = next;
    put_joined(out, j.end_of_block);
    out.flush_whole_bytes();
}

// Where at least one symbol in this many is a match, literal pairs are
// too few and too scattered for their branch to pay: the symbols go out
// one a step without it (levels 1 and 2 1-2.5% faster on the whole corpus,
// text and machine code up to 5%), and blocks of mostly literals (archives
// of compressed files) keep the pairs, which make them 25% faster than one
// a step. The bytes written are the same either way.
constexpr uint64_t kMatchShareWithoutPairs = 4;

void write_coded_symbols(BitWriter& out, const SymbolBuffer& symbols, uint32_t first, uint32_t last,
                         const Codes& c, const CodedPlan& plan) {
    SymbolCodes j;
    join_codes(c, j);
    if (plan.matches * kMatchShareWithoutPairs < plan.literals + plan.matches)
        write_symbols<true>(out, symbols, first, last, j);
    else
        write_symbols<false>(out, symbols, first, last, j);
}

void fixed_codes(Codes& c) {
    std::memcpy(c.litlen_len, kFixedLitLenLengths.data(), kNumLitLenSymbols);
    std::memcpy(c.distance_len, kFixedDistanceLengths.data(), kNumDistanceSymbols);
    huffman::build_codes(c.litlen_len, kNumLitLenSymbols, c.litlen_code);
    huffman::build_codes(c.distance_len, kNumDistanceSymbols, c.distance_code);
}

}  // namespace

void copy_counts(const SymbolBuffer& symbols, Frequencies& out) {
    std::memcpy(out.litlen, symbols.litlen_freq, sizeof out.litlen);
    std::memcpy(out.distance, symbols.distance_freq, sizeof out.distance);
}

void subtract_counts(Frequencies& f, const Frequencies& g) {
    for (unsigned i = 0; i < kNumLitLenSymbols; ++i) f.litlen[i] -= g.litlen[i];
    for (unsigned i = 0; i < kNumDistanceSymbols; ++i) f.distance[i] -= g.distance[i];
}

uint32_t count_symbols(const SymbolBuffer& symbols, uint32_t first, uint32_t last, Frequencies& f) {
    // A branch on the kind of symbol: it follows the long literal runs of
    // data that codes poorly, where the block cut counts the most.
    uint32_t bytes = 0;
    for (uint32_t i = first; i < last; ++i) {
        const unsigned value = symbols.lengths[i], distance = symbols.distances[i];
        if (distance == 0) {
            ++f.litlen[value];
            ++bytes;
        } else {
            ++f.litlen[kFirstLengthSymbol + kLengthSlot[value]];
            ++f.distance[distance_slot(distance)];
            bytes += value + kMinMatch;
        }
    }
    return bytes;
}

void plan_coded(const Frequencies& freqs, Allowed allowed, CodedPlan& plan) {
    const Frequencies f = with_end_of_block(freqs);
    plan.allowed = allowed;
    plan.literals = plan.matches = 0;
    for (unsigned b = 0; b < 256; ++b) plan.literals += freqs.litlen[b];
    for (unsigned sym = kFirstLengthSymbol; sym < kNumUsedLitLenSymbols; ++sym) plan.matches += freqs.litlen[sym];
    plan.fixed = 3 + data_bits(f, kFixedLitLenLengths.data(), kFixedDistanceLengths.data());
    plan.dynamic = UINT64_MAX;
    if (allowed == Allowed::fixed_only) return;
    build_dynamic(f, plan.codes, plan.header);
    plan.dynamic = plan.header.bits + data_bits(f, plan.codes.litlen_len, plan.codes.distance_len);
}

uint64_t coded_bits(const Frequencies& freqs, Allowed allowed) {
    CodedPlan plan;
    plan_coded(freqs, allowed, plan);
    return plan.bits();
}

uint64_t stored_bits(uint32_t raw_len, unsigned bit_count) {
    uint64_t bits = 0;
    unsigned count = bit_count & 7;
    do {
        const uint32_t len = raw_len > kMaxStoredBlock ? kMaxStoredBlock : raw_len;
        const unsigned pad = (8 - ((count + 3) & 7)) & 7;
        bits += 3 + pad + 32 + uint64_t{len} * 8;
        count = 0;
        raw_len -= len;
    } while (raw_len > 0);
    return bits;
}

void write_stored(BitWriter& out, const unsigned char* raw, uint32_t raw_len, bool final) {
    do {
        const uint32_t len = raw_len > kMaxStoredBlock ? kMaxStoredBlock : raw_len;
        raw_len -= len;
        out.put((final && raw_len == 0) ? 1 : 0, 3);  // BTYPE 00 = stored
        out.align_to_byte();
        out.put(len | (uint32_t{~len & 0xffffu} << 16), 32);
        out.flush_whole_bytes();
        if (len) std::memcpy(out.next, raw, len);
        out.next += len;
        raw += len;
    } while (raw_len > 0);
}

void write_flush_marker(BitWriter& out) { write_stored(out, nullptr, 0, false); }

uint64_t write_block(BitWriter& out, const SymbolBuffer& symbols, uint32_t first, uint32_t last,
                     const Frequencies& freqs, const unsigned char* raw, uint32_t raw_len, bool final,
                     Allowed allowed, UsedLengths* used) {
    CodedPlan plan;
    plan_coded(freqs, allowed, plan);
    return write_planned(out, symbols, first, last, plan, raw, raw_len, final, used);
}

uint64_t write_planned(BitWriter& out, const SymbolBuffer& symbols, uint32_t first, uint32_t last,
                       CodedPlan& plan, const unsigned char* raw, uint32_t raw_len, bool final,
                       UsedLengths* used) {
    const uint64_t fixed = plan.fixed, dynamic = plan.dynamic;
    Codes& codes = plan.codes;
    const uint64_t stored =
        (raw && plan.allowed != Allowed::fixed_only) ? stored_bits(raw_len, out.count) : UINT64_MAX;

    if (stored <= fixed && stored <= dynamic) {
        write_stored(out, raw, raw_len, final);
        if (used) used->coded = false;
        return stored;
    }
    if (fixed <= dynamic) fixed_codes(codes);
    else {
        huffman::build_codes(codes.litlen_len, kNumLitLenSymbols, codes.litlen_code);
        huffman::build_codes(codes.distance_len, kNumDistanceSymbols, codes.distance_code);
    }
    if (used) {
        used->coded = true;
        std::memcpy(used->litlen, codes.litlen_len, sizeof used->litlen);
        std::memcpy(used->distance, codes.distance_len, sizeof used->distance);
    }
    if (fixed <= dynamic) {
        out.put((final ? 1 : 0) | (kFixed << 1), 3);
    } else {
        out.put((final ? 1 : 0) | (kDynamic << 1), 3);
        write_header(out, plan.header);
    }
    write_coded_symbols(out, symbols, first, last, codes, plan);
    return fixed <= dynamic ? fixed : dynamic;
}

int guess_data_kind(const uint32_t* litlen_freq) {
    // Control bytes other than tab, line feed, carriage return, form feed and
    // escape mark binary data; any printable or whitespace byte with none of
    // those marks text.
    bool text = false;
    for (unsigned b = 0; b < 32; ++b) {
        const bool allowed = b == 9 || b == 10 || b == 12 || b == 13 || b == 27;
        if (!litlen_freq[b]) continue;
        if (!allowed) return MORL_DATA_BINARY;
        text = true;
    }
    for (unsigned b = 32; b < 256 && !text; ++b) text = litlen_freq[b] != 0;
    return text ? MORL_DATA_TEXT : MORL_DATA_BINARY;
}

}  // namespace morl::block_writer
