// match_finder.cpp - the window: its slide, forgetting and putting in
// positions; and the cost model the parsers price matches by.
#include "encode/match_finder.h"

#include <algorithm>
#include <cstring>

#include "encode/hash_chain.h"
#include "encode/window_slide.h"

namespace morl {

void CostModel::set_fixed() {
    set_from_lengths(deflate_format::kFixedLitLenLengths.data(), nullptr);
}

void CostModel::set_from_lengths(const uint8_t* litlen_lengths, const uint8_t* distance_lengths) {
    using namespace deflate_format;
    // A symbol without a code gets a set price, since a length of 0 would make it look free to the
    // parsers.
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

// Drops the oldest `size` bytes, so pos must be at least `size`. With size 32768, position 40000
// becomes 7232 in pos and in the tables alike, and an entry of 100 becomes 0, no candidate.
void MatchWindow::slide() {
    if (viewing()) data += size;
    else std::memcpy(own, own + size, size);
    pos -= size;
    if (block_start >= size) {
        block_start -= size;
    } else {
        // Counts the block's bytes that left the window: with block_start 10000 and size 32768,
        // that adds 22768.
        block_slid_out += size - block_start;
        block_start = 0;
    }
    floor = floor > size ? floor - size : 0;
    write_after_input();
    // Entries below `size` become 0: size <= 2^15, so entries and the drop
    // fit 16-bit lanes.
    DropPositionsDispatch::call(head, 1u << hash_bits, size);
    // While unlinked is set the links are not kept up, so they are not adjusted either.
    if (prev && !unlinked) DropPositionsDispatch::call(prev, size, size);
    if (right) DropPositionsDispatch::call(right, size, size);
    DropPositionsDispatch::call(short_head, short_heads, size);
}

void MatchWindow::stop_viewing() {
    if (!viewing()) return;
    // Bytes keep their offsets, so positions stored in the chains stay valid after the switch.
    std::memcpy(own, data, pos + lookahead);
    data = own;
    write_after_input();
}

void MatchWindow::clear_heads() {
    std::memset(head, 0, (size_t{1} << hash_bits) * sizeof(uint16_t));
    if (short_head) std::memset(short_head, 0, short_heads * sizeof(uint16_t));
    // Stale links can stay: no zeroed head leads to them, and insert rewrites a position's link.
    unlinked = false;
}

void MatchWindow::relink_chains() {
    clear_heads();
    const uint32_t from = std::max(1u, pos > max_distance ? pos - max_distance : 0u);
    // Only positions whose hashed bytes all lie before pos go in: with pos 100 and a 4-byte hash,
    // the last is 96.
    const uint32_t to = pos >= kChainHashBytes ? pos - kChainHashBytes + 1 : 0;
    if (from < to) insert_range(from, to, kChainHashBytes);
}

void MatchWindow::insert_range(uint32_t from, uint32_t to, unsigned hash_bytes) {
    if (!prev) {
        // No links to write: heads only, as the single-probe parser makes them.
        put_probe_heads(*this, from, to);
        return;
    }
    const hash_chain::ChainView chains(*this);
    // Ascending order makes each link point to an older position.
    for (uint32_t q = from; q < to; ++q) {
        if (hash_bytes == 3) chains.insert<3>(q);
        else chains.insert<4>(q);
    }
}

}  // namespace morl
