// inflate_machine.h - the streaming decoder's state machine: what one call
// works with, and one step function per mode (Mode in inflate.h).
//
// Every step either completes its mode's item, names the next mode and
// returns Stop::none (run_machine then runs that mode), or returns why it
// stopped, leaving the mode and the item as they were, so that the next call
// resumes exactly there. The steps live by concern: framing
// (inflate_framing.cpp), block headers (inflate_block_header.cpp) and the
// symbols of a block (inflate_codes.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/inflate.h"
#include "morl.h"

namespace morl::inflate_detail {

// Why a step, or the state machine, returned.
enum class Stop : uint8_t {
    none,        // the step completed its item: the next mode runs
    input,       // the input ran out
    output,      // the output room ran out
    stream_end,
    dictionary,  // a preset dictionary is asked for
    error,       // the stream failed: s.error and s.failure say why
};

// One call's windows and how far the running checksum has got.
struct Run {
    BitReader reader;
    const unsigned char* in_floor;  // the first input byte of this call
    OutputCursor output;
    unsigned char* checked;  // output before this is in the running checksum
};

// Runs the state machine until a window runs out, the stream ends or fails.
Stop run_machine(InflateState& s, Run& r);

// Marks the stream failed with `message`; Stop::error.
Stop fail(InflateState& s, const char* message, int code = MORL_DATA_ERROR);

// The checksum a stream of this framing starts from.
constexpr uint32_t initial_check(Framing framing) { return framing == Framing::gzip ? 0 : 1; }

// Sets what the stream's framing decides: the window and the checksum.
void begin_framing(InflateState& s, Framing framing);

// Adds the output written since the last update to the running checksum
// and to the length.
void update_check(InflateState& s, Run& r);

// A byte at a byte boundary of the stream: from the bit buffer if it holds
// one, else from the input. False when neither has one.
inline bool next_byte(Run& r, unsigned& byte) {
    BitReader& br = r.reader;
    if (br.count >= 8) {
        byte = br.take(8);
        return true;
    }
    if (br.in == br.in_end) return false;
    byte = *br.in++;
    return true;
}

// Gathers a field of Size bytes at a byte boundary into s.field, across
// calls; false until all of them are in.
template <unsigned Size>
bool gather(InflateState& s, Run& r) {
    static_assert(Size <= sizeof(InflateState::field));
    unsigned byte;
    while (s.field_have < Size) {
        if (!next_byte(r, byte)) return false;
        s.field[s.field_have++] = static_cast<unsigned char>(byte);
    }
    s.field_have = 0;  // the next field starts afresh
    return true;
}

// ---- framing (inflate_framing.cpp)
Stop detect_format(InflateState& s, Run& r);
Stop read_wrapped_header(InflateState& s, Run& r);
Stop read_dictionary_id(InflateState& s, Run& r);
Stop read_gzip_header(InflateState& s, Run& r);
Stop read_trailer(InflateState& s, Run& r);

// ---- block headers (inflate_block_header.cpp)
Stop read_block_header(InflateState& s, Run& r);
Stop read_stored_length(InflateState& s, Run& r);
Stop copy_stored(InflateState& s, Run& r);
Stop read_dynamic_counts(InflateState& s, Run& r);
Stop read_code_length_lengths(InflateState& s, Run& r);
Stop read_code_lengths(InflateState& s, Run& r);

// ---- a block's symbols (inflate_codes.cpp)
Stop decode_codes(InflateState& s, Run& r);
Stop read_distance(InflateState& s, Run& r);
Stop copy_match(InflateState& s, Run& r);

// After a block's last item: the next block header, or the trailer.
void end_of_block(InflateState& s, Run& r);

// Looks up the next code in `table` with the bits at hand, taking input a
// byte at a time while the bits cannot yet tell which code it is. On success
// `e` is the code's entry and `prefix` the root bits to drop before it (when
// it sits in a second-level table). False when the input runs out first.
inline bool careful_decode(BitReader& br, const huffman::Entry* table, unsigned root, huffman::Entry& e,
                           unsigned& prefix) {
    for (;;) {
        e = table[br.peek(root)];
        prefix = 0;
        if (e & huffman::kSubtable) {
            prefix = root;
            const unsigned index = static_cast<unsigned>(br.bits >> root) & ((1u << huffman::entry_code_bits(e)) - 1);
            e = table[huffman::entry_value(e) + index];
        }
        if (prefix + huffman::entry_code_bits(e) <= br.count) return true;
        if (!br.pull_byte()) return false;
    }
}

}  // namespace morl::inflate_detail
