// symbol_buffer.h - the literals and matches of the block being built, with
// their symbol frequencies, and the tables that map match lengths and
// distances to Deflate symbols.
//
// A match is kept as (length - 3, distance) in two parallel arrays, a literal
// as (byte, 0): three bytes a symbol. Frequencies are counted as symbols are
// added, so that the block writer can build its codes without another pass.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "format/deflate_format.h"
#include "common/portable.h"

namespace morl {

namespace symbol_tables {

using namespace deflate_format;

// Length symbol index (0..28, add 257) of each match length 3..258, indexed
// by length - 3.
constexpr std::array<uint8_t, 256> make_length_slots() {
    std::array<uint8_t, 256> slots{};
    for (unsigned slot = 0; slot < 29; ++slot) {
        const unsigned first = kLengthBase[slot] - kMinMatch;
        const unsigned span = slot == 28 ? 1 : 1u << kLengthExtraBits[slot];
        for (unsigned i = 0; i < span && first + i < 256; ++i) slots[first + i] = static_cast<uint8_t>(slot);
    }
    slots[255] = 28;  // length 258 has its own symbol
    return slots;
}
constexpr auto kLengthSlot = make_length_slots();

// Distance code of distance d: kDistanceSlot[d - 1] for d <= 256, else
// kDistanceSlot[256 + ((d - 1) >> 7)].
constexpr std::array<uint8_t, 512> make_distance_slots() {
    std::array<uint8_t, 512> slots{};
    for (unsigned code = 0; code < 30; ++code) {
        const unsigned first = kDistanceBase[code] - 1;
        const unsigned span = 1u << kDistanceExtraBits[code];
        for (unsigned i = 0; i < span; ++i) {
            const unsigned d = first + i;  // distance - 1
            if (d < 256) slots[d] = static_cast<uint8_t>(code);
            else if ((d & 127) == 0) slots[256 + (d >> 7)] = static_cast<uint8_t>(code);
        }
    }
    return slots;
}
constexpr auto kDistanceSlots = make_distance_slots();

MORL_FORCE_INLINE constexpr unsigned distance_slot(unsigned distance) {
    const unsigned d = distance - 1;
    return d < 256 ? kDistanceSlots[d] : kDistanceSlots[256 + (d >> 7)];
}

static_assert(kLengthSlot[0] == 0 && kLengthSlot[255] == 28 && kLengthSlot[254] == 27);

}  // namespace symbol_tables

// Where symbols go: the block's arrays, its frequencies and the count so
// far. SymbolBuffer records through one; a parser's hot loop may hold a copy
// in locals (stores into the arrays cannot then alias the count) and hand it
// back when it stops.
struct SymbolSink {
    uint8_t* lengths;
    uint16_t* distances;
    uint32_t* litlen_freq;
    uint32_t* distance_freq;
    uint32_t count;

    MORL_FORCE_INLINE void literal(unsigned byte) {
        lengths[count] = static_cast<uint8_t>(byte);
        distances[count] = 0;
        ++count;
        ++litlen_freq[byte];
    }
    // length 3..258, distance 1..32768.
    MORL_FORCE_INLINE void match(unsigned length, unsigned distance) {
        lengths[count] = static_cast<uint8_t>(length - deflate_format::kMinMatch);
        distances[count] = static_cast<uint16_t>(distance);
        ++count;
        ++litlen_freq[deflate_format::kFirstLengthSymbol + symbol_tables::kLengthSlot[length - deflate_format::kMinMatch]];
        // The table index chosen without a branch: distances are spread
        // too evenly around 256 for one to be predicted.
        const unsigned d = distance - 1;
        const unsigned index = d < 256 ? d : 256 + (d >> 7);
        ++distance_freq[symbol_tables::kDistanceSlots[index]];
    }
};

struct SymbolBuffer {
    uint8_t* lengths = nullptr;      // literal byte, or match length - 3
    uint16_t* distances = nullptr;   // 0 for a literal
    uint32_t count = 0;
    uint32_t capacity = 0;   // where the parse stops: the end of the arrays, or the
                             // next point at which the encoder weighs ending the block
    uint32_t allocated = 0;  // symbols the arrays hold
    uint32_t litlen_freq[deflate_format::kNumLitLenSymbols];
    uint32_t distance_freq[deflate_format::kNumDistanceSymbols];

    void clear() {
        count = 0;
        std::memset(litlen_freq, 0, sizeof litlen_freq);
        std::memset(distance_freq, 0, sizeof distance_freq);
    }
    bool empty() const { return count == 0; }
    uint32_t room() const { return capacity - count; }

    SymbolSink sink() { return SymbolSink{lengths, distances, litlen_freq, distance_freq, count}; }
    void take_back(const SymbolSink& s) { count = s.count; }

    MORL_FORCE_INLINE void add_literal(unsigned byte) {
        SymbolSink s = sink();
        s.literal(byte);
        take_back(s);
    }
    MORL_FORCE_INLINE void add_match(unsigned length, unsigned distance) {
        SymbolSink s = sink();
        s.match(length, distance);
        take_back(s);
    }
};

}  // namespace morl
