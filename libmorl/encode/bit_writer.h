// bit_writer.h - appends Deflate's least-significant-bit-first fields to a
// byte buffer through a 64-bit accumulator.
//
// Fields are OR-ed into `bits` above the `count` bits already held; whole
// bytes are stored eight at a time with one unaligned store and the
// accumulator shifted down. Between flushes at most 56 bits may be added, so
// the accumulator never overflows; the buffer needs 8 bytes of slack past the
// last byte that can be written, because a flush always stores a full word.
#pragma once

#include <cstdint>

#include "common/portable.h"

namespace morl {

struct BitWriter {
    uint64_t bits = 0;     // pending bits, the oldest in bit 0
    unsigned count = 0;    // number of pending bits, < 8 after a flush
    unsigned char* next = nullptr;  // where the next whole byte goes

    // Adds the low `n` bits of `value` (the rest must be zero).
    // Invariant: count + n <= 64.
    MORL_FORCE_INLINE void put(uint64_t value, unsigned n) {
        bits |= value << count;
        count += n;
    }

    // Stores the whole bytes held; leaves fewer than 8 bits pending.
    MORL_FORCE_INLINE void flush_whole_bytes() {
        store_le64(next, bits);
        const unsigned bytes = count >> 3;
        next += bytes;
        bits = bytes ? bits >> (bytes * 8) : bits;  // bytes <= 7: the shift is defined
        count &= 7;
    }

    // Pads with zero bits to the next byte boundary and stores everything.
    MORL_FORCE_INLINE void align_to_byte() {
        count = (count + 7) & ~7u;
        flush_whole_bytes();
    }
};

}  // namespace morl
