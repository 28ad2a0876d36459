// inflate_bulk.cpp - the decoder's fast loop for the bulk of a Huffman-coded
// block.
//
// Speed comes from doing nothing per symbol that the margins make
// unnecessary: no check for input or output room inside an iteration, one
// word-sized refill of the bit buffer per literal run and one more per match,
// one table lookup for nearly every code, and match copies in 16- or 8-byte
// steps that may run a little past the match's end (the output margin leaves
// room for that overshoot).
//
// The same loop is also compiled for x86 processors with BMI2, whose
// shifts by a register count take one instruction without touching the
// flags: each symbol's drop is such a shift on the loop's critical path.
#include <algorithm>
#include <cstring>

#include "common/cpu_dispatch.h"
#include "decode/inflate.h"

namespace morl::inflate_detail {

namespace {

using huffman::Entry;

static_assert(BitReader::kWordRefillMin >= 2 * 15 + 20,
              "one refill covers two literal codes and a length code with its extra bits");
static_assert(BitReader::kWordRefillMin >= 28, "one refill covers a distance code with its extra bits");
static_assert(kBulkOutMargin >= 2 + deflate_format::kMaxMatch + 15, "room for the copy overshoot");
static_assert(kBulkInMargin >= 7 + 8, "room for two refills");

MORL_FORCE_INLINE void copy16(unsigned char* dst, const unsigned char* src) {
    unsigned char chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(dst, chunk, 16);
}

MORL_FORCE_INLINE void copy8(unsigned char* dst, const unsigned char* src) {
    uint64_t chunk;
    std::memcpy(&chunk, src, 8);
    std::memcpy(dst, &chunk, 8);
}

// Copies a match within this call's output (distance <= bytes written).
// May write up to 15 bytes past out + length.
MORL_FORCE_INLINE unsigned char* copy_match_fast(unsigned char* out, unsigned distance, unsigned length) {
    const unsigned char* src = out - distance;
    unsigned char* const end = out + length;
    if (MORL_LIKELY(distance >= 16)) {
        // Each step reads 16 bytes written at least 16 bytes earlier.
        do {
            copy16(out, src);
            out += 16;
            src += 16;
        } while (out < end);
    } else if (distance >= 8) {
        do {
            copy8(out, src);
            out += 8;
            src += 8;
        } while (out < end);
    } else if (distance == 1) {
        const uint64_t run = uint64_t{*src} * 0x0101010101010101ull;
        do {
            std::memcpy(out, &run, 8);
            out += 8;
        } while (out < end);
    } else {
        // Distances 2..7: the pattern repeats with a period shorter than a
        // word; write it byte by byte (each byte is already there).
        do {
            *out++ = *src++;
        } while (out < end);
    }
    return end;
}

// Follows a root entry to the second-level table when it points there.
MORL_FORCE_INLINE Entry resolve(const Entry* table, unsigned root, Entry e, BitReader& br) {
    if (MORL_UNLIKELY(e & huffman::kSubtable)) {
        br.drop(root);
        e = table[huffman::entry_value(e) + (br.bits & ((1u << huffman::entry_code_bits(e)) - 1))];
    }
    return e;
}

MORL_FORCE_INLINE Entry lookup(const Entry* table, unsigned root, BitReader& br) {
    Entry e = table[br.bits & ((1u << root) - 1)];
    if (MORL_UNLIKELY(e & huffman::kSubtable)) {
        br.drop(root);
        e = table[huffman::entry_value(e) + (br.bits & ((1u << huffman::entry_code_bits(e)) - 1))];
    }
    return e;
}

// Invariant at the top of each iteration:
//   in_end - in >= kBulkInMargin   (two refills, each loading one word)
//   out < out_stop, where out_stop <= end - kBulkOutMargin + 1 (two
//                   literals and one match of up to 258 bytes plus 15 bytes
//                   of copy overshoot fit) and out_stop <= stop
//   e is the root-table entry of the next code, looked up while the
//                   previous symbol was finished (at least the root bits
//                   were valid then)
// One iteration decodes up to three literals, or up to two literals and a
// match. The refill at its top leaves at least 56 bits: three literal codes
// (15 bits each) leave 11 for the next root lookup; two leave 26, enough for
// a length code with its extra bits (20). For a match a second refill comes
// before the length is dropped; it leaves all 64 bits of the buffer holding
// the stream's next bits, which cover the length (20), the distance code
// with its extra bits (28) and the root bits of the next code (11).
MORL_FORCE_INLINE BulkStop decode_bulk_loop(BitReader& reader, const unsigned char* in_floor,
                                            OutputCursor& output, unsigned char* stop, const Entry* litlen,
                                            const Entry* distance_table, const History& history) {
    using huffman::entry_total_bits;
    using huffman::entry_value;
    using huffman::kLitLenRootBits;
    constexpr Entry kRootMask = (1u << kLitLenRootBits) - 1;
    static_assert(BitReader::kWordRefillMin - 3 * 15 >= kLitLenRootBits, "preload after three literals");
    static_assert(64 - 20 - 28 >= kLitLenRootBits, "preload after a match");
    BitReader br = reader;
    unsigned char* out = output.out;
    unsigned char* const start = output.start;
    BulkStop result = BulkStop::margins;
    if (br.in_end - br.in < kBulkInMargin || output.end - out < kBulkOutMargin) return result;
    const unsigned char* const in_last = br.in_end - kBulkInMargin;
    unsigned char* const out_stop = std::min(output.end - kBulkOutMargin + 1, stop);
    const unsigned window = history.size;

    if (out >= out_stop) return result;
    // The margins are checked, and the buffer refilled, before each
    // iteration; `continue` goes there too. The entry looked up before the
    // refill stays right: a refill adds bits above those already valid.
    auto next_iteration = [&] {
        if (br.in > in_last || out >= out_stop) return false;
        br.refill_word();
        return true;
    };
    br.refill_word();
    Entry e = litlen[br.bits & kRootMask];
    do {
        e = resolve(litlen, kLitLenRootBits, e, br);
        if (MORL_LIKELY(e & huffman::kLiteral)) {
            br.drop(entry_total_bits(e));
            unsigned literal = entry_value(e);
            e = resolve(litlen, kLitLenRootBits, litlen[br.bits & kRootMask], br);
            *out++ = static_cast<unsigned char>(literal);
            if (e & huffman::kLiteral) {
                br.drop(entry_total_bits(e));
                literal = entry_value(e);
                e = resolve(litlen, kLitLenRootBits, litlen[br.bits & kRootMask], br);
                *out++ = static_cast<unsigned char>(literal);
                if (e & huffman::kLiteral) {
                    br.drop(entry_total_bits(e));
                    literal = entry_value(e);
                    e = litlen[br.bits & kRootMask];
                    *out++ = static_cast<unsigned char>(literal);
                    continue;
                }
            }
        }
        if (MORL_UNLIKELY(e & (huffman::kEndOfBlock | huffman::kInvalid))) {
            if (e & huffman::kEndOfBlock) {
                br.drop(entry_total_bits(e));
                result = BulkStop::end_of_block;
            } else {
                result = BulkStop::bad_litlen_code;
            }
            break;
        }
        // Refilled before the length is dropped: the refill's shift then
        // does not wait for the length's entry, and the distance lookup
        // follows the length's drop directly.
        br.refill_word();
        uint64_t saved = br.bits;
        br.drop(entry_total_bits(e));
        const unsigned length = entry_value(e) + huffman::entry_extra(e, saved);

        e = lookup(distance_table, huffman::kDistanceRootBits, br);
        saved = br.bits;
        br.drop(entry_total_bits(e));
        if (MORL_UNLIKELY(e & huffman::kInvalid)) {
            result = BulkStop::bad_distance_code;
            break;
        }
        const unsigned distance = entry_value(e) + huffman::entry_extra(e, saved);
        e = litlen[br.bits & kRootMask];
        const auto produced = static_cast<std::size_t>(out - start);
        if (MORL_UNLIKELY(distance > produced || distance > window)) {
            // Reaching into earlier calls' output (or too far).
            if (distance > window || distance - produced > history.have) {
                result = BulkStop::distance_too_far;
                break;
            }
            const auto back = static_cast<uint32_t>(distance - produced);
            const uint32_t pos = (history.next - back) & (window - 1);
            if (length <= back && pos + length + 16 <= window) {
                // Wholly inside the history, away from its end: 16-byte
                // steps may read a little past the match in the buffer.
                const unsigned char* src = history.bytes + pos;
                unsigned char* const end = out + length;
                do {
                    copy16(out, src);
                    out += 16;
                    src += 16;
                } while (out < end);
                out = end;
                continue;
            }
            OutputCursor cursor{start, out, output.end};
            copy_match_careful(cursor, distance, length, history);
            out = cursor.out;
            continue;
        }
        out = copy_match_fast(out, distance, length);
    } while (next_iteration());

    br.give_back(in_floor);
    reader = br;
    output.out = out;
    return result;
}

// The loop's builds, chosen once per process (cpu_dispatch.h). The portable
// one is what non-x86 targets have and what MORL_CPU_FEATURES=portable runs.
BulkStop decode_bulk_portable(BitReader& reader, const unsigned char* in_floor, OutputCursor& output,
                              unsigned char* stop, const Entry* litlen, const Entry* distance_table,
                              const History& history) {
    return decode_bulk_loop(reader, in_floor, output, stop, litlen, distance_table, history);
}

#if MORL_X86
__attribute__((target("bmi2"))) BulkStop decode_bulk_bmi2(BitReader& reader, const unsigned char* in_floor,
                                                          OutputCursor& output, unsigned char* stop,
                                                          const Entry* litlen, const Entry* distance_table,
                                                          const History& history) {
    return decode_bulk_loop(reader, in_floor, output, stop, litlen, distance_table, history);
}
#endif

constexpr CpuPath<decltype(decode_bulk_portable)> kDecodeBulkPaths[] = {
#if MORL_X86
    {"bmi2", kCpuBmi2, decode_bulk_bmi2},
#endif
    {"portable", 0, decode_bulk_portable},
};
using DecodeBulkDispatch = CpuDispatch<kDecodeBulkPaths>;

}  // namespace

BulkStop decode_bulk(BitReader& reader, const unsigned char* in_floor, OutputCursor& output,
                     unsigned char* stop, const Entry* litlen, const Entry* distance_table,
                     const History& history) {
    return DecodeBulkDispatch::call(reader, in_floor, output, stop, litlen, distance_table, history);
}

const char* decode_bulk_path() { return DecodeBulkDispatch::chosen().name; }

}  // namespace morl::inflate_detail
