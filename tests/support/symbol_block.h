// symbol_block.h - literals and matches built together with the bytes they
// stand for, for the suites that hand symbols to the block writer.
#pragma once

#include <cstdint>
#include <vector>

#include "encode/symbol_buffer.h"

namespace morl_test {

struct SymbolBlock {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> distances;
    std::vector<unsigned char> bytes;

    void literal(unsigned char b) {
        lengths.push_back(b);
        distances.push_back(0);
        bytes.push_back(b);
    }
    void match(unsigned length, unsigned distance) {
        lengths.push_back(static_cast<uint8_t>(length - morl::deflate_format::kMinMatch));
        distances.push_back(static_cast<uint16_t>(distance));
        for (unsigned i = 0; i < length; ++i) bytes.push_back(bytes[bytes.size() - distance]);
    }

    // A buffer over these symbols with the frequencies of [first, last)
    // counted (and `count` at last).
    morl::SymbolBuffer counted(uint32_t first, uint32_t last) {
        morl::SymbolBuffer s;
        s.lengths = lengths.data();
        s.distances = distances.data();
        s.allocated = s.capacity = static_cast<uint32_t>(lengths.size());
        s.clear();
        for (uint32_t i = first; i < last; ++i) {
            if (distances[i] == 0) {
                ++s.litlen_freq[lengths[i]];
            } else {
                ++s.litlen_freq[morl::deflate_format::kFirstLengthSymbol + morl::symbol_tables::kLengthSlot[lengths[i]]];
                ++s.distance_freq[morl::symbol_tables::distance_slot(distances[i])];
            }
        }
        s.count = last;
        return s;
    }
};

}  // namespace morl_test
