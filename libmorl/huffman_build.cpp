// huffman_build.cpp - code lengths by the in-place minimum-redundancy method,
// repaired to a length limit, and canonical codes.
#include "huffman_build.h"

#include <algorithm>

namespace morl::huffman {

namespace {

constexpr unsigned kMaxBits = 15;

// In-place minimum-redundancy code (Moffat and Katajainen, 1995). On entry
// a[0..n) are frequencies in ascending order; on exit a[i] is the code length
// of the i-th of them. n >= 2.
void minimum_redundancy_lengths(uint32_t* a, unsigned n) {
    // Pass 1, left to right: combine the two smallest weights; a[next] takes
    // the weight of an internal node, and an internal node used as a child
    // takes the index of its parent.
    a[0] += a[1];
    unsigned root = 0, leaf = 2;
    for (unsigned next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = next;
        } else {
            a[next] += a[leaf++];
        }
    }
    // Pass 2, right to left: depths of the internal nodes.
    a[n - 2] = 0;
    for (int next = static_cast<int>(n) - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    // Pass 3, right to left: depths of the leaves.
    int avail = 1, used = 0, depth = 0;
    int r = static_cast<int>(n) - 2, next = static_cast<int>(n) - 1;
    while (avail > 0) {
        while (r >= 0 && static_cast<int>(a[r]) == depth) {
            ++used;
            --r;
        }
        while (avail > used) {
            a[next--] = static_cast<uint32_t>(depth);
            --avail;
        }
        avail = 2 * used;
        ++depth;
        used = 0;
    }
}

}  // namespace

void build_lengths(const uint32_t* freqs, unsigned count, unsigned max_bits, uint8_t* lengths) {
    uint32_t order[kMaxSymbols];   // used symbols, ascending by (frequency, symbol)
    uint32_t weights[kMaxSymbols];
    unsigned used = 0;
    for (unsigned s = 0; s < count; ++s) {
        lengths[s] = 0;
        if (freqs[s]) order[used++] = s;
    }
    if (used < 2) {
        // A one-symbol (or empty) alphabet still gets a complete two-code tree.
        const unsigned first = used ? order[0] : 0;
        const unsigned other = first == 0 ? 1 : 0;
        lengths[first] = 1;
        lengths[other] = 1;
        return;
    }
    std::sort(order, order + used, [freqs](uint32_t x, uint32_t y) {
        return freqs[x] != freqs[y] ? freqs[x] < freqs[y] : x < y;
    });
    for (unsigned i = 0; i < used; ++i) weights[i] = freqs[order[i]];
    minimum_redundancy_lengths(weights, used);

    // weights[i] is now the length of order[i]; the longest come first.
    unsigned length_count[kMaxBits + 32] = {};
    bool too_long = false;
    for (unsigned i = 0; i < used; ++i) {
        unsigned len = weights[i];
        if (len > max_bits) {
            too_long = true;
            len = max_bits;
        }
        ++length_count[len];
    }
    if (too_long) {
        // Clamping made the Kraft sum exceed 1. Each step splits a leaf of the
        // longest length below the limit into two one level deeper, one of
        // them the leaf taken from the limit: the sum falls by one unit of
        // 2^-max_bits per step.
        uint32_t kraft = 0;
        for (unsigned len = 1; len <= max_bits; ++len) kraft += length_count[len] << (max_bits - len);
        while (kraft > (1u << max_bits)) {
            unsigned len = max_bits - 1;
            while (length_count[len] == 0) --len;
            --length_count[len];
            length_count[len + 1] += 2;
            --length_count[max_bits];
            --kraft;
        }
    }
    // Hand out the lengths again, longest to the least frequent.
    unsigned i = 0;
    for (unsigned len = max_bits; len >= 1; --len)
        for (unsigned k = 0; k < length_count[len]; ++k) lengths[order[i++]] = static_cast<uint8_t>(len);
}

void build_codes(const uint8_t* lengths, unsigned count, uint16_t* codes) {
    unsigned length_count[kMaxBits + 1] = {};
    for (unsigned s = 0; s < count; ++s) ++length_count[lengths[s]];
    length_count[0] = 0;
    unsigned next_code[kMaxBits + 2] = {};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        code = (code + length_count[len - 1]) << 1;
        next_code[len] = code;
    }
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (!len) {
            codes[s] = 0;
            continue;
        }
        unsigned c = next_code[len]++, reversed = 0;
        for (unsigned b = 0; b < len; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1);
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

}  // namespace morl::huffman
