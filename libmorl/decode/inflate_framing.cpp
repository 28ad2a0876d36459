// inflate_framing.cpp - the decoder's steps around the Deflate data: which
// framing a stream has (AUTO), the stream wrapper's header and dictionary
// identifier, the gzip member header, and the trailer of either.
#include <cstddef>

#include "decode/inflate_machine.h"
#include "format/gzip_member.h"
#include "format/wrapper.h"

namespace morl::inflate_detail {

namespace fmt = deflate_format;

// AUTO: the first byte tells a gzip member (its magic) from a wrapped stream.
Stop detect_format(InflateState& s, Run& r) {
    const BitReader& br = r.reader;
    if (br.in == br.in_end) return Stop::input;
    const bool gzip = *br.in == wrapper::kGzipMagic1;
    begin_framing(s, gzip ? Framing::gzip : Framing::wrapped);
    s.mode = gzip ? Mode::gzip_header : Mode::wrapped_header;
    return Stop::none;
}

Stop read_wrapped_header(InflateState& s, Run& r) {
    if (!gather<wrapper::kHeaderSize>(s, r)) return Stop::input;
    const unsigned first = s.field[0], second = s.field[1];
    if ((first * 256 + second) % wrapper::kHeaderCheckDivisor != 0) return fail(s, "incorrect header check");
    if ((first & 0x0f) != wrapper::kMethodDeflate) return fail(s, "unknown compression method");
    const unsigned window_bits = (first >> 4) + 8;
    const unsigned limit = s.configured_window_bits ? s.configured_window_bits : fmt::kWindowBitsMax;
    if (window_bits > limit) return fail(s, "invalid window size");
    s.window_bits = window_bits;
    s.history.size = 1u << window_bits;
    s.mode = (second & wrapper::kPresetDictionaryFlag) ? Mode::dictionary_id : Mode::block_header;
    return Stop::none;
}

// The identifier of the preset dictionary the stream was made with; the
// caller is asked for it (inflateLoadDictionary leaves needs_dictionary).
Stop read_dictionary_id(InflateState& s, Run& r) {
    if (!gather<wrapper::kDictionaryIdSize>(s, r)) return Stop::input;
    s.dictionary_id = load_be32(s.field);
    s.mode = Mode::needs_dictionary;
    return Stop::dictionary;
}

Stop read_gzip_header(InflateState& s, Run& r) {
    // The header comes before any block, so no input bits are buffered yet
    // and the parser reads the input directly.
    BitReader& br = r.reader;
    std::size_t used = 0;
    const auto status = s.gzip_header.feed(br.in, static_cast<std::size_t>(br.in_end - br.in), &used);
    br.in += used;
    if (status == gzip_member::HeaderStatus::bad) return fail(s, s.gzip_header.problem());
    if (status == gzip_member::HeaderStatus::need_more) return Stop::input;
    s.mode = Mode::block_header;
    return Stop::none;
}

// After the final block: the checksum (and length) of the data. Whole bytes
// still in the bit buffer go back to the input, so that the input stops just
// after the stream.
Stop read_trailer(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    if (s.framing == Framing::gzip) {
        if (!gather<wrapper::kGzipTrailerSize>(s, r)) return Stop::input;
        update_check(s, r);
        if (const char* problem = gzip_member::trailer_problem(s.field, s.check, s.length))
            return fail(s, problem);
    } else if (s.framing == Framing::wrapped) {
        if (!gather<wrapper::kTrailerSize>(s, r)) return Stop::input;
        update_check(s, r);
        if (load_be32(s.field) != s.check) return fail(s, "stream checksum of the data does not match");
    }
    br.give_back(r.in_floor);
    s.mode = Mode::done;
    return Stop::stream_end;
}

}  // namespace morl::inflate_detail
