// inflate_tail.cpp - the decoder's loop for the last few hundred bytes of
// an output window, where the fast loop's output margin no longer holds but
// the input still has a word to spare.
//
// The byte-wise path would take each symbol through the state machine - a
// match three times, for its length, its distance and its copy - and its
// input a byte at a time. Here one word refill per symbol covers the whole
// symbol (a length code with its extra bits takes at most 20 bits, its
// distance 28: 48 of the 56), and a match is copied in the fast loop's
// steps where the room holds their overshoot, else exactly, up to the end of
// the room; what does not fit goes back to the state machine as a match in
// progress.
#include <algorithm>

#include "decode/inflate.h"
#include "decode/match_copy.h"

namespace morl::inflate_detail {

namespace {

using huffman::Entry;

static_assert(BitReader::kWordRefillMin >= 20 + 28, "a whole match within one refill");

// The entry of the next code, from the root table or through a pointer to a
// second-level table (whose root bits are then dropped).
MORL_FORCE_INLINE Entry look_up(const Entry* table, unsigned root, BitReader& br) {
    Entry e = table[br.bits & ((1u << root) - 1)];
    if (e & huffman::kSubtable) {
        br.drop_low6(root);
        e = table[huffman::entry_value(e) + (br.bits & ((1u << huffman::entry_code_bits(e)) - 1))];
    }
    return e;
}

// Takes the symbol of entry e with its extra bits: base value plus extra.
MORL_FORCE_INLINE unsigned take(Entry e, BitReader& br) {
    const unsigned value = huffman::entry_value(e) + huffman::entry_extra(e, br.bits);
    br.drop_low6(e);
    return value;
}

}  // namespace

// Invariant at the top of each symbol: in_end - in >= kTailInMargin (one
// refill), and
// br.count is right modulo 64 only (see BitReader::drop_low6); the refill
// then leaves at least 56 bits valid, a whole symbol's worth.
BulkStop decode_tail(BitReader& reader, const unsigned char* in_floor, OutputCursor& output,
                     const Entry* litlen, const Entry* distance_table, const History& history,
                     PendingMatch& pending) {
    BitReader br = reader;
    unsigned char* out = output.out;
    BulkStop result = BulkStop::margins;
    while (br.in_end - br.in >= kTailInMargin) {
        br.refill_word();
        const BitReader before = br;  // a literal with no room is left unread
        const Entry e = look_up(litlen, huffman::kLitLenRootBits, br);
        if (e & huffman::kLiteral) {
            if (out == output.end) {
                br = before;
                result = BulkStop::output_full;
                break;
            }
            br.drop_low6(e);
            *out++ = static_cast<unsigned char>(huffman::entry_value(e));
            continue;
        }
        if (e & huffman::kEndOfBlock) {
            br.drop_low6(e);
            result = BulkStop::end_of_block;
            break;
        }
        if (e & huffman::kInvalid) {
            result = BulkStop::bad_litlen_code;
            break;
        }
        const unsigned length = take(e, br);
        const Entry d = look_up(distance_table, huffman::kDistanceRootBits, br);
        if (d & huffman::kInvalid) {
            result = BulkStop::bad_distance_code;
            break;
        }
        const unsigned distance = take(d, br);
        const auto produced = static_cast<std::size_t>(out - output.start);
        if (distance > history.size || distance > history.have + produced) {
            result = BulkStop::distance_too_far;
            break;
        }
        if (distance <= produced && output.end - out >= static_cast<std::ptrdiff_t>(length + kCopyOvershoot)) {
            // Within this call's output, with room for the steps' overshoot
            // (most matches of the room's first half).
            out = copy_match_fast(out, distance, length);
            continue;
        }
        const unsigned room = static_cast<unsigned>(std::min<std::size_t>(length, output.end - out));
        OutputCursor cursor{output.start, out, output.end};
        copy_match_careful(cursor, distance, room, history);
        out = cursor.out;
        if (room < length) {
            pending = PendingMatch{length - room, distance};
            result = BulkStop::match_pending;
            break;
        }
    }
    br.settle();
    br.give_back(in_floor);
    reader = br;
    output.out = out;
    return result;
}

}  // namespace morl::inflate_detail
