// The streaming decoder on hand-built streams: every block type, the three
// framings, preset dictionaries, each kind of bad data, resynchronisation,
// bad calls and allocators. Every stream runs with whole windows and with
// one-byte windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "checksum/checksum.h"
#include "format/deflate_format.h"
#include "decode/huffman_decode.h"
#include "decode/inflate.h"
#include "morl.h"
#include "format/wrapper.h"
#include "support/bit_stream_builder.h"
#include "support/inflate_driver.h"

namespace {

using namespace morl_test;
namespace fmt = morl::deflate_format;

// Takes the string's full size, so a NUL counts as data when the std::string holds one. A plain
// literal passed here stops at its first NUL, so a test that wants one has to append it.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `a` is taken by value and serves as the result, so the caller's buffer stays as it was and both
// arguments may be the same object.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two wrapped-header bytes with the given first byte and flags, check bits
// made right (or deliberately wrong).
Bytes wrapped_header(unsigned first, unsigned flags, bool good_check = true) {
    // The two bytes, read as one big-endian number, must be a multiple of 31. For 0x78 with no
    // flags, 0x7800 = 30720 leaves 30, so 1 is added and the header is 78 01. The outer % 31 adds
    // 0 rather than 31 when the number already divides.
    unsigned second = flags;
    second += (31 - (first * 256 + second) % 31) % 31;
    // Flipping the lowest bit moves the number by one, so it can no longer be a multiple of 31.
    if (!good_check) second ^= 1;
    return {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
}

// Literal/length code lengths: the given symbols with the given lengths.
std::vector<uint8_t> litlen_lengths(std::initializer_list<std::pair<unsigned, uint8_t>> codes,
                                    unsigned count = 257) {
    // Symbols not named keep length 0, which means "no code". The default count of 257 ends at
    // end-of-block (256), so a caller that codes symbol 257 must pass 258, or at() throws.
    std::vector<uint8_t> lengths(count, 0);
    for (auto [symbol, len] : codes) lengths.at(symbol) = len;
    return lengths;
}

// A dynamic block coding "a", "b", end-of-block and length 3 (symbol 257)
// with two bits each, and a one-bit distance code for distance 1 only.
BitStreamBuilder& small_dynamic_block(BitStreamBuilder& b, bool final) {
    // Four two-bit codes fill the code space exactly (4 x 1/4), as a literal/length code must. The
    // lone distance code takes the pattern 0 and leaves 1 unassigned, which one of the bad streams
    // below reads on purpose.
    return b.dynamic_header(final, litlen_lengths({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258), {1});
}

// Each character goes through unsigned char, so bytes above 127 become literals 128..255 and not
// negative numbers.
Bytes fixed_block(const std::string& literals, bool final = true) {
    BitStreamBuilder b;
    b.block_header(final, fmt::kFixed);
    for (char c : literals) b.fixed_literal(static_cast<unsigned char>(c));
    return b.fixed_end_of_block().finish();
}

// A code-length code header: HCLEN 19 and the 19 lengths by symbol.
BitStreamBuilder& code_length_code(BitStreamBuilder& b, const std::vector<uint8_t>& by_symbol) {
    // `by_symbol` is indexed by symbol, but the stream carries the lengths in the format's own
    // order, hence the lookup. All 19 are written, so the block's counts must have announced 19
    // just before.
    for (uint8_t symbol : fmt::kCodeLengthOrder) b.bits(by_symbol[symbol], 3);
    return b;
}
// Code-length code giving 0..14 and `extra_symbol` four bits each.
std::vector<uint8_t> code_length_code_with(unsigned extra_symbol) {
    // Fifteen codes for 0..14 plus the extra one make sixteen codes of four bits, which is exactly
    // complete. That holds only for an `extra_symbol` of 15..18; a smaller one would leave the
    // code incomplete, and the stream would be refused for that instead.
    std::vector<uint8_t> lengths(19, 0);
    for (unsigned s = 0; s < 15; ++s) lengths[s] = 4;
    lengths[extra_symbol] = 4;
    return lengths;
}

// One row of the table that EachStreamGivesItsResult runs. The rows are written as aggregates, so
// the order of the members matters, and window_bits comes last so that most rows can leave it out.
struct StreamCase {
    const char* name;
    Bytes stream;
    int format;
    int expected;           // final result
    Bytes output;           // expected output (for MORL_STREAM_END)
    // Null in rows that decode. A row that expects an error must set it, since the test asserts
    // that before searching the decoder's message for it.
    const char* message;    // expected part of the message (for errors)
    // Empty means that no dictionary is passed to the driver, even when the stream asks for one.
    Bytes dictionary;       // loaded when asked for (raw: before the data)
    int window_bits = 15;
};

std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> cases;
    // Longer than 32768 bytes, so that a match placed after it can use the farthest distance there
    // is.
    const Bytes random = generate(DataKind::random, 40000, 7);
    const Bytes hello = text("hello");

    // ---- streams that decode
    cases.push_back({"stored, empty", BitStreamBuilder().stored_block(true, {}).finish(), MORL_FORMAT_RAW,
                     MORL_STREAM_END, {}, nullptr, {}});
    cases.push_back({"stored, two blocks",
                     BitStreamBuilder().stored_block(false, text("abc")).stored_block(true, text("defg")).finish(),
                     MORL_FORMAT_RAW, MORL_STREAM_END, text("abcdefg"), nullptr, {}});
    cases.push_back({"fixed, literals", fixed_block("hello, world"), MORL_FORMAT_RAW, MORL_STREAM_END,
                     text("hello, world"), nullptr, {}});
    {
        // 'x' and 258 copies of it give 259. After "yz" the last three bytes are "xyz", so the
        // match of 10 at distance 3 rereads its own output and appends "xyzxyzxyzx". The last
        // match starts 12 back, at the 'y', and appends "yzx".
        BitStreamBuilder b;
        b.block_header(true, fmt::kFixed).fixed_literal('x').fixed_match(258, 1).fixed_literal('y');
        b.fixed_literal('z').fixed_match(10, 3).fixed_match(3, 12).fixed_end_of_block();
        Bytes expected = concat(Bytes(259, 'x'), text("yzxyzxyzxyzx"));
        // The three bytes that the match of length 3 at distance 12 copies: positions 12 to 10
        // before the end, "yzx". They are taken out first, because `expected` is then replaced.
        const Bytes back12(expected.end() - 12, expected.end() - 9);
        expected = concat(expected, back12);
        cases.push_back({"fixed, overlapping matches", b.finish(), MORL_FORMAT_RAW, MORL_STREAM_END, expected,
                         nullptr, {}});
    }
    {
        // A 32 KiB-back match across a stored block: with small windows it
        // comes from the history.
        BitStreamBuilder b;
        // The match starts at 40000 - 32768 = 7232 and copies bytes 7232..7489 of `random`. The
        // next one, at distance 1, repeats the last of those bytes 100 times.
        b.stored_block(false, random).block_header(true, fmt::kFixed).fixed_match(258, 32768);
        b.fixed_match(100, 1).fixed_end_of_block();
        Bytes expected = random;
        expected.insert(expected.end(), random.end() - 32768, random.end() - 32768 + 258);
        const unsigned char last = expected.back();
        expected.insert(expected.end(), 100, last);
        cases.push_back({"fixed, match 32 KiB back", b.finish(), MORL_FORMAT_RAW, MORL_STREAM_END, expected,
                         nullptr, {}});
    }
    {
        BitStreamBuilder b;
        // "ab", then three bytes from distance 1, each a copy of the 'b' before it: "abbbb".
        small_dynamic_block(b, true).litlen_symbol('a').litlen_symbol('b').dynamic_match(3, 1);
        b.litlen_symbol(256);
        cases.push_back({"dynamic, one-bit distance code", b.finish(), MORL_FORMAT_RAW, MORL_STREAM_END,
                         text("abbbb"), nullptr, {}});
    }
    {
        BitStreamBuilder b;
        // A single distance length of 0 says that the block has no distance codes. That is valid
        // as long as no length symbol occurs; the two one-bit codes for 'a' and end-of-block
        // complete the other code.
        b.dynamic_header(true, litlen_lengths({{'a', 1}, {256, 1}}), {0});
        b.litlen_symbol('a').litlen_symbol('a').litlen_symbol(256);
        cases.push_back({"dynamic, no distance codes", b.finish(), MORL_FORMAT_RAW, MORL_STREAM_END, text("aa"),
                         nullptr, {}});
    }
    {
        // All 15-bit codes (second-level tables) in a complete code:
        // 'a' 1 bit, 'b' 2, ... down to two codes of 15 bits.
        std::vector<uint8_t> lengths(258, 0);
        // Lengths 1 to 14 for 'a' to 'n' use 1 - 1/2^14 of the code space, and the two 15-bit
        // codes (2/2^15 = 1/2^14) fill the rest exactly.
        for (unsigned i = 0; i < 14; ++i) lengths['a' + i] = static_cast<uint8_t>(i + 1);
        lengths[256] = 15;
        lengths[257] = 15;
        BitStreamBuilder b;
        b.dynamic_header(true, lengths, {1});
        std::string expected;
        for (unsigned i = 0; i < 14; ++i) {
            b.litlen_symbol('a' + i);
            expected.push_back(static_cast<char>('a' + i));
        }
        // Length symbol 257 has one of the 15-bit codes, and distance 1 repeats the last letter,
        // 'n', three times. End-of-block then uses the other 15-bit code.
        b.dynamic_match(3, 1).litlen_symbol(256);
        expected += "nnn";
        cases.push_back({"dynamic, long codes", b.finish(), MORL_FORMAT_RAW, MORL_STREAM_END, text(expected),
                         nullptr, {}});
    }
    cases.push_back({"wrapped", wrap_stream(fixed_block("wrapped"), text("wrapped")), MORL_FORMAT_WRAPPED,
                     MORL_STREAM_END, text("wrapped"), nullptr, {}});
    cases.push_back({"auto, wrapped", wrap_stream(fixed_block("auto"), text("auto")), MORL_FORMAT_AUTO,
                     MORL_STREAM_END, text("auto"), nullptr, {}});
    {
        const Bytes header = gzip_header(kGzipAllFlags, text("xyz"), "name", "comment");
        const Bytes member = gzip_member(fixed_block("gzip"), text("gzip"), header);
        cases.push_back({"gzip, every header field", member, MORL_FORMAT_GZIP, MORL_STREAM_END, text("gzip"),
                         nullptr, {}});
        cases.push_back({"auto, gzip", member, MORL_FORMAT_AUTO, MORL_STREAM_END, text("gzip"), nullptr, {}});
    }
    {
        BitStreamBuilder b;
        // The match is the very first symbol, so its source lies wholly before the output: it
        // copies all five bytes of the dictionary "hello". The same data serves four rows, with
        // and without framing and with and without the dictionary.
        b.block_header(true, fmt::kFixed).fixed_match(5, 5).fixed_literal('!').fixed_end_of_block();
        const Bytes data = b.finish();
        cases.push_back({"wrapped, preset dictionary", wrap_stream(data, text("hello!"), &hello),
                         MORL_FORMAT_WRAPPED, MORL_STREAM_END, text("hello!"), nullptr, hello});
        cases.push_back({"raw, preset dictionary", data, MORL_FORMAT_RAW, MORL_STREAM_END, text("hello!"),
                         nullptr, hello});
        cases.push_back({"wrapped, dictionary needed but not loaded", wrap_stream(data, text("hello!"), &hello),
                         MORL_FORMAT_WRAPPED, MORL_DATA_ERROR, {}, "dictionary", {}});
        // Raw data has no header that could ask for a dictionary, so the lack of one shows only
        // when the match reaches back before the first byte.
        cases.push_back({"raw, reference into a missing dictionary", data, MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "distance", {}});
    }

    // ---- bad framing
    const Bytes body = fixed_block("x");
    // 0x78 is a valid first byte: method 8 in the low four bits, and 7 in the high four for a
    // window of 2^(7+8) = 32 KiB. Only the check bits are wrong.
    cases.push_back({"header check bits", concat(wrapped_header(0x78, 0, false), body), MORL_FORMAT_WRAPPED,
                     MORL_DATA_ERROR, {}, "header check", {}});
    // The low four bits say method 7 instead of 8. The check bits are right, so the method is what
    // the message has to name.
    cases.push_back({"header method", concat(wrapped_header(0x77, 0), body), MORL_FORMAT_WRAPPED, MORL_DATA_ERROR,
                     {}, "method", {}});
    // The high four bits are 8, which would mean a window of 2^16, one step above the format's
    // largest.
    cases.push_back({"header window size", concat(wrapped_header(0x88, 0), body), MORL_FORMAT_WRAPPED,
                     MORL_DATA_ERROR, {}, "window size", {}});
    // The header is valid and asks for 15 window bits, but the row's last value allows the decoder
    // only 10.
    cases.push_back({"header window larger than allowed", concat(wrapped_header(0x78, 0), body),
                     MORL_FORMAT_WRAPPED, MORL_DATA_ERROR, {}, "window size", {}, 10});
    {
        // The stream's last byte belongs to the trailer's checksum, so the data decodes in full
        // and only the final comparison fails.
        Bytes bad = wrap_stream(fixed_block("abc"), text("abc"));
        bad.back() ^= 1;
        cases.push_back({"wrapped, wrong checksum", bad, MORL_FORMAT_WRAPPED, MORL_DATA_ERROR, {}, "checksum", {}});
        Bytes member = gzip_member(fixed_block("abc"), text("abc"), gzip_plain_header());
        Bytes crc_bad = member, length_bad = member, magic_bad = member, method_bad = member, flags_bad = member;
        // The gzip trailer is four bytes of CRC-32 and then four of length, so size - 8 is the
        // first CRC byte and size - 4 the first length byte. Each copy has one value changed, so
        // the other check cannot be the one that fires.
        crc_bad[crc_bad.size() - 8] ^= 1;
        length_bad[length_bad.size() - 4] ^= 1;
        // Bytes 0 and 1 of the header are the magic, byte 2 the method and byte 3 the flags, where
        // 0x20 is the lowest of the reserved bits.
        magic_bad[1] = 0x8c;
        method_bad[2] = 7;
        flags_bad[3] = 0x20;
        cases.push_back({"gzip, wrong CRC-32", crc_bad, MORL_FORMAT_GZIP, MORL_DATA_ERROR, {}, "CRC-32", {}});
        cases.push_back({"gzip, wrong length", length_bad, MORL_FORMAT_GZIP, MORL_DATA_ERROR, {}, "length", {}});
        cases.push_back({"gzip, bad magic", magic_bad, MORL_FORMAT_GZIP, MORL_DATA_ERROR, {}, "gzip", {}});
        cases.push_back({"gzip, bad method", method_bad, MORL_FORMAT_GZIP, MORL_DATA_ERROR, {}, "method", {}});
        cases.push_back({"gzip, reserved flags", flags_bad, MORL_FORMAT_GZIP, MORL_DATA_ERROR, {}, "reserved", {}});
        Bytes header = gzip_plain_header();
        // The flag announces a two-byte CRC after the header. No other optional field is set, so
        // the two bytes appended next are read as that CRC.
        header[3] = morl::wrapper::kGzipFlagHeaderCrc;
        header.push_back(0x12);
        header.push_back(0x34);
        cases.push_back({"gzip, wrong header CRC", gzip_member(fixed_block("abc"), text("abc"), header),
                         MORL_FORMAT_GZIP, MORL_DATA_ERROR, {}, "header CRC", {}});
    }

    // ---- bad blocks
    cases.push_back({"block type 3", BitStreamBuilder().block_header(true, 3).finish(), MORL_FORMAT_RAW,
                     MORL_DATA_ERROR, {}, "block type", {}});
    // The second length should be the first with every bit inverted, 0xfffa for 5. Both start on a
    // byte boundary, hence align() after the three header bits.
    cases.push_back({"stored length complement",
                     BitStreamBuilder().block_header(true, 0).align().stored_lengths(5, 5).finish(),
                     MORL_FORMAT_RAW, MORL_DATA_ERROR, {}, "complement", {}});
    // One more than the 286 literal/length codes a block may have, though the five-bit count field
    // can still express it.
    cases.push_back({"too many length codes", BitStreamBuilder().block_header(true, 2).dynamic_counts(287, 1, 4).finish(),
                     MORL_FORMAT_RAW, MORL_DATA_ERROR, {}, "too many", {}});
    {
        BitStreamBuilder b;
        b.block_header(true, 2).dynamic_counts(257, 1, 19);
        // Nineteen codes of one bit, where only two can exist.
        code_length_code(b, std::vector<uint8_t>(19, 1));
        cases.push_back({"code-length code over-subscribed", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "over-subscribed code-length", {}});
    }
    {
        BitStreamBuilder b;
        std::vector<uint8_t> one(19, 0);
        // A single one-bit code leaves half of the code space unused. The format accepts that for
        // a distance code, as the decoding rows above show, but it is an error here.
        one[0] = 1;
        b.block_header(true, 2).dynamic_counts(257, 1, 19);
        code_length_code(b, one);
        cases.push_back({"code-length code incomplete", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "incomplete code-length", {}});
    }
    {
        BitStreamBuilder b;
        // Three one-bit codes claim 3/2 of the code space.
        b.dynamic_header(true, litlen_lengths({{'a', 1}, {'b', 1}, {256, 1}}), {1});
        cases.push_back({"literal/length code over-subscribed", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "over-subscribed literal/length", {}});
    }
    {
        BitStreamBuilder b;
        // Three two-bit codes fill only 3/4 of the code space.
        b.dynamic_header(true, litlen_lengths({{'a', 2}, {'b', 2}, {256, 2}}), {1});
        cases.push_back({"literal/length code incomplete", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "incomplete literal/length", {}});
    }
    {
        BitStreamBuilder b;
        // The code is complete, so neither sum check can refuse it. Symbol 256 has length 0,
        // though, and the block could never end.
        b.dynamic_header(true, litlen_lengths({{'a', 1}, {'b', 1}}), {1});
        cases.push_back({"missing end-of-block code", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "end-of-block", {}});
    }
    {
        BitStreamBuilder b;
        // The literal/length code is complete, so decoding gets as far as the distance code, where
        // three one-bit codes claim 3/2 of the space.
        b.dynamic_header(true, litlen_lengths({{'a', 1}, {256, 1}}), {1, 1, 1});
        cases.push_back({"distance code over-subscribed", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "over-subscribed distance", {}});
    }
    {
        BitStreamBuilder b;
        // Three two-bit codes fill 3/4 of the space. Only a lone one-bit code, or no code at all,
        // may leave a distance code incomplete.
        b.dynamic_header(true, litlen_lengths({{'a', 1}, {256, 1}}), {2, 2, 2});
        cases.push_back({"distance code incomplete", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "incomplete distance", {}});
    }
    // Bad code-length repeats, at the input's end (read a byte at a time)
    // and with input running on (read a word at a time).
    for (const std::size_t padding : {0, 16}) {
        const bool padded = padding > 0;
        {
            const auto lengths = code_length_code_with(fmt::kRepeatPrevious);
            BitStreamBuilder b;
            b.block_header(true, 2).dynamic_counts(257, 1, 19);
            // The very first code length is "repeat the previous one". Its two extra bits of 0 ask
            // for the smallest count, 3, but no length comes before it.
            code_length_code(b, lengths).code(canonical_codes(lengths)[fmt::kRepeatPrevious], 4).bits(0, 2);
            Bytes stream = b.finish();
            // The zeros go in after finish(), so they are whole bytes behind the bad symbol and
            // change nothing up to it. With a padding of 0 the resize does nothing.
            stream.resize(stream.size() + padding);
            cases.push_back({padded ? "repeat with nothing to repeat, input running on"
                                    : "repeat with nothing to repeat",
                             stream, MORL_FORMAT_RAW, MORL_DATA_ERROR, {}, "nothing to repeat", {}});
        }
        {
            const auto lengths = code_length_code_with(fmt::kRepeatZeroLong);
            const auto codes = canonical_codes(lengths);
            BitStreamBuilder b;
            b.block_header(true, 2).dynamic_counts(257, 1, 19);
            code_length_code(b, lengths);
            // Each repeat stands for 11 + 127 = 138 zeros. The first leaves 258 - 138 = 120
            // lengths to fill, so the second runs 18 past the end.
            b.code(codes[18], 4).bits(127, 7).code(codes[18], 4).bits(127, 7);  // 276 zeros for 258 lengths
            Bytes stream = b.finish();
            stream.resize(stream.size() + padding);
            cases.push_back({padded ? "repeat past the last code, input running on" : "repeat past the last code",
                             stream, MORL_FORMAT_RAW, MORL_DATA_ERROR, {}, "past the last", {}});
        }
    }
    {
        BitStreamBuilder b;
        // The fixed code assigns patterns to 288 symbols, but 286 and 287 have no meaning. The
        // pattern itself decodes, so the decoder has to refuse the symbol.
        b.block_header(true, fmt::kFixed).fixed_literal('a').fixed_symbol(286);
        cases.push_back({"literal/length code 286", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "invalid literal/length", {}});
    }
    {
        BitStreamBuilder b;
        // Symbol 257 is length 3 without extra bits, so the distance follows at once. The fixed
        // distance code has 32 five-bit patterns, of which 30 and 31 are no distances.
        b.block_header(true, fmt::kFixed).fixed_literal('a').fixed_symbol(257).code(30, 5);
        cases.push_back({"distance code 30", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "invalid distance", {}});
    }
    {
        BitStreamBuilder b;
        // After a valid length the next bit is 1, while the block's only distance code is the
        // pattern 0.
        small_dynamic_block(b, true).litlen_symbol('a').litlen_symbol(257).code(1, 1);
        cases.push_back({"unused pattern of a one-bit distance code", b.finish(), MORL_FORMAT_RAW,
                         MORL_DATA_ERROR, {}, "invalid distance", {}});
    }
    {
        BitStreamBuilder b;
        // Only one byte has been produced, so distance 2 points before the start of the data.
        b.block_header(true, fmt::kFixed).fixed_literal('a').fixed_match(3, 2).fixed_end_of_block();
        cases.push_back({"distance beyond the data", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "distance", {}});
    }
    {
        BitStreamBuilder b;
        // 600 bytes are there, so distance 300 lies within the data. It is refused because the
        // row's 8 window bits allow a distance of 256 at most, even when the whole output is still
        // in the caller's buffer.
        b.stored_block(false, Bytes(600, 'q')).block_header(true, fmt::kFixed).fixed_match(3, 300);
        b.fixed_end_of_block();
        cases.push_back({"distance beyond a 256-byte window", b.finish(), MORL_FORMAT_RAW, MORL_DATA_ERROR, {},
                         "distance", {}, 8});
    }
    return cases;
}

const Bytes kTrailing = {0xa5, 0x5a, 0x01};

// How a case is fed: its windows, and the bytes after the stream (which
// must stay untaken).
struct Feeding {
    // Becomes the test's name suffix, so it may hold only what GoogleTest accepts there: letters
    // and digits, no spaces.
    const char* name;
    // Gives, for a call of the decoder, the number of input bytes to offer and the room for
    // output, in that order.
    std::function<std::pair<std::size_t, std::size_t>()> windows;
    Bytes trailing;
};

// The parameter is an index into the array in feeding(). A feeding added there runs only once its
// index is also listed in INSTANTIATE_TEST_SUITE_P.
class StreamTable : public ::testing::TestWithParam<int> {};

// The array is built on the first call and lives to the end of the program, so the returned
// reference stays valid. The index is not checked and must be 0 to 2.
const Feeding& feeding(int index) {
    static const Feeding kFeedings[] = {
        {"Whole", whole_windows(), kTrailing},
        {"OneByte", one_byte_windows(), kTrailing},
        // All input and a few bytes of output room a call, with a word of
        // input beyond every symbol: each symbol goes through the loop for
        // the last bytes of an output window.
        {"SmallOutput", [] { return std::pair<std::size_t, std::size_t>{SIZE_MAX, 5}; }, Bytes(16, 0xa5)},
    };
    return kFeedings[index];
}

TEST_P(StreamTable, EachStreamGivesItsResult) {
    const Feeding& f = feeding(GetParam());
    for (const StreamCase& c : stream_cases()) {
        // One test runs the whole table, so this is what names the failing row.
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        options.format = c.format;
        options.window_bits = c.window_bits;
        options.windows = f.windows;
        // The driver gets a pointer into the row, which outlives the call. Null keeps "no
        // dictionary" apart from an empty one.
        options.dictionary = c.dictionary.empty() ? nullptr : &c.dictionary;
        const DecodeResult r = decode_stream(concat(c.stream, f.trailing), options);
        EXPECT_EQ(r.code, c.expected) << r.message;
        if (c.expected == MORL_STREAM_END) {
            EXPECT_EQ(r.output, c.output);
            // Exactly the trailing bytes must be left: a decoder that reads ahead by whole words
            // has to give back what it did not use.
            EXPECT_EQ(r.in_left, f.trailing.size());
        } else {
            // Has to come before the search, as std::string::find must not be given a null
            // pointer. A failure here ends the test, and the remaining rows do not run.
            ASSERT_NE(c.message, nullptr);
            EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, StreamTable, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(feeding(info.param).name); });

// The stream of the self-test's resynchronisation: "hel", a full flush,
// the rest; the trailer's checksum covers all 14 bytes.
Bytes flushed_stream(const Bytes& original) {
    BitStreamBuilder b;
    b.block_header(false, fmt::kFixed);
    // The literals before the marker, which a resynchronised decoder never delivers; `original`
    // must have at least three bytes.
    for (int i = 0; i < 3; ++i) b.fixed_literal(original[i]);
    // An empty stored block is padded to a byte boundary and then holds the lengths 0 and 0xffff.
    // Those bytes, 00 00 ff ff, are the marker that inflateSync() looks for, and the next block
    // starts on a whole byte.
    b.fixed_end_of_block().stored_block(false, {});
    b.block_header(true, fmt::kFixed);
    for (std::size_t i = 3; i < original.size(); ++i) b.fixed_literal(original[i]);
    return wrap_stream(b.fixed_end_of_block().finish(), original);
}

TEST(InflateSync, SkipsDamageAndEndsInDataErrorAtTheTrailer) {
    // The NUL is appended to the std::string because a literal would lose it: 13 characters and
    // the NUL make the 14 bytes.
    const Bytes original = text(std::string("hello, hello!") + '\0');
    Bytes stream = flushed_stream(original);
    // Bytes 0 and 1 are the wrapper's header and the data starts at 2, so this damages the first
    // block, ahead of the marker.
    stream[3] += 1;
    Bytes plain(100, 0);
    StreamRecord r{};
    r.in_ptr = stream.data();
    // Only the two header bytes at first, so that the decoder stands between header and data, with
    // no output yet, when the sync starts.
    r.in_avail = 2;
    ASSERT_EQ(inflateInit(&r, MORL_VERSION, sizeof r), MORL_SUCCESS);
    r.out_ptr = plain.data();
    r.out_avail = static_cast<uint32_t>(plain.size());
    EXPECT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    EXPECT_EQ(r.in_total, 2u);
    EXPECT_EQ(r.out_total, 0u);
    // in_ptr has already moved past the header, so only the count needs setting.
    r.in_avail = static_cast<uint32_t>(stream.size() - 2);
    ASSERT_EQ(inflateSync(&r), MORL_SUCCESS);
    // "hel" was skipped, so the running checksum covers 11 bytes and cannot match a trailer made
    // for all 14. The error comes only after everything behind the marker has been written, which
    // the next check relies on.
    EXPECT_EQ(inflate(&r, MORL_FLUSH_FINISH), MORL_DATA_ERROR);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + r.out_total), Bytes(original.begin() + 3, original.end()));
    EXPECT_EQ(inflateEnd(&r), MORL_SUCCESS);
}

TEST(InflateSync, FindsAMarkerSplitAcrossCalls) {
    const Bytes original = text("split marker test");
    const Bytes stream = flushed_stream(original);
    StreamRecord r{};
    ASSERT_EQ(inflateInit(&r, MORL_VERSION, sizeof r), MORL_SUCCESS);
    // An empty call makes no progress and reports that. It must not spoil the search that follows.
    EXPECT_EQ(inflateSync(&r), MORL_BUFFER_ERROR);  // no input
    r.in_ptr = stream.data();
    int rc = MORL_DATA_ERROR;
    // DATA_ERROR means "marker not found yet". With one byte a call, the decoder has to remember
    // between calls how much of the four-byte marker it has seen. The test on in_total ends the
    // loop if the marker is never found.
    while (rc == MORL_DATA_ERROR && r.in_total < stream.size()) {
        r.in_avail = 1;
        rc = inflateSync(&r);
    }
    ASSERT_EQ(rc, MORL_SUCCESS);
    Bytes plain(100, 0);
    r.out_ptr = plain.data();
    r.out_avail = 100;
    r.in_avail = static_cast<uint32_t>(stream.size() - r.in_total);
    // The sync began before inflate() had read the header, so the header was skipped as well. What
    // follows the marker still decodes as blocks, and the call ends in DATA_ERROR as in the test
    // above.
    EXPECT_EQ(inflate(&r, MORL_FLUSH_FINISH), MORL_DATA_ERROR);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + r.out_total), Bytes(original.begin() + 3, original.end()));
    inflateEnd(&r);
}

TEST(InflateDictionary, AsksWithTheIdentifierAndRefusesAWrongOne) {
    const Bytes dictionary = text("hello");
    BitStreamBuilder b;
    b.block_header(true, fmt::kFixed).fixed_match(5, 5).fixed_end_of_block();
    // The plain data is the dictionary itself, since the single match copies all five of its
    // bytes.
    const Bytes stream = wrap_stream(b.finish(), dictionary, &dictionary);
    Bytes plain(16);
    StreamRecord r{};
    r.in_ptr = stream.data();
    r.in_avail = static_cast<uint32_t>(stream.size());
    r.out_ptr = plain.data();
    r.out_avail = 16;
    ASSERT_EQ(inflateInit(&r, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_NEEDS_DICTIONARY);
    // While the decoder waits, check_value holds the checksum of the dictionary it wants, which
    // tells the caller which one to load.
    EXPECT_EQ(r.check_value, morl::stream_checksum_portable(1, dictionary.data(), dictionary.size()));
    const Bytes wrong = text("hellp");
    // Refused because its checksum differs from the one in the stream. The decoder keeps waiting,
    // so the right dictionary can still be loaded next.
    EXPECT_EQ(inflateLoadDictionary(&r, wrong.data(), 5), MORL_DATA_ERROR);
    EXPECT_EQ(inflateLoadDictionary(&r, dictionary.data(), 5), MORL_SUCCESS);
    EXPECT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_STREAM_END);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + r.out_total), dictionary);
    EXPECT_EQ(inflateLoadDictionary(&r, dictionary.data(), 5), MORL_STREAM_ERROR);  // not asked for
    inflateEnd(&r);
}

TEST(InflateRecord, InitKeepsTheWindowsAndCheckValueRuns) {
    const Bytes original = generate(DataKind::text, 5000, 3);
    const Bytes stream = wrap_stream(BitStreamBuilder().stored_block(true, original).finish(), original);
    Bytes plain(original.size());
    StreamRecord r{};
    r.in_ptr = stream.data();
    // The wrapper and the stored block's header take 2 + 1 + 4 = 7 bytes, so 1000 bytes of input
    // hold more than 700 of data and it is the output room that ends the call.
    r.in_avail = 1000;
    r.out_ptr = plain.data();
    r.out_avail = 700;
    // Values that cannot be right, to show that inflateInit() clears the totals while it leaves
    // the four window fields alone.
    r.in_total = 99;
    r.out_total = 99;
    ASSERT_EQ(inflateInit(&r, MORL_VERSION, sizeof r), MORL_SUCCESS);
    EXPECT_EQ(r.in_ptr, stream.data());
    EXPECT_EQ(r.in_avail, 1000u);
    EXPECT_EQ(r.out_ptr, plain.data());
    EXPECT_EQ(r.out_avail, 700u);
    EXPECT_EQ(r.in_total, 0u);
    EXPECT_EQ(r.out_total, 0u);
    ASSERT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    EXPECT_EQ(r.out_total, 700u);
    // The checksum, which starts from 1, covers just the 700 bytes written so far and not the
    // whole stream.
    EXPECT_EQ(r.check_value, morl::stream_checksum_portable(1, original.data(), 700));
    // Done in the middle of a stream: the rest of the first run is dropped, and the same record
    // then decodes from the first byte again once its windows are set.
    ASSERT_EQ(inflateReset(&r), MORL_SUCCESS);
    EXPECT_EQ(r.in_total, 0u);
    EXPECT_EQ(r.out_total, 0u);
    r.in_ptr = stream.data();
    r.in_avail = static_cast<uint32_t>(stream.size());
    r.out_ptr = plain.data();
    r.out_avail = static_cast<uint32_t>(plain.size());
    EXPECT_EQ(inflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    EXPECT_EQ(plain, original);
    EXPECT_EQ(inflateEnd(&r), MORL_SUCCESS);
    EXPECT_EQ(r.out_total, original.size());  // totals keep their values
}

TEST(InflateRecord, ResetStartsAFreshStreamOfEitherFraming) {
    // One AUTO record decodes a gzip member, then (after a reset) a wrapped
    // stream that needs the history: nothing of the first stream may remain.
    const Bytes first = generate(DataKind::text, 50000, 11), second = generate(DataKind::runs, 50000, 12);
    const Bytes streams[] = {gzip_member(BitStreamBuilder().stored_block(true, first).finish(), first,
                                         gzip_plain_header()),
                             wrap_stream(BitStreamBuilder().stored_block(true, second).finish(), second)};
    const Bytes* originals[] = {&first, &second};
    StreamRecord r{};
    ASSERT_EQ(inflateInitFormat(&r, MORL_FORMAT_AUTO, 15, MORL_VERSION, sizeof r), MORL_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        if (i > 0) {
            ASSERT_EQ(inflateReset(&r), MORL_SUCCESS);
        }
        Bytes plain(originals[i]->size());
        r.in_ptr = streams[i].data();
        r.in_avail = static_cast<uint32_t>(streams[i].size());
        int rc;
        do {  // small output windows
            // out_total doubles as the write position. This works for the second stream only
            // because inflateReset() has set it back to 0.
            r.out_ptr = plain.data() + r.out_total;
            // Never more than what is left of `plain`. That can be 0 in a last call which has only
            // the trailer to read.
            r.out_avail = std::min<uint32_t>(777, static_cast<uint32_t>(plain.size() - r.out_total));
            rc = inflate(&r, MORL_FLUSH_NONE);
        } while (rc == MORL_SUCCESS);
        EXPECT_EQ(rc, MORL_STREAM_END) << i;
        EXPECT_EQ(plain, *originals[i]) << i;
        // The kind of check follows the framing that was detected: CRC-32 from 0 for the gzip
        // member, the stream checksum from 1 for the wrapped stream.
        EXPECT_EQ(r.check_value, i == 0 ? morl::crc32_portable(0, first.data(), first.size())
                                         : morl::stream_checksum_portable(1, second.data(), second.size()));
    }
    inflateEnd(&r);
}

TEST(InflateCalls, BadCallsAreStreamOrVersionErrors) {
    StreamRecord r{};
    // None of the refused inits below may leave a usable state behind, which the "never
    // initialised" checks then rely on.
    EXPECT_EQ(inflateInit(&r, "2.0.0", sizeof r), MORL_VERSION_ERROR);
    EXPECT_EQ(inflateInit(&r, MORL_VERSION, sizeof r - 1), MORL_VERSION_ERROR);
    EXPECT_EQ(inflateInit(nullptr, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(inflateInitFormat(&r, 4, 15, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    // 7 and 16 lie just outside the accepted range of window bits, 8 to 15.
    EXPECT_EQ(inflateInitFormat(&r, MORL_FORMAT_RAW, 7, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(inflateInitFormat(&r, MORL_FORMAT_RAW, 16, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_STREAM_ERROR);  // never initialised
    EXPECT_EQ(inflate(nullptr, MORL_FLUSH_NONE), MORL_STREAM_ERROR);
    EXPECT_EQ(inflateEnd(&r), MORL_STREAM_ERROR);
    EXPECT_EQ(inflateSync(&r), MORL_STREAM_ERROR);

    // From here on the record is valid, so each error below comes from the call itself. None of
    // them may harm the state, since the record goes on being used.
    ASSERT_EQ(inflateInit(&r, MORL_VERSION, sizeof r), MORL_SUCCESS);
    EXPECT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_BUFFER_ERROR);  // nothing to work on
    for (int flush : {-1, 5, 100}) EXPECT_EQ(inflate(&r, flush), MORL_STREAM_ERROR) << flush;
    r.in_avail = 10;  // a count without an address
    EXPECT_EQ(inflate(&r, MORL_FLUSH_NONE), MORL_STREAM_ERROR);
    r.in_avail = 0;
    EXPECT_EQ(inflateLoadDictionary(&r, nullptr, 0), MORL_STREAM_ERROR);  // wrapped, not asked
    StreamRecord copy = r;  // a copied record does not own the state
    EXPECT_EQ(inflate(&copy, MORL_FLUSH_NONE), MORL_STREAM_ERROR);
    // Succeeds because the refused copy left the state alone. The second call finds nothing to
    // release.
    EXPECT_EQ(inflateEnd(&r), MORL_SUCCESS);
    EXPECT_EQ(inflateEnd(&r), MORL_STREAM_ERROR);

    ASSERT_EQ(inflateInitFormat(&r, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof r), MORL_SUCCESS);
    const Bytes dictionary = text("abc");
    // The gzip format has no preset dictionaries, so one is refused even before any input.
    EXPECT_EQ(inflateLoadDictionary(&r, dictionary.data(), 3), MORL_STREAM_ERROR);
    EXPECT_EQ(inflateEnd(&r), MORL_SUCCESS);
}

// An allocator that counts what is live and at most, and can be told to
// fail from the n-th allocation on.
struct CountingAllocator {
    // Both count the bytes asked for, without the bookkeeping words that alloc() adds, so the
    // memory limit is checked against the decoder's own requests.
    std::size_t live = 0, peak = 0;
    // The default of -1 never fails. `calls` advances only when fail_from is set, because the test
    // in alloc() stops at its first half.
    int calls = 0, fail_from = -1;
    static void* alloc(void* ctx, std::size_t bytes) {
        auto* self = static_cast<CountingAllocator*>(ctx);
        // Calls are numbered from 0: with fail_from 1 the first request succeeds, and the second
        // and all later ones fail.
        if (self->fail_from >= 0 && self->calls++ >= self->fail_from) return nullptr;
        // The size is kept in front of the block, so that release() can take it off `live`. Two
        // words are reserved though one is used, which on 64-bit platforms is 16 bytes and keeps
        // malloc's alignment for the pointer handed out.
        auto* block = static_cast<std::size_t*>(std::malloc(bytes + sizeof(std::size_t) * 2));
        block[0] = bytes;
        self->live += bytes;
        self->peak = std::max(self->peak, self->live);
        return block + 2;
    }
    static void release(void* ctx, void* p) {
        auto* self = static_cast<CountingAllocator*>(ctx);
        // Undoes the offset of two words, so `p` must be a pointer that alloc() returned.
        auto* block = static_cast<std::size_t*>(p) - 2;
        self->live -= block[0];
        std::free(block);
    }
    // The record keeps a pointer to this object, so the allocator must outlive it and must not be
    // moved while the record is in use.
    void install(StreamRecord& r) {
        r.alloc_fn = &alloc;
        r.free_fn = &release;
        r.alloc_ctx = this;
    }
};

// Decodes `stream` through small output windows (so that the history is
// needed) with `allocator`; returns the last result.
int decode_in_small_windows(const Bytes& stream, CountingAllocator& allocator, std::size_t original_size) {
    StreamRecord r{};
    // Must come before inflateInit(), which already allocates the state.
    allocator.install(r);
    int rc = inflateInit(&r, MORL_VERSION, sizeof r);
    // A failed init leaves no state, so there is nothing to end.
    if (rc != MORL_SUCCESS) return rc;
    // One byte more than needed, so the room offered below is never 0 for a stream that decodes to
    // `original_size` bytes.
    Bytes plain(original_size + 1);
    r.in_ptr = stream.data();
    r.in_avail = static_cast<uint32_t>(stream.size());
    do {
        r.out_ptr = plain.data() + r.out_total;
        r.out_avail = std::min<uint32_t>(1000, static_cast<uint32_t>(plain.size() - r.out_total));
        rc = inflate(&r, MORL_FLUSH_NONE);
    } while (rc == MORL_SUCCESS);
    // Called after errors too, so the state and the history go back to the allocator and `live`
    // can be checked for 0. The result of the decoding, not of this call, is returned.
    inflateEnd(&r);
    return rc;
}

TEST(InflateMemory, StateWithA32KiBWindowFitsIn48KiB) {
    const Bytes original = generate(DataKind::text, 60000, 5);
    const Bytes stream = wrap_stream(BitStreamBuilder().stored_block(true, original).finish(), original);
    CountingAllocator allocator;
    EXPECT_EQ(decode_in_small_windows(stream, allocator, original.size()), MORL_STREAM_END);
    EXPECT_EQ(allocator.live, 0u);
    // 48 KiB less the 32 KiB window leaves 16384 bytes for everything else the decoder keeps,
    // tables included.
    EXPECT_LE(allocator.peak, 48u * 1024);
    std::printf("decoder state with a 32 KiB window: %zu bytes (state %zu + window 32768)\n", allocator.peak,
                sizeof(morl::InflateState));
}

TEST(InflateMemory, FailingAllocatorGivesMemoryError) {
    const Bytes original(60000, 'm');
    const Bytes stream = wrap_stream(BitStreamBuilder().stored_block(true, original).finish(), original);
    CountingAllocator first;
    // The very first allocation fails, so the error already comes from inflateInit().
    first.fail_from = 0;
    EXPECT_EQ(decode_in_small_windows(stream, first, original.size()), MORL_MEMORY_ERROR);
    CountingAllocator second;  // the state succeeds, the history window fails
    second.fail_from = 1;
    EXPECT_EQ(decode_in_small_windows(stream, second, original.size()), MORL_MEMORY_ERROR);
    // The state that was allocated must be released even though the decoding failed half-way.
    EXPECT_EQ(second.live, 0u);
}

// The one-call decoder over a stored stream and one that compress() makes
// (a dynamic block, so cuts fall inside its header and its codes too).
TEST(Uncompress, WholeBufferResults) {
    const Bytes original = generate(DataKind::text, 3000, 9);
    Bytes packed(compressBound(static_cast<uint32_t>(original.size())));
    uint32_t packed_size = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(compress(packed.data(), &packed_size, original.data(), static_cast<uint32_t>(original.size())),
              MORL_SUCCESS);
    // compress() has replaced the buffer's size by the stream's. The unused tail must go, since
    // the cuts below run up to stream.size().
    packed.resize(packed_size);
    const struct {
        const char* name;
        Bytes stream;
    } streams[] = {
        {"stored", wrap_stream(BitStreamBuilder().stored_block(true, original).finish(), original)},
        {"compressed", packed},
    };
    for (const auto& [name, stream] : streams) {
        SCOPED_TRACE(name);
        const auto stream_size = static_cast<uint32_t>(stream.size());
        // Sixteen bytes more than needed, all 0xee, for the roomier cuts below and to show writes
        // past the end of a smaller room.
        Bytes plain(original.size() + 16, 0xee);
        uint32_t len = static_cast<uint32_t>(original.size());
        ASSERT_EQ(uncompress(plain.data(), &len, stream.data(), stream_size), MORL_SUCCESS);
        EXPECT_EQ(len, original.size());
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + len), original);

        // Too small a room for a whole stream: BUFFER_ERROR, and nothing
        // written past it.
        for (uint32_t room : {0u, 1u, static_cast<uint32_t>(original.size() - 1)}) {
            std::fill(plain.begin(), plain.end(), 0xee);
            // `len` is the room on the way in and the size written on the way out, so it has to be
            // set again before each call.
            len = room;
            EXPECT_EQ(uncompress(plain.data(), &len, stream.data(), stream_size), MORL_BUFFER_ERROR) << room;
            // The first byte beyond the room must still have the fill value. The largest room is
            // one less than the original size, so the index stays inside `plain`.
            EXPECT_EQ(plain[room], 0xee) << room;
        }

        // A stream cut anywhere is DATA_ERROR, also when the room is exactly
        // the original size (the output fills before the trailer is read:
        // more room would not help, so it must not read as "too small").
        for (uint32_t cut = 0; cut < stream_size; ++cut) {
            // Each cut, from an empty stream to one that lacks only its last byte, runs with both
            // rooms. ASSERT stops at the first failure instead of printing thousands.
            for (uint32_t room : {static_cast<uint32_t>(original.size()), static_cast<uint32_t>(plain.size())}) {
                len = room;
                ASSERT_EQ(uncompress(plain.data(), &len, stream.data(), cut), MORL_DATA_ERROR)
                    << "cut " << cut << ", room " << room;
            }
        }
    }
    Bytes bad = streams[0].stream;
    // Makes the low four bits of the first byte 9, which is not the method 8 the wrapper needs.
    bad[0] = 0x79;
    uint32_t len = static_cast<uint32_t>(original.size());
    Bytes plain(original.size());
    EXPECT_EQ(uncompress(plain.data(), &len, bad.data(), static_cast<uint32_t>(bad.size())), MORL_DATA_ERROR);
}

TEST(HuffmanTables, FixedTablesDecodeEverySymbol) {
    const auto& fixed = morl::huffman::fixed_tables();
    for (unsigned symbol = 0; symbol < 288; ++symbol) {
        // The 16 zero bits make sure that two bytes can be read back, even for a seven-bit code.
        const Bytes code = BitStreamBuilder().fixed_symbol(symbol).bits(0, 16).finish();
        // The first bit written is the lowest bit of the first byte, so joining the bytes low byte
        // first gives the index the table expects.
        const uint32_t bits = code[0] | code[1] << 8;
        // A single lookup suffices as long as the root table takes at least 9 bits, the longest
        // fixed code. Bits beyond the code are part of the index, so a short code's entry has to
        // be repeated across the table.
        const auto e = fixed.litlen[bits & ((1u << morl::huffman::kLitLenRootBits) - 1)];
        const unsigned len = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
        EXPECT_EQ(morl::huffman::entry_code_bits(e), len) << symbol;
        // Only literals have their value compared with the symbol. For end-of-block and the length
        // symbols the test checks the code's length alone.
        if (symbol < 256) {
            EXPECT_EQ(morl::huffman::entry_value(e), symbol);
        }
    }
}

}  // namespace
