// inflate_bulk.cpp - the decoder's fast loop for the bulk of a Huffman-coded
// block.
//
// Speed comes from doing nothing per symbol that the margins make
// unnecessary: no check for input or output room inside an iteration, one
// branch-free word-sized refill of the bit buffer per iteration (a second
// only when literals come before a match), one table lookup for nearly every
// code, an entry dropped by a bare shift and subtraction, one test per
// symbol for its kind (literal, or else anything but a plain length), and
// match copies in fixed groups of 16-byte steps that may run a little past
// the match's end (the output margin leaves room for that overshoot).
//
// Where the time goes (callgrind and wall-clock on the benchmark corpus):
// the loop is bound by the chain from one code's entry to the next - shift,
// mask, load - and by the literal-or-length branch, whose outcome in real
// data follows no pattern; not by its instruction count (removing 9% of the
// loop's instructions, by folding length extra bits into the table, changed
// nothing measurable). So each symbol's bits are dropped and the entries
// that may follow it looked up before that branch, and the loop comes in
// builds that test per match only what the call needs: without a history,
// or once this call's output spans the window, the loop has no branch for
// matches from earlier calls' output (a 5% faster loop); with one, a
// match's source is chosen without a branch.
//
// The same loop is also compiled for x86 processors with BMI2, whose
// shifts by a register count take one instruction without touching the
// flags: each symbol's drop is such a shift on the loop's critical path.
#include <algorithm>
#include <cstring>

#include "common/cpu_dispatch.h"
#include "decode/inflate.h"
#include "decode/match_copy.h"

namespace morl::inflate_detail {

namespace {

using huffman::Entry;

static_assert(kBulkInMargin >= 7 + 8, "room for two refills");
static_assert(huffman::kLitLenRootBits <= BitReader::kCountMask && huffman::kDistanceRootBits <= BitReader::kCountMask,
              "a subtable's root drop fits the count's exact bits");

// A match that starts in the history near its end, or runs on from it into
// this call's output: the history's part exactly, then the rest from the
// output, where the match then lies `distance` back. Rare, and kept out of
// line so that the fast loop keeps its state in registers.
MORL_NOINLINE unsigned char* copy_match_straddling(OutputCursor output, unsigned distance, unsigned length,
                                                  const History& history) {
    const auto back = static_cast<unsigned>(distance - static_cast<std::size_t>(output.out - output.start));
    const unsigned early = std::min(length, back);
    copy_match_careful(output, distance, early, history);
    if (length == early) return output.out;
    return copy_match_fast(output.out, distance, length - early);
}

// The history's newest stretch - from the oldest valid byte, or from the
// buffer's start, up to the newest - is contiguous, so a match `back` bytes
// into it lies at a fixed offset from where it would lie had that stretch
// been written just before this call's output: out - distance + shift. With
// that the fast loop picks a match's source without a branch on which side
// it lies (which in the first window of a call's output follows no
// pattern); only matches farther back than the stretch, running on into
// this call's output, or whose copy overshoot would read past the buffer,
// take the branch to the general path.
struct HistoryStretch {
    std::uintptr_t shift;  // bytes from (this call's start - back) to the match's source
    std::size_t limit;     // the farthest `back` within the stretch
    std::size_t pad;       // a match needs back >= length + pad for its overshoot to stay in the buffer
};

HistoryStretch history_stretch(const History& history, const unsigned char* start) {
    const std::size_t end = history.next == 0 ? history.size : history.next;  // just past the newest byte
    const std::size_t readable_past = history.size - end;
    return HistoryStretch{
        // As integers: without a history its buffer is null.
        reinterpret_cast<std::uintptr_t>(history.bytes) + end - reinterpret_cast<std::uintptr_t>(start),
        std::min<std::size_t>(history.have, end),
        readable_past >= kCopyOvershoot ? 0 : kCopyOvershoot - readable_past,
    };
}

// The second-level entry a pointer entry `e` leads to, its root bits dropped.
MORL_FORCE_INLINE Entry follow(const Entry* table, unsigned root, Entry e, BitReader& br) {
    br.drop_low6(root);
    return table[huffman::entry_value(e) + (br.bits & ((1u << huffman::entry_code_bits(e)) - 1))];
}

// Entries that are neither a literal nor a length: tested once per length,
// so that pointers to second-level tables cost nothing on the common path.
constexpr Entry kExceptional = huffman::kSubtable | huffman::kEndOfBlock | huffman::kInvalid;

static_assert(kBulkOutMargin >= 3 + deflate_format::kMaxMatch + kCopyOvershoot, "room for the copy overshoot");

// Invariant at the top of each iteration:
//   in_end - in >= kBulkInMargin   (two refills, each loading one word)
//   out < out_stop, where out_stop <= end - kBulkOutMargin + 1 (four
//                   literals, or three literals and one match of up to 258
//                   bytes plus 31 bytes of copy overshoot, fit) and
//                   out_stop <= stop
//   e is the root-table entry of the next code (possibly a pointer to a
//                   second-level table), looked up while the previous
//                   symbol was finished (at least the root bits were valid
//                   then)
//   br.count is right modulo 64 only (see BitReader::drop_low6)
// One iteration decodes up to four literals, or up to three literals and a
// match. The refill at its top leaves at least 56 bits valid by count, and
// all 64 bits of the buffer holding the stream's next bits (a whole word
// was loaded above the valid ones). Literals straight from the root table
// have codes of at most its 11 bits (longer ones take the second-level
// path, one per iteration): four leave 12 for the next root lookup. A match
// right at the top needs the length (20 bits with its extra bits), the
// distance code with its extra bits (28) and the root bits of the next code
// (11): 59 of the 64. After one to three literals a second refill comes
// first, which restores the same state.
// kHistory: whether a match may reach into the history of earlier calls,
// or the window be smaller than the largest distance (then a distance
// beyond the window is refused too). Without it (a 32 KiB
// window, and no history or this call's output already spanning the
// window) a distance beyond this call's output is the only error a distance
// can have, and the loop has no branch to tell two sources apart: fewer
// values live in it, which keeps its state in registers.
template <bool kHistory>
MORL_FORCE_INLINE BulkStop decode_bulk_loop(BitReader& reader, const unsigned char* in_floor,
                                            OutputCursor& output, unsigned char* stop, const Entry* litlen,
                                            const Entry* distance_table, const History& history) {
    using huffman::entry_value;
    using huffman::kLitLenRootBits;
    constexpr Entry kRootMask = (1u << kLitLenRootBits) - 1;
    constexpr Entry kDistanceRootMask = (1u << huffman::kDistanceRootBits) - 1;
    static_assert(BitReader::kWordRefillMin - 4 * kLitLenRootBits >= kLitLenRootBits, "preload after four literals");
    static_assert(64 - 20 - 28 >= kLitLenRootBits, "preload after a match");
    static_assert(BitReader::kWordRefillMin >= 20 + 28, "a match's bits within the counted ones");
    BitReader br = reader;
    unsigned char* out = output.out;
    unsigned char* const start = output.start;
    BulkStop result = BulkStop::margins;
    if (br.in_end - br.in < kBulkInMargin || output.end - out < kBulkOutMargin) return result;
    const unsigned char* const in_last = br.in_end - kBulkInMargin;
    unsigned char* const out_stop = std::min(output.end - kBulkOutMargin + 1, stop);
    const unsigned window = history.size;
    const HistoryStretch stretch = history_stretch(history, start);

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
        // Each symbol's bits are dropped, and the entries that may follow
        // it looked up - the next literal/length code's if it is a literal,
        // the distance code's if it is a length - before the branch on its
        // kind. That branch follows no pattern in real data; when it is
        // mispredicted, the work before it stands, so the restart finds
        // the next entry already on its way instead of starting its lookup.
        uint64_t saved = br.bits;  // a length's extra bits come from here
        br.drop_low6(e);
        Entry next = litlen[br.bits & kRootMask];
        Entry distance_entry = distance_table[br.bits & kDistanceRootMask];
        // Takes the literal of root entry e (already dropped) and drops the
        // next symbol in the same way.
        auto literal = [&] {
            *out++ = static_cast<unsigned char>(entry_value(e));
            e = next;
            saved = br.bits;
            br.drop_low6(e);
            next = litlen[br.bits & kRootMask];
            distance_entry = distance_table[br.bits & kDistanceRootMask];
        };
        // No likelihood hint: which way this goes follows no pattern, and
        // the compiler lays the loop out better without one.
        if (e & huffman::kLiteral) {
            literal();
            if (e & huffman::kLiteral) {
                literal();
                if (e & huffman::kLiteral) {
                    literal();
                    if (e & huffman::kLiteral) {
                        // Four literals (44 bits at most) leave the 11 bits
                        // the next lookup took.
                        *out++ = static_cast<unsigned char>(entry_value(e));
                        e = next;
                        continue;
                    }
                }
            }
            // One to three literals and this symbol used up to 53 bits of
            // the 56: refilled for the rest of a match. Without literals
            // before it, the refill at the top of the iteration covers the
            // match. The refill adds bits only above the valid ones, so the
            // lookups made before it stay right.
            br.refill_word();
        }
        if (MORL_UNLIKELY(e & kExceptional)) {
            // The buffer was refilled since the last literal: it covers a
            // second-level code (the root bits of the pointer are dropped).
            if (e & huffman::kSubtable) {
                e = litlen[entry_value(e) + (br.bits & ((1u << huffman::entry_code_bits(e)) - 1))];
                saved = br.bits;
                br.drop_low6(e);
                if (e & huffman::kLiteral) {
                    // A long literal code: the 11 bits left after it cover
                    // the next root lookup.
                    *out++ = static_cast<unsigned char>(entry_value(e));
                    e = litlen[br.bits & kRootMask];
                    continue;
                }
                distance_entry = distance_table[br.bits & kDistanceRootMask];
            }
            if (e & huffman::kEndOfBlock) {
                result = BulkStop::end_of_block;
                break;
            }
            if (e & huffman::kInvalid) {
                result = BulkStop::bad_litlen_code;
                break;
            }
        }
        const unsigned length = entry_value(e) + huffman::entry_extra(e, saved);

        e = distance_entry;
        if (MORL_UNLIKELY(e & (huffman::kSubtable | huffman::kInvalid))) {
            if (e & huffman::kSubtable) e = follow(distance_table, huffman::kDistanceRootBits, e, br);
            if (e & huffman::kInvalid) {
                result = BulkStop::bad_distance_code;
                break;
            }
        }
        saved = br.bits;
        br.drop_low6(e);
        const unsigned distance_base = entry_value(e);
        const unsigned distance = distance_base + huffman::entry_extra(e, saved);
        e = litlen[br.bits & kRootMask];
        const auto produced = static_cast<std::size_t>(out - start);
        if constexpr (!kHistory) {
            if (MORL_UNLIKELY(distance > produced)) {
                result = BulkStop::distance_too_far;
                break;
            }
            // The far copy is known right for distance codes whose base
            // exceeds 16, before their extra bits are added: the branch
            // resolves sooner when mispredicted.
            if (distance_base > 16) {
                copy_far(out, out - distance, length);
                out += length;
            } else {
                out = copy_match_fast(out, distance, length);
            }
            continue;
        }
        // Bitwise, not logical, operators: one branch for all the rare cases.
        const bool from_history = distance > produced;
        const std::size_t back = distance - produced;  // meaningful when from_history
        const bool general = (distance > window) |
                             (from_history & ((back > stretch.limit) | (length + stretch.pad > back)));
        if (MORL_LIKELY(!general)) {
            if (from_history | (distance >= 16)) {
                const std::uintptr_t shift = stretch.shift & (std::uintptr_t{0} - from_history);
                const auto* src = reinterpret_cast<const unsigned char*>(reinterpret_cast<std::uintptr_t>(out) -
                                                                         distance + shift);
                copy_far(out, src, length);
                out += length;
            } else {
                out = copy_match_fast(out, distance, length);
            }
            continue;
        }
        if (MORL_UNLIKELY(distance > produced || distance > window)) {
            // Reaching into earlier calls' output (or too far).
            if (!kHistory || distance > window || distance - produced > history.have) {
                result = BulkStop::distance_too_far;
                break;
            }
            const auto back = static_cast<uint32_t>(distance - produced);
            const uint32_t pos = (history.next - back) & (window - 1);
            if (MORL_LIKELY(length <= back && pos + length + kCopyOvershoot <= window)) {
                // Wholly inside the history, away from its end: the steps
                // reading past the match stay in the buffer.
                copy_far(out, history.bytes + pos, length);
                out += length;
                continue;
            }
            out = copy_match_straddling(OutputCursor{start, out, output.end}, distance, length, history);
            continue;
        }
        out = copy_match_fast(out, distance, length);
    } while (next_iteration());

    br.settle();
    br.give_back(in_floor);
    reader = br;
    output.out = out;
    return result;
}

// Runs the loop that may read the history only while this call's output is
// shorter than the window (past that no match can reach the history), and
// the loop for any window when the window is smaller than 32 KiB.
MORL_FORCE_INLINE BulkStop decode_bulk_split(BitReader& reader, const unsigned char* in_floor,
                                             OutputCursor& output, unsigned char* stop, const Entry* litlen,
                                             const Entry* distance_table, const History& history) {
    static_assert(deflate_format::kDistanceBase.back() + (1u << deflate_format::kDistanceExtraBits.back()) - 1 ==
                      deflate_format::kWindowSizeMax,
                  "no distance reaches beyond the largest window");
    if (history.size != deflate_format::kWindowSizeMax)
        return decode_bulk_loop<true>(reader, in_floor, output, stop, litlen, distance_table, history);
    const auto produced = static_cast<std::size_t>(output.out - output.start);
    if (history.have > 0 && produced < history.size) {
        unsigned char* const spanned = output.start + history.size;
        if (stop <= spanned)
            return decode_bulk_loop<true>(reader, in_floor, output, stop, litlen, distance_table, history);
        const BulkStop result =
            decode_bulk_loop<true>(reader, in_floor, output, spanned, litlen, distance_table, history);
        if (result != BulkStop::margins || output.out < spanned) return result;
    }
    return decode_bulk_loop<false>(reader, in_floor, output, stop, litlen, distance_table, history);
}

// The loop's builds, chosen once per process (cpu_dispatch.h). The portable
// one is what non-x86 targets have and what MORL_CPU_FEATURES=portable runs.
// Each starts on a cache line of its own, so that where the loop's branches
// fall relative to the lines (which moves its speed by a few percent) does
// not shift with the size of code linked before it.
#define MORL_LOOP_ALIGNED __attribute__((aligned(64)))
MORL_LOOP_ALIGNED BulkStop decode_bulk_portable(BitReader& reader, const unsigned char* in_floor, OutputCursor& output,
                              unsigned char* stop, const Entry* litlen, const Entry* distance_table,
                              const History& history) {
    return decode_bulk_split(reader, in_floor, output, stop, litlen, distance_table, history);
}

#if MORL_X86
__attribute__((target("bmi2"))) MORL_LOOP_ALIGNED BulkStop decode_bulk_bmi2(BitReader& reader, const unsigned char* in_floor,
                                                          OutputCursor& output, unsigned char* stop,
                                                          const Entry* litlen, const Entry* distance_table,
                                                          const History& history) {
    return decode_bulk_split(reader, in_floor, output, stop, litlen, distance_table, history);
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
