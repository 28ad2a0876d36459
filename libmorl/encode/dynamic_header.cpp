// dynamic_header.cpp - run-length coding of the code lengths and the
// code-length code.
#include "encode/dynamic_header.h"

#include "encode/huffman_build.h"

namespace morl::block_writer {

namespace {

using namespace deflate_format;

// Symbols 16, 17 and 18 carry 2, 3 and 7 extra bits; the zeros let write_header put every symbol
// through the same two calls.
constexpr unsigned kCodeLengthExtraBits[kNumCodeLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                  0, 0, 0, 0, 0, 0, 2, 3, 7};

// Run-length codes one sequence of code lengths (RFC 1951, 3.2.7).
void rle_lengths(const uint8_t* lengths, unsigned count, DynamicHeader& h, uint32_t* cl_freq) {
    auto emit = [&](unsigned symbol, unsigned extra) {
        h.rle_symbol[h.rle_count] = static_cast<uint8_t>(symbol);
        h.rle_extra[h.rle_count++] = static_cast<uint8_t>(extra);
        ++cl_freq[symbol];
    };
    unsigned i = 0;
    while (i < count) {
        const uint8_t len = lengths[i];
        unsigned run = 1;
        while (i + run < count && lengths[i + run] == len) ++run;
        i += run;
        if (len == 0) {
            // Long zero runs go first, at most 138 at a time: 140 zeros become one symbol with
            // extra value 127, and the two left over are sent singly below.
            while (run >= 11) {
                const unsigned n = run > 138 ? 138 : run;
                emit(kRepeatZeroLong, n - 11);
                run -= n;
            }
            if (run >= 3) {
                emit(kRepeatZeroShort, run - 3);
                run = 0;
            }
        } else {
            // The first length is sent as itself, then repeats of 3..6.
            emit(len, 0);
            --run;
            // A repeat covers at least 3, so eight lengths of 5 become the 5 itself, a repeat of 6
            // (extra value 3) and one more plain 5.
            while (run >= 3) {
                const unsigned n = run > 6 ? 6 : run;
                emit(kRepeatPrevious, n - 3);
                run -= n;
            }
        }
        for (; run > 0; --run) emit(len, 0);
    }
}

}  // namespace

void plan_header(const uint8_t* litlen_len, const uint8_t* distance_len, DynamicHeader& h) {
    // Trailing zero lengths are dropped, but never below 257 entries, since write_header stores
    // hlit - 257 in an unsigned field.
    h.hlit = kNumUsedLitLenSymbols;
    while (h.hlit > 257 && litlen_len[h.hlit - 1] == 0) --h.hlit;
    h.hdist = kNumUsedDistanceSymbols;
    while (h.hdist > 1 && distance_len[h.hdist - 1] == 0) --h.hdist;

    uint32_t cl_freq[kNumCodeLengthSymbols] = {};
    h.rle_count = 0;
    // Separate calls keep a run from spanning both alphabets, yet both append to one sequence and
    // count into one cl_freq, because a single code-length code serves them.
    rle_lengths(litlen_len, h.hlit, h, cl_freq);
    rle_lengths(distance_len, h.hdist, h, cl_freq);
    huffman::build_lengths(cl_freq, kNumCodeLengthSymbols, kMaxCodeLengthBits, h.cl_len);
    h.hclen = kNumCodeLengthSymbols;
    while (h.hclen > 4 && h.cl_len[kCodeLengthOrder[h.hclen - 1]] == 0) --h.hclen;

    // The fixed fields take 17 bits, then each code-length length takes 3: with hclen 18 that is
    // 17 + 54 = 71 before the sequence itself.
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * h.hclen;
    for (unsigned s = 0; s < kNumCodeLengthSymbols; ++s)
        bits += uint64_t{cl_freq[s]} * (h.cl_len[s] + kCodeLengthExtraBits[s]);
    h.bits = bits;
}

void write_header(BitWriter& out, DynamicHeader& h) {
    // plan_header leaves cl_code unset, so the codes are built here before the sequence needs
    // them.
    huffman::build_codes(h.cl_len, kNumCodeLengthSymbols, h.cl_code);
    out.put(h.hlit - 257, 5);
    out.put(h.hdist - 1, 5);
    out.put(h.hclen - 4, 4);
    out.flush_whole_bytes();
    for (unsigned i = 0; i < h.hclen; ++i) {
        out.put(h.cl_len[kCodeLengthOrder[i]], 3);
        out.flush_whole_bytes();
    }
    for (unsigned i = 0; i < h.rle_count; ++i) {
        const unsigned sym = h.rle_symbol[i];
        out.put(h.cl_code[sym], h.cl_len[sym]);
        out.put(h.rle_extra[i], kCodeLengthExtraBits[sym]);
        out.flush_whole_bytes();
    }
}

}  // namespace morl::block_writer
