// inflate_machine.cpp - the decoder's state machine: one case per mode, and
// the helpers its steps share.
#include "decode/inflate_machine.h"

#include "checksum/checksum.h"

namespace morl::inflate_detail {

namespace fmt = deflate_format;

// No case falls through: a step that completes its item names the next mode
// and returns Stop::none, and the loop dispatches again.
Stop run_machine(InflateState& s, Run& r) {
    // A step may hand over to another within the same call: a match found with input running short
    // goes from block_codes to distance to copy and back, each step leaving its result in s for
    // the next.
    for (;;) {
        Stop stop = Stop::none;
        switch (s.mode) {
            // Only peeks at the first byte, since the header step chosen from it reads that byte
            // again.
            case Mode::detect_format:
                stop = detect_format(s, r);
                break;
            case Mode::wrapped_header:
                stop = read_wrapped_header(s, r);
                break;
            case Mode::dictionary_id:
                stop = read_dictionary_id(s, r);
                break;
            // The call that read the identifier has already returned Stop::dictionary, so only a
            // later call arrives here.
            case Mode::needs_dictionary:
                // inflateLoadDictionary moves on from here; decoding on instead
                // cannot resolve what the stream refers to.
                return fail(s, "a preset dictionary is needed and none was loaded");
            case Mode::gzip_header:
                stop = read_gzip_header(s, r);
                break;
            case Mode::block_header:
                stop = read_block_header(s, r);
                break;
            case Mode::stored_length:
                stop = read_stored_length(s, r);
                break;
            case Mode::stored_copy:
                stop = copy_stored(s, r);
                break;
            case Mode::dynamic_counts:
                stop = read_dynamic_counts(s, r);
                break;
            case Mode::code_length_lengths:
                stop = read_code_length_lengths(s, r);
                break;
            case Mode::code_lengths:
                stop = read_code_lengths(s, r);
                break;
            case Mode::block_codes:
                stop = decode_codes(s, r);
                break;
            case Mode::distance:
                stop = read_distance(s, r);
                break;
            case Mode::copy:
                stop = copy_match(s, r);
                break;
            case Mode::trailer:
                stop = read_trailer(s, r);
                break;
            // This mode and failed return without changing s, so every further call gets the same
            // answer.
            case Mode::done:
                return Stop::stream_end;
            case Mode::failed:
                return Stop::error;
        }
        if (stop != Stop::none) return stop;
    }
}

// Keeps the pointer and not a copy of the text, so the message must outlive the state's use of it.
Stop fail(InflateState& s, const char* message, int code) {
    s.mode = Mode::failed;
    s.error = message;
    s.failure = code;
    return Stop::error;
}

void begin_framing(InflateState& s, Framing framing) {
    s.framing = framing;
    // Zero configured bits select the maximum; a wrapped header may then set a smaller window. The
    // size stays a power of two because copy_match_careful wraps positions with size - 1.
    s.window_bits = s.configured_window_bits ? s.configured_window_bits : fmt::kWindowBitsMax;
    s.history.size = 1u << s.window_bits;
    s.check = initial_check(framing);
}

void update_check(InflateState& s, Run& r) {
    const std::size_t n = static_cast<std::size_t>(r.output.out - r.checked);
    if (n == 0) return;
    if (s.framing == Framing::wrapped)
        s.check = stream_checksum(s.check, r.checked, n);
    else if (s.framing == Framing::gzip)
        s.check = crc32(s.check, r.checked, n);
    // Raw streams are counted too, though no checksum is taken.
    s.length += static_cast<uint32_t>(n);
    // Moving the mark keeps bytes from being summed twice when decode_codes and later read_trailer
    // both call this.
    r.checked = r.output.out;
}

void end_of_block(InflateState& s, Run& r) {
    if (!s.final_block) {
        s.mode = Mode::block_header;
        return;
    }
    // A following block starts at the very next bit, but the trailer is gathered in whole bytes,
    // so only the final block discards the rest of its last byte.
    r.reader.align_to_byte();
    s.mode = Mode::trailer;
}

}  // namespace morl::inflate_detail
