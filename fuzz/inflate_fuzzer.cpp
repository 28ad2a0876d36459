// inflate_fuzzer.cpp - the streaming decoder on hostile data, in every format.
//
// Input layout: [format+flags] [window bits] [4 window codes] [dictionary
// length] [dictionary] [stream...]. The stream is decoded twice, through the
// drawn windows (often one byte each) and all at once; both must agree on
// the outcome and the bytes. With the resync flag a data error is followed by
// inflateSync and decoding goes on; with the reset flag the record is reset
// and must decode the stream again exactly as a fresh one does. Both runs
// report the member header into small buffers, and must report the same.
#include "decode_run.h"
#include "member_report_capture.h"

using namespace morl_fuzz;

namespace {

constexpr unsigned flag_dictionary = 1, flag_resync = 2, flag_reset = 4;

bool same_outcome(const DecodeResult& a, const DecodeResult& b) {
    return a.outcome == b.outcome && a.output == b.output &&
           (a.outcome != Outcome::end || (a.consumed == b.consumed && a.check_value == b.check_value));
}

// One output is a prefix of the other: what both decoded agrees.
bool agree_on_prefix(const Bytes& a, const Bytes& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    return std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t head = input.byte();
    const unsigned flags = head >> 2;
    DecodeSettings chunked;
    chunked.format = head & 3;
    const uint8_t bits = input.byte() % 9;
    chunked.window_bits = bits == 0 ? 0 : 7 + bits;
    chunked.in_codes = {input.byte(), input.byte()};
    chunked.out_codes = {input.byte(), input.byte()};
    Bytes dictionary;
    if (flags & flag_dictionary) {
        dictionary = input.bytes(input.byte() * 4u);
        chunked.dictionary = &dictionary;
    }
    chunked.resync = (flags & flag_resync) != 0;
    chunked.output_cap = 256 << 10;
    const Bytes stream = input.rest();

    // Rooms from the window codes: often short of the fields, sometimes none.
    const size_t name_room = chunked.in_codes[0] % 40, comment_room = chunked.in_codes[1] % 24,
                 extra_room = chunked.out_codes[0] % 48;
    ReportCapture piecewise_header(name_room, comment_room, extra_room);
    ReportCapture whole_header(name_room, comment_room, extra_room);
    chunked.report = &piecewise_header.report;

    DecodeResult piecewise;
    if (!decode(stream, chunked, piecewise)) return 0;

    DecodeSettings whole = chunked;
    whole.in_codes.clear();
    whole.out_codes.clear();
    whole.report = &whole_header.report;
    DecodeResult at_once;
    MORL_FUZZ_CHECK(decode(stream, whole, at_once));
    piecewise_header.check();
    whole_header.check();
    if (!chunked.resync) {
        // (A resynchronised stream may end without ever finishing its header.)
        if (chunked.format == MORL_FORMAT_GZIP && piecewise.outcome == Outcome::end)
            MORL_FUZZ_CHECK(piecewise_header.report.complete == 1);
        MORL_FUZZ_CHECK(piecewise_header.same_as(whole_header));
    }
    if (!chunked.resync) {
        if (piecewise.outcome == Outcome::output_cap || at_once.outcome == Outcome::output_cap) {
            MORL_FUZZ_CHECK(agree_on_prefix(piecewise.output, at_once.output));
        } else if (!same_outcome(piecewise, at_once)) {
            fail("windows changed the result", static_cast<long>(piecewise.outcome),
                 static_cast<long>(at_once.outcome));
        }
    }

    if (flags & flag_reset) {
        // A reset record decodes as a fresh one: nothing of the last stream
        // (window, dictionary, checksum, error) may leak into the next.
        StreamRecord record{};
        MORL_FUZZ_CHECK(inflateInitFormat(&record, whole.format, whole.window_bits, MORL_VERSION,
                                          static_cast<int>(sizeof record)) == MORL_SUCCESS);
        DecodeResult first = decode_on(record, stream, whole);
        MORL_FUZZ_CHECK(inflateReset(&record) == MORL_SUCCESS);
        MORL_FUZZ_CHECK(record.in_total == 0 && record.out_total == 0);
        DecodeResult again = decode_on(record, stream, whole);
        MORL_FUZZ_CHECK(inflateEnd(&record) == MORL_SUCCESS);
        MORL_FUZZ_CHECK(same_outcome(first, again), static_cast<long>(first.outcome),
                        static_cast<long>(again.outcome));
    }
    return 0;
}
