// inflate_block_header.cpp - the decoder's steps for what precedes a block's
// symbols: the block header, a stored block (its lengths and bytes), and a
// dynamic block's code description, from which the block's tables are built.
#include <algorithm>
#include <cstring>

#include "decode/inflate_machine.h"

namespace morl::inflate_detail {

namespace {

namespace fmt = deflate_format;
using huffman::BuildResult;
using huffman::CodeKind;

const char* build_error(BuildResult result, CodeKind kind) {
    if (result == BuildResult::too_large) return "code lengths beyond what the decode tables hold";
    const bool over = result == BuildResult::over_subscribed;
    switch (kind) {
        case CodeKind::code_lengths:
            return over ? "over-subscribed code-length code" : "incomplete code-length code";
        case CodeKind::litlen:
            return over ? "over-subscribed literal/length code" : "incomplete literal/length code";
        case CodeKind::distance:
            return over ? "over-subscribed distance code" : "incomplete distance code";
    }
    return "invalid code lengths";
}

// The dynamic block header once all code lengths are read: validates them
// and builds the block's tables.
Stop build_dynamic_tables(InflateState& s) {
    if (s.lengths[fmt::kEndOfBlock] == 0) return fail(s, "missing end-of-block code");
    BuildResult result = huffman::build_decode_table(s.lengths, s.litlen_count, CodeKind::litlen, s.litlen_space,
                                                     huffman::kLitLenTableSize);
    if (result != BuildResult::ok) return fail(s, build_error(result, CodeKind::litlen));
    result = huffman::build_decode_table(s.lengths + s.litlen_count, s.distance_count, CodeKind::distance,
                                         s.distance_space, huffman::kDistanceTableSize);
    if (result != BuildResult::ok) return fail(s, build_error(result, CodeKind::distance));
    s.litlen_table = s.litlen_space;
    s.distance_table = s.distance_space;
    s.mode = Mode::block_codes;
    return Stop::none;
}

}  // namespace

// BFINAL and BTYPE: on to the block's own header, or straight to the
// symbols of a fixed-code block.
Stop read_block_header(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    if (!br.need(3)) return Stop::input;
    s.final_block = br.take(1) != 0;
    s.data_started = true;
    switch (br.take(2)) {
        case fmt::kStored:
            br.align_to_byte();
            s.mode = Mode::stored_length;
            return Stop::none;
        case fmt::kFixed: {
            const auto& fixed = huffman::fixed_tables();
            s.litlen_table = fixed.litlen;
            s.distance_table = fixed.distance;
            s.mode = Mode::block_codes;
            return Stop::none;
        }
        case fmt::kDynamic:
            s.mode = Mode::dynamic_counts;
            return Stop::none;
        default:
            return fail(s, "invalid block type");
    }
}

Stop read_stored_length(InflateState& s, Run& r) {
    if (!gather<4>(s, r)) return Stop::input;
    const unsigned length = load_le16(s.field), complement = load_le16(s.field + 2);
    if (length != (~complement & 0xffff)) return fail(s, "stored block length does not match its complement");
    s.stored_left = length;
    s.mode = Mode::stored_copy;
    return Stop::none;
}

// The stored bytes: first any whole bytes left in the bit buffer, then
// straight from the input, as much as both windows allow.
Stop copy_stored(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    OutputCursor& o = r.output;
    while (s.stored_left > 0) {
        if (o.out == o.end) return Stop::output;
        unsigned byte;
        if (br.count >= 8 && next_byte(r, byte)) {
            *o.out++ = static_cast<unsigned char>(byte);
            --s.stored_left;
            continue;
        }
        std::size_t n = s.stored_left;
        n = std::min(n, static_cast<std::size_t>(br.in_end - br.in));
        n = std::min(n, static_cast<std::size_t>(o.end - o.out));
        if (n == 0) return Stop::input;
        std::memcpy(o.out, br.in, n);
        o.out += n;
        br.in += n;
        s.stored_left -= static_cast<uint32_t>(n);
    }
    end_of_block(s, r);
    return Stop::none;
}

// HLIT, HDIST and HCLEN.
Stop read_dynamic_counts(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    if (!br.need(14)) return Stop::input;
    s.litlen_count = br.take(5) + 257;
    s.distance_count = br.take(5) + 1;
    s.code_length_count = br.take(4) + 4;
    if (s.litlen_count > fmt::kNumUsedLitLenSymbols || s.distance_count > fmt::kNumUsedDistanceSymbols)
        return fail(s, "too many length or distance codes");
    std::memset(s.code_length_lengths, 0, sizeof s.code_length_lengths);
    s.lengths_have = 0;
    s.mode = Mode::code_length_lengths;
    return Stop::none;
}

// 3 bits for each code-length code length, in their sending order; then the
// code-length code's table, which distance_space holds until the distance
// table replaces it.
Stop read_code_length_lengths(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    while (s.lengths_have < s.code_length_count) {
        if (!br.need(3)) return Stop::input;
        s.code_length_lengths[fmt::kCodeLengthOrder[s.lengths_have++]] = static_cast<uint8_t>(br.take(3));
    }
    const auto result = huffman::build_decode_table(s.code_length_lengths, fmt::kNumCodeLengthSymbols,
                                                    CodeKind::code_lengths, s.distance_space,
                                                    huffman::kCodeLengthTableSize);
    if (result != BuildResult::ok) return fail(s, build_error(result, CodeKind::code_lengths));
    s.lengths_have = 0;
    s.mode = Mode::code_lengths;
    return Stop::none;
}

namespace {

// Adds the lengths one code-length symbol (with its extra bits' value) says
// to the `have` lengths gathered so far; the failure's text, or null.
const char* take_code_length_symbol(uint8_t* lengths, unsigned& have, unsigned symbol, unsigned extra,
                                    unsigned total) {
    if (symbol < fmt::kRepeatPrevious) {
        lengths[have++] = static_cast<uint8_t>(symbol);
        return nullptr;
    }
    unsigned repeat, value = 0;
    if (symbol == fmt::kRepeatPrevious) {
        if (have == 0) return "code-length repeat with nothing to repeat";
        value = lengths[have - 1];
        repeat = 3 + extra;
    } else {
        repeat = (symbol == fmt::kRepeatZeroShort ? 3 : 11) + extra;
    }
    if (have + repeat > total) return "code-length repeat runs past the last code";
    std::memset(lengths + have, static_cast<int>(value), repeat);
    have += repeat;
    return nullptr;
}

// A code-length symbol with its extra bits takes at most 7 + 7 bits, so a
// word refill's 56 bits hold four of them.
constexpr unsigned kCodeLengthSymbolsPerRefill = BitReader::kWordRefillMin / (7 + 7);

// The symbols, a word of input at a time, while at least a word is left;
// the failure's text, or null. The code-length code is complete and its
// codes are at most its root bits long (the table builder rejects anything
// else), so every root entry is a symbol: no second-level or invalid ones.
// The count stays exact (it starts below 64 and never goes below zero),
// and the whole bytes left in the buffer go back to the input at the end,
// so the careful path can carry on from there.
const char* read_code_lengths_by_word(InflateState& s, Run& r, unsigned total) {
    static_assert(huffman::kCodeLengthRootBits == 7, "every code-length code within the root bits");
    // Copies in registers: the stores of the lengths could otherwise alias
    // them.
    BitReader br = r.reader;
    unsigned have = s.lengths_have;
    const char* error = nullptr;
    while (!error && have < total && br.in_end - br.in >= 8) {
        br.refill_word();
        for (unsigned k = 0; k < kCodeLengthSymbolsPerRefill && !error && have < total; ++k) {
            const huffman::Entry e = s.distance_space[br.peek(huffman::kCodeLengthRootBits)];
            const unsigned extra = huffman::entry_extra(e, br.bits);
            br.drop(huffman::entry_total_bits(e));
            error = take_code_length_symbol(s.lengths, have, huffman::entry_value(e), extra, total);
        }
    }
    br.give_back(r.in_floor);
    r.reader = br;
    s.lengths_have = have;
    return error;
}

}  // namespace

// The literal/length and distance code lengths, as code-length symbols with
// their repeat counts; each symbol is taken whole or not at all.
Stop read_code_lengths(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    const unsigned total = s.litlen_count + s.distance_count;
    if (const char* error = read_code_lengths_by_word(s, r, total)) return fail(s, error);
    while (s.lengths_have < total) {
        huffman::Entry e;
        unsigned prefix;
        if (!careful_decode(br, s.distance_space, huffman::kCodeLengthRootBits, e, prefix)) return Stop::input;
        if (!br.need(prefix + huffman::entry_total_bits(e))) return Stop::input;
        const unsigned extra = huffman::entry_extra(e, br.bits);
        br.drop(huffman::entry_total_bits(e));
        const char* error = take_code_length_symbol(s.lengths, s.lengths_have, huffman::entry_value(e), extra, total);
        if (error) return fail(s, error);
    }
    return build_dynamic_tables(s);
}

}  // namespace morl::inflate_detail
