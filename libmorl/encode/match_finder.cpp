// match_finder.cpp - the window: its slide, forgetting and putting in
// positions; and the cost model the parsers price matches by.
#include "encode/match_finder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encode/hash_chain.h"

namespace morl {

void CostModel::set_fixed() {
    set_from_lengths(deflate_format::kFixedLitLenLengths.data(), nullptr);
}

void CostModel::set_from_lengths(const uint8_t* litlen_lengths, const uint8_t* distance_lengths) {
    using namespace deflate_format;
    auto bits = [](uint8_t len) -> unsigned { return len ? len : kUnusedSymbolBits; };
    for (unsigned b = 0; b < 256; ++b) literal[b] = static_cast<uint8_t>(bits(litlen_lengths[b]));
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned slot = symbol_tables::kLengthSlot[i];
        length[i] = static_cast<uint8_t>(bits(litlen_lengths[kFirstLengthSymbol + slot]) + kLengthExtraBits[slot]);
    }
    for (unsigned code = 0; code < 30; ++code)
        distance[code] = static_cast<uint8_t>(
            (distance_lengths ? bits(distance_lengths[code]) : kFixedDistanceLength) + kDistanceExtraBits[code]);
}

namespace {

// Drops every entry by `size`; entries below it become 0: a saturating
// subtraction in 16-bit lanes (size <= 2^15), eight entries an instruction
// where SSE2 is there (always on x86-64).
void drop_positions(uint16_t* entries, uint32_t count, uint32_t size) {
    const uint16_t by = static_cast<uint16_t>(size);
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i step = _mm_set1_epi16(static_cast<short>(by));
    for (; i + 8 <= count; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(entries + i);
        _mm_storeu_si128(p, _mm_subs_epu16(_mm_loadu_si128(p), step));
    }
#endif
    for (; i < count; ++i) {
        const uint16_t e = entries[i];
        entries[i] = e >= by ? static_cast<uint16_t>(e - by) : uint16_t{0};
    }
}

}  // namespace

void MatchWindow::slide() {
    std::memcpy(data, data + size, size);
    pos -= size;
    if (block_start >= size) {
        block_start -= size;
    } else {
        block_slid_out += size - block_start;
        block_start = 0;
    }
    floor = floor > size ? floor - size : 0;
    write_after_input();
    drop_positions(head, 1u << hash_bits, size);
    drop_positions(prev, size, size);
    if (right) drop_positions(right, size, size);
    drop_positions(short_head, short_heads, size);
}

void MatchWindow::clear_heads() {
    std::memset(head, 0, (size_t{1} << hash_bits) * sizeof(uint16_t));
    if (short_head) std::memset(short_head, 0, short_heads * sizeof(uint16_t));
}

void MatchWindow::insert_range(uint32_t from, uint32_t to, unsigned hash_bytes) {
    const hash_chain::ChainView chains(*this);
    for (uint32_t q = from; q < to; ++q) {
        if (hash_bytes == 3) chains.insert<3>(q);
        else chains.insert<4>(q);
    }
}

}  // namespace morl
