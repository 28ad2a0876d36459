// inflate_codes.cpp - the decoder's steps through a block's symbols: the fast
// loop (inflate_bulk.cpp) while the windows leave it its margins, the tail
// loop (inflate_tail.cpp) for the last bytes of the output room while the
// input lasts, and one item at a time at the input's end, where a match may
// have to wait for its distance's bits or for output room.
#include <algorithm>
#include <cstring>

#include "decode/inflate_machine.h"

namespace morl::inflate_detail {

namespace {

using huffman::Entry;

// Checksumming follows the output in steps of this size, so that the data is
// still in cache when it is summed.
constexpr std::size_t kCheckChunk = 64 * 1024;

bool bulk_margins_hold(const Run& r) {
    return r.reader.in_end - r.reader.in >= kBulkInMargin && r.output.end - r.output.out >= kBulkOutMargin;
}

// Decodes the symbol `e` found by careful_decode together with its extra
// bits: base value plus extra. False (nothing dropped) when the extra bits
// are not all in yet.
bool take_with_extra(BitReader& br, Entry e, unsigned prefix, unsigned& value) {
    if (!br.need(prefix + huffman::entry_total_bits(e))) return false;
    br.drop(prefix);
    value = huffman::entry_value(e) + huffman::entry_extra(e, br.bits);
    br.drop(huffman::entry_total_bits(e));
    return true;
}

bool distance_in_reach(const InflateState& s, const Run& r, unsigned distance) {
    const auto produced = static_cast<std::size_t>(r.output.out - r.output.start);
    return distance <= s.history.size && distance <= s.history.have + produced;
}

// Where the state machine goes when the fast or the tail loop stopped for
// anything but its margins.
Stop loop_stopped(InflateState& s, Run& r, BulkStop why, const PendingMatch& pending) {
    switch (why) {
        case BulkStop::margins:
            break;
        case BulkStop::end_of_block:
            end_of_block(s, r);
            break;
        case BulkStop::bad_litlen_code:
            return fail(s, "invalid literal/length code");
        case BulkStop::bad_distance_code:
            return fail(s, "invalid distance code");
        case BulkStop::distance_too_far:
            return fail(s, "distance reaches back before the start of the data");
        case BulkStop::output_full:
            return Stop::output;
        case BulkStop::match_pending:
            s.copy_length = pending.length;
            s.copy_distance = pending.distance;
            s.mode = Mode::copy;
            break;
    }
    return Stop::none;
}

}  // namespace

// Literal/length symbols until the block ends (then the next block header
// or the trailer), a match's length is read (then its distance) or a window
// runs out.
Stop decode_codes(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    OutputCursor& o = r.output;
    for (;;) {
        if (bulk_margins_hold(r)) {
            unsigned char* stop = o.end;
            if (s.framing != Framing::raw) {
                if (static_cast<std::size_t>(o.out - r.checked) >= kCheckChunk) update_check(s, r);
                if (static_cast<std::size_t>(o.end - r.checked) > kCheckChunk) stop = r.checked + kCheckChunk;
            }
            unsigned char* const before = o.out;
            const BulkStop why = decode_bulk(br, r.in_floor, o, stop, s.litlen_table, s.distance_table, s.history);
            if (why != BulkStop::margins) return loop_stopped(s, r, why, PendingMatch{});
            // Stopped for the checksum step: round again. (The output moved,
            // so this cannot spin.)
            if (o.out != before && bulk_margins_hold(r)) continue;
        }
        if (r.reader.in_end - r.reader.in >= kTailInMargin && o.end - o.out < kBulkOutMargin) {
            // The last bytes of the output room, while the input lasts.
            PendingMatch pending{};
            const BulkStop why =
                decode_tail(br, r.in_floor, o, s.litlen_table, s.distance_table, s.history, pending);
            if (why != BulkStop::margins) return loop_stopped(s, r, why, pending);
        }

        Entry e;
        unsigned prefix;
        if (!careful_decode(br, s.litlen_table, huffman::kLitLenRootBits, e, prefix)) return Stop::input;
        if (e & huffman::kLiteral) {
            if (o.out == o.end) return Stop::output;
            br.drop(prefix + huffman::entry_code_bits(e));
            *o.out++ = static_cast<unsigned char>(huffman::entry_value(e));
            continue;
        }
        if (e & huffman::kEndOfBlock) {
            br.drop(prefix + huffman::entry_code_bits(e));
            end_of_block(s, r);
            return Stop::none;
        }
        if (e & huffman::kInvalid) return fail(s, "invalid literal/length code");
        unsigned length;
        if (!take_with_extra(br, e, prefix, length)) return Stop::input;
        s.copy_length = length;
        s.mode = Mode::distance;
        return Stop::none;
    }
}

// The distance of the match whose length decode_codes read.
Stop read_distance(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    Entry e;
    unsigned prefix, distance;
    if (!careful_decode(br, s.distance_table, huffman::kDistanceRootBits, e, prefix)) return Stop::input;
    if (e & huffman::kInvalid) return fail(s, "invalid distance code");
    if (!take_with_extra(br, e, prefix, distance)) return Stop::input;
    if (!distance_in_reach(s, r, distance)) return fail(s, "distance reaches back before the start of the data");
    s.copy_distance = distance;
    s.mode = Mode::copy;
    return Stop::none;
}

// As much of the match as the output has room for; the rest waits for the
// next call.
Stop copy_match(InflateState& s, Run& r) {
    OutputCursor& o = r.output;
    const auto room = static_cast<std::size_t>(o.end - o.out);
    const unsigned n = room < s.copy_length ? static_cast<unsigned>(room) : s.copy_length;
    if (n == 0) return Stop::output;
    copy_match_careful(o, s.copy_distance, n, s.history);
    s.copy_length -= n;
    if (s.copy_length > 0) return Stop::output;
    s.mode = Mode::block_codes;
    return Stop::none;
}

void copy_match_careful(OutputCursor& output, unsigned distance, unsigned length, const History& history) {
    unsigned char* out = output.out;
    const auto produced = static_cast<std::size_t>(out - output.start);
    if (distance > produced) {
        // The first bytes come from the history, up to where this call began.
        const auto back = static_cast<uint32_t>(distance - produced);
        uint32_t pos = (history.next + history.size - back) & (history.size - 1);
        unsigned n = back < length ? back : length;
        length -= n;
        while (n > 0) {
            const unsigned chunk = std::min<unsigned>(n, history.size - pos);
            std::memcpy(out, history.bytes + pos, chunk);
            out += chunk;
            n -= chunk;
            pos = 0;
        }
    }
    // Eight bytes at a time while each step reads only bytes already final
    // (distance >= 8), then byte by byte: source and destination overlap
    // when distance < length.
    const unsigned char* from = out - distance;
    if (distance >= 8) {
        for (; length >= 8; length -= 8, out += 8, from += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, from, 8);
            std::memcpy(out, &chunk, 8);
        }
    }
    while (length-- > 0) *out++ = *from++;
    output.out = out;
}

}  // namespace morl::inflate_detail
