// huffman_build.cpp - code lengths by the in-place minimum-redundancy method,
// repaired to a length limit, and canonical codes.
#include "encode/huffman_build.h"

#include <array>

namespace morl::huffman {

namespace {

constexpr unsigned kMaxBits = 15;

// Sort keys hold the frequency above the symbol.
constexpr unsigned kSymbolBits = 9;
constexpr uint64_t kSymbolMask = (1u << kSymbolBits) - 1;
static_assert(kMaxSymbols <= (1u << kSymbolBits));

// Each byte value with its bits in reverse order.
constexpr auto kReversedByte = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
        table[b] = static_cast<uint8_t>(r);
    }
    return table;
}();

// Up to this many keys, insertion sort beats the radix passes' bucket set-up.
constexpr unsigned kInsertionSortMax = 40;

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

// Sorts keys[0..n) ascending. The keys are distinct (each holds its symbol),
// so any correct sort gives the same order; a short list is insertion sorted,
// a long one radix sorted by bytes, skipping the bytes above the largest key.
void sort_keys(uint64_t* keys, unsigned n, uint64_t max_key) {
    if (n <= kInsertionSortMax) {
        for (unsigned i = 1; i < n; ++i) {
            const uint64_t k = keys[i];
            unsigned j = i;
            for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
        return;
    }
    uint64_t scratch[kMaxSymbols];
    uint64_t* from = keys;
    uint64_t* to = scratch;
    // The low kSymbolBits hold distinct symbols already in ascending order:
    // the passes start above them, and each pass is stable.
    for (unsigned shift = kSymbolBits; (max_key >> shift) != 0; shift += 8) {
        unsigned start[257] = {};
        for (unsigned i = 0; i < n; ++i) ++start[((from[i] >> shift) & 255) + 1];
        for (unsigned b = 1; b < 257; ++b) start[b] += start[b - 1];
        for (unsigned i = 0; i < n; ++i) to[start[(from[i] >> shift) & 255]++] = from[i];
        uint64_t* t = from;
        from = to;
        to = t;
    }
    if (from != keys)
        for (unsigned i = 0; i < n; ++i) keys[i] = from[i];
}

}  // namespace

void build_lengths(const uint32_t* freqs, unsigned count, unsigned max_bits, uint8_t* lengths) {
    // Used symbols as keys (frequency, symbol), collected in symbol order.
    uint64_t keys[kMaxSymbols];
    uint32_t order[kMaxSymbols];  // used symbols, ascending by (frequency, symbol)
    uint32_t weights[kMaxSymbols];
    unsigned used = 0;
    uint64_t max_key = 0;
    for (unsigned s = 0; s < count; ++s) {
        lengths[s] = 0;
        if (freqs[s]) {
            const uint64_t key = (uint64_t{freqs[s]} << kSymbolBits) | s;
            keys[used++] = key;
            max_key = key > max_key ? key : max_key;
        }
    }
    if (used < 2) {
        // A one-symbol (or empty) alphabet still gets a complete two-code tree.
        const unsigned first = used ? static_cast<unsigned>(keys[0] & kSymbolMask) : 0;
        const unsigned other = first == 0 ? 1 : 0;
        lengths[first] = 1;
        lengths[other] = 1;
        return;
    }
    sort_keys(keys, used, max_key);
    for (unsigned i = 0; i < used; ++i) {
        order[i] = static_cast<uint32_t>(keys[i] & kSymbolMask);
        weights[i] = static_cast<uint32_t>(keys[i] >> kSymbolBits);
    }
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
        const unsigned c = next_code[len]++;
        const unsigned reversed = (unsigned{kReversedByte[c & 255]} << 8) | kReversedByte[c >> 8];
        codes[s] = static_cast<uint16_t>(reversed >> (16 - len));
    }
}

}  // namespace morl::huffman
