// bit_reader.h - the decoder's view of its input: a 64-bit buffer of bits
// taken least significant first, as Deflate packs them.
//
// Two ways of filling it. At the edges of the input the careful path takes
// one byte at a time, and only when the item it is decoding needs more bits
// than the buffer holds; so every byte it has taken carries at least one bit
// of the stream. The fast loop instead tops the buffer up a whole word at a
// time, which may take bytes beyond the stream's end; give_back() returns
// those whole bytes to the input before anyone else looks at it, so that at
// the stream's end the input position stops just after its last byte.
#pragma once

#include <cstdint>

#include "common/portable.h"

namespace morl {

struct BitReader {
    const unsigned char* in = nullptr;      // next byte not yet in the buffer
    const unsigned char* in_end = nullptr;  // one past the last byte offered
    uint64_t bits = 0;                      // valid bits at the bottom
    unsigned count = 0;                     // how many bits of `bits` are valid

    // The most bits refill_word() guarantees, and what one fast-loop
    // iteration may use before the next refill.
    static constexpr unsigned kWordRefillMin = 56;

    // Takes one more byte; false when the input is exhausted. Needs count <= 56.
    MORL_FORCE_INLINE bool pull_byte() {
        if (in == in_end) return false;
        bits |= uint64_t{*in++} << count;
        count += 8;
        return true;
    }

    // Makes at least n (<= 57) bits valid, a byte at a time; false when the
    // input runs out first (the bytes taken so far stay in the buffer).
    MORL_FORCE_INLINE bool need(unsigned n) {
        while (count < n)
            if (!pull_byte()) return false;
        return true;
    }

    MORL_FORCE_INLINE uint32_t peek(unsigned n) const {
        return static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
    }
    MORL_FORCE_INLINE void drop(unsigned n) {
        bits >>= n;
        count -= n;
    }
    MORL_FORCE_INLINE uint32_t take(unsigned n) {
        const uint32_t value = peek(n);
        drop(n);
        return value;
    }

    // Discards the bits up to the next byte boundary of the stream.
    MORL_FORCE_INLINE void align_to_byte() { drop(count & 7); }

    // The fast loop's view of `count`: only its low 6 bits are kept exact
    // (the true count never exceeds 63), so that dropping a table entry's
    // bits can subtract the whole entry and shift by it with no masking -
    // an entry keeps its bit count in its low 6 bits (see huffman_decode.h).
    // settle() makes `count` exact again before anyone else reads it.
    static constexpr unsigned kCountMask = 63;

    // Fast-loop refill: afterwards at least kWordRefillMin bits are valid.
    // Precondition: in_end - in >= 8. Loads a whole word and keeps as many
    // whole bytes of it as fit (7 - count / 8 of them); the bits above
    // `count` then hold the true next bits of the stream, so or-ing the same
    // bytes in again later is harmless. Branch-free; reads `count` modulo 64.
    MORL_FORCE_INLINE void refill_word() {
        bits |= load_le64(in) << (count & kCountMask);
        in += 7 - ((count >> 3) & 7);
        count |= kWordRefillMin;
    }

    // Drops `n` bits where n's low 6 bits say how many (the rest of n is
    // anything); `count` stays right modulo 64.
    MORL_FORCE_INLINE void drop_low6(uint32_t n) {
        bits >>= (n & kCountMask);
        count -= n;
    }

    MORL_FORCE_INLINE void settle() { count &= kCountMask; }

    // Clears the bits above `count` (left behind by refill_word).
    MORL_FORCE_INLINE void trim() { bits &= count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

    // Returns whole bytes of the buffer to the input, but never moves back
    // past `floor` (the first byte offered to this call): bytes taken in an
    // earlier call are no longer in the caller's window.
    MORL_FORCE_INLINE void give_back(const unsigned char* floor) {
        unsigned bytes = count >> 3;
        const auto taken = static_cast<unsigned>(in - floor);
        if (bytes > taken) bytes = taken;
        in -= bytes;
        count -= bytes * 8;
        trim();
    }
};

}  // namespace morl
