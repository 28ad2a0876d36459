// inflate.cpp - the streaming decoder: framing (stream wrapper, gzip member,
// raw), block headers, and the careful path that decodes one item at a time
// at the edges of the input and output windows.
//
// The decoder is an explicit state machine (Mode in inflate.h): each mode
// either completes its item or returns, leaving the item untouched, when
// input or output runs out, and the next call resumes in the same mode. The
// bulk of the data goes through the fast loop of inflate_bulk.cpp, entered
// whenever the windows leave it enough margin.
#include "decode/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "checksum/checksum.h"
#include "format/wrapper.h"

namespace morl {

namespace {

using namespace inflate_detail;
namespace fmt = deflate_format;
using huffman::Entry;

// Checksumming follows the output in steps of this size, so that the data is
// still in cache when it is summed.
constexpr std::size_t kCheckChunk = 64 * 1024;

// Why the state machine returned.
enum class Stop { input, output, stream_end, dictionary, error };

struct Run {
    BitReader reader;
    const unsigned char* in_floor;  // the first input byte of this call
    OutputCursor output;
    unsigned char* checked;  // output before this is in the running checksum
};

InflateState* decoding_state(StreamRecord* record) {
    MorlState* head = owned_state(record, StreamKind::decompressing);
    return head ? reinterpret_cast<InflateState*>(head) : nullptr;
}

Stop fail(InflateState& s, const char* message, int code = MORL_DATA_ERROR) {
    s.mode = Mode::failed;
    s.error = message;
    s.failure = code;
    return Stop::error;
}

uint32_t initial_check(Framing framing) { return framing == Framing::gzip ? 0 : 1; }

// Sets what the stream's framing decides: the window and the checksum.
void begin_framing(InflateState& s, Framing framing) {
    s.framing = framing;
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
    s.length += static_cast<uint32_t>(n);
    r.checked = r.output.out;
}

// A byte at a byte boundary of the stream: from the bit buffer if it holds
// one, else from the input.
bool next_byte(Run& r, unsigned& byte) {
    BitReader& br = r.reader;
    if (br.count >= 8) {
        byte = br.take(8);
        return true;
    }
    if (br.in == br.in_end) return false;
    byte = *br.in++;
    return true;
}

// Gathers a fixed-size field into s.field; false until all `size` bytes are in.
bool gather(InflateState& s, Run& r, unsigned size) {
    unsigned byte;
    while (s.field_have < size) {
        if (!next_byte(r, byte)) return false;
        s.field[s.field_have++] = static_cast<unsigned char>(byte);
    }
    s.field_have = 0;  // the next field starts afresh
    return true;
}

// Skips a zero-terminated header field, adding it to the header CRC; false
// until its terminator has been seen.
bool skip_terminated(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    const std::size_t avail = static_cast<std::size_t>(br.in_end - br.in);
    const void* zero = avail ? std::memchr(br.in, 0, avail) : nullptr;
    const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - br.in) + 1 : avail;
    s.header_crc = crc32(s.header_crc, br.in, n);
    br.in += n;
    return zero != nullptr;
}

// Looks up the next code in `table` with the bits at hand, taking input a
// byte at a time while the bits cannot yet tell which code it is. On success
// `e` is the code's entry and `prefix` the root bits to drop before it (when
// it sits in a second-level table). False when the input runs out first.
bool careful_decode(BitReader& br, const Entry* table, unsigned root, Entry& e, unsigned& prefix) {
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

const char* build_error(huffman::BuildResult result, huffman::CodeKind kind) {
    using huffman::BuildResult;
    using huffman::CodeKind;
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

// After an end-of-block code: the next block, or the stream's trailer.
void end_of_block(InflateState& s, Run& r) {
    if (!s.final_block) {
        s.mode = Mode::block_header;
        return;
    }
    r.reader.align_to_byte();
    s.mode = Mode::trailer;
}

// The dynamic block header once all code lengths are read: validates them
// and builds the block's tables. False when they are bad (the stream failed).
bool build_dynamic_tables(InflateState& s) {
    using huffman::BuildResult;
    using huffman::CodeKind;
    const char* error = nullptr;
    if (s.lengths[fmt::kEndOfBlock] == 0) {
        error = "missing end-of-block code";
    } else if (auto result = huffman::build_decode_table(s.lengths, s.litlen_count, CodeKind::litlen,
                                                          s.litlen_space, huffman::kLitLenTableSize);
               result != BuildResult::ok) {
        error = build_error(result, CodeKind::litlen);
    } else if (result = huffman::build_decode_table(s.lengths + s.litlen_count, s.distance_count,
                                                    CodeKind::distance, s.distance_space,
                                                    huffman::kDistanceTableSize);
               result != BuildResult::ok) {
        error = build_error(result, CodeKind::distance);
    }
    if (error) {
        fail(s, error);
        return false;
    }
    s.litlen_table = s.litlen_space;
    s.distance_table = s.distance_space;
    s.mode = Mode::block_codes;
    return true;
}

// Decodes literal/length symbols (the fast loop while margins hold, one
// item at a time otherwise) until the block ends, a match is started that
// needs the distance state, or a window runs out.
Stop decode_block_codes(InflateState& s, Run& r, bool& block_ended) {
    BitReader& br = r.reader;
    OutputCursor& o = r.output;
    for (;;) {
        if (br.in_end - br.in >= kBulkInMargin && o.end - o.out >= kBulkOutMargin) {
            unsigned char* stop = o.end;
            if (s.framing != Framing::raw) {
                if (static_cast<std::size_t>(o.out - r.checked) >= kCheckChunk) update_check(s, r);
                if (static_cast<std::size_t>(o.end - r.checked) > kCheckChunk) stop = r.checked + kCheckChunk;
            }
            unsigned char* const before = o.out;
            switch (decode_bulk(br, r.in_floor, o, stop, s.litlen_table, s.distance_table, s.history)) {
                case BulkStop::margins:
                    break;
                case BulkStop::end_of_block:
                    block_ended = true;
                    return Stop::input;
                case BulkStop::bad_litlen_code:
                    return fail(s, "invalid literal/length code");
                case BulkStop::bad_distance_code:
                    return fail(s, "invalid distance code");
                case BulkStop::distance_too_far:
                    return fail(s, "distance reaches back before the start of the data");
            }
            // Stopped for the checksum step: round again. (The output moved,
            // so this cannot spin.)
            if (o.out != before && br.in_end - br.in >= kBulkInMargin && o.end - o.out >= kBulkOutMargin)
                continue;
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
            block_ended = true;
            return Stop::input;
        }
        if (e & huffman::kInvalid) return fail(s, "invalid literal/length code");
        unsigned length;
        if (!take_with_extra(br, e, prefix, length)) return Stop::input;
        s.copy_length = length;
        s.mode = Mode::distance;
        return Stop::input;
    }
}

// Runs the state machine until a window runs out, the stream ends or fails.
Stop run_machine(InflateState& s, Run& r) {
    BitReader& br = r.reader;
    OutputCursor& o = r.output;
    for (;;) {
        switch (s.mode) {
            case Mode::detect_format: {
                if (br.in == br.in_end) return Stop::input;
                const bool gzip = *br.in == wrapper::kGzipMagic1;
                begin_framing(s, gzip ? Framing::gzip : Framing::wrapped);
                s.mode = gzip ? Mode::gzip_header : Mode::wrapped_header;
                continue;
            }

            case Mode::wrapped_header: {
                if (!gather(s, r, wrapper::kHeaderSize)) return Stop::input;
                const unsigned first = s.field[0], second = s.field[1];
                if ((first * 256 + second) % wrapper::kHeaderCheckDivisor != 0)
                    return fail(s, "incorrect header check");
                if ((first & 0x0f) != wrapper::kMethodDeflate) return fail(s, "unknown compression method");
                const unsigned window_bits = (first >> 4) + 8;
                const unsigned limit = s.configured_window_bits ? s.configured_window_bits : fmt::kWindowBitsMax;
                if (window_bits > limit) return fail(s, "invalid window size");
                s.window_bits = window_bits;
                s.history.size = 1u << window_bits;
                s.mode = (second & wrapper::kPresetDictionaryFlag) ? Mode::dictionary_id : Mode::block_header;
                continue;
            }

            case Mode::dictionary_id:
                if (!gather(s, r, wrapper::kDictionaryIdSize)) return Stop::input;
                s.dictionary_id = load_be32(s.field);
                s.mode = Mode::needs_dictionary;
                return Stop::dictionary;

            case Mode::needs_dictionary:
                return fail(s, "a preset dictionary is needed and none was loaded");

            case Mode::gzip_header:
                if (!gather(s, r, wrapper::kGzipHeaderSize)) return Stop::input;
                if (s.field[0] != wrapper::kGzipMagic1 || s.field[1] != wrapper::kGzipMagic2)
                    return fail(s, "not a gzip member header");
                if (s.field[2] != wrapper::kGzipMethodDeflate) return fail(s, "unknown compression method");
                if (s.field[3] & wrapper::kGzipFlagsReserved) return fail(s, "reserved gzip header flags set");
                s.gzip_flags = s.field[3];
                s.header_crc = crc32(0, s.field, wrapper::kGzipHeaderSize);
                s.mode = Mode::gzip_extra_length;
                [[fallthrough]];

            case Mode::gzip_extra_length:
                s.skip_left = 0;
                if (s.gzip_flags & wrapper::kGzipFlagExtra) {
                    if (!gather(s, r, 2)) return Stop::input;
                    s.header_crc = crc32(s.header_crc, s.field, 2);
                    s.skip_left = load_le16(s.field);
                }
                s.mode = Mode::gzip_extra;
                [[fallthrough]];

            case Mode::gzip_extra:
                while (s.skip_left > 0) {
                    const auto avail = static_cast<uint32_t>(br.in_end - br.in);
                    if (avail == 0) return Stop::input;
                    const uint32_t n = s.skip_left < avail ? s.skip_left : avail;
                    s.header_crc = crc32(s.header_crc, br.in, n);
                    br.in += n;
                    s.skip_left -= n;
                }
                s.mode = Mode::gzip_name;
                [[fallthrough]];

            case Mode::gzip_name:
                if ((s.gzip_flags & wrapper::kGzipFlagName) && !skip_terminated(s, r)) return Stop::input;
                s.mode = Mode::gzip_comment;
                [[fallthrough]];

            case Mode::gzip_comment:
                if ((s.gzip_flags & wrapper::kGzipFlagComment) && !skip_terminated(s, r)) return Stop::input;
                s.mode = Mode::gzip_header_crc;
                [[fallthrough]];

            case Mode::gzip_header_crc:
                if (s.gzip_flags & wrapper::kGzipFlagHeaderCrc) {
                    if (!gather(s, r, 2)) return Stop::input;
                    if (load_le16(s.field) != (s.header_crc & 0xffff)) return fail(s, "gzip header CRC mismatch");
                }
                s.mode = Mode::block_header;
                continue;

            case Mode::block_header: {
                if (!br.need(3)) return Stop::input;
                s.final_block = br.take(1) != 0;
                s.data_started = true;
                switch (br.take(2)) {
                    case fmt::kStored:
                        br.align_to_byte();
                        s.mode = Mode::stored_length;
                        break;
                    case fmt::kFixed: {
                        const auto& fixed = huffman::fixed_tables();
                        s.litlen_table = fixed.litlen;
                        s.distance_table = fixed.distance;
                        s.mode = Mode::block_codes;
                        break;
                    }
                    case fmt::kDynamic:
                        s.mode = Mode::dynamic_counts;
                        break;
                    default:
                        return fail(s, "invalid block type");
                }
                continue;
            }

            case Mode::stored_length: {
                if (!gather(s, r, 4)) return Stop::input;
                const unsigned length = load_le16(s.field), complement = load_le16(s.field + 2);
                if (length != (~complement & 0xffff))
                    return fail(s, "stored block length does not match its complement");
                s.stored_left = length;
                s.mode = Mode::stored_copy;
                [[fallthrough]];
            }

            case Mode::stored_copy:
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
                continue;

            case Mode::dynamic_counts:
                if (!br.need(14)) return Stop::input;
                s.litlen_count = br.take(5) + 257;
                s.distance_count = br.take(5) + 1;
                s.code_length_count = br.take(4) + 4;
                if (s.litlen_count > fmt::kNumUsedLitLenSymbols || s.distance_count > fmt::kNumUsedDistanceSymbols)
                    return fail(s, "too many length or distance codes");
                std::memset(s.code_length_lengths, 0, sizeof s.code_length_lengths);
                s.lengths_have = 0;
                s.mode = Mode::code_length_lengths;
                [[fallthrough]];

            case Mode::code_length_lengths: {
                while (s.lengths_have < s.code_length_count) {
                    if (!br.need(3)) return Stop::input;
                    s.code_length_lengths[fmt::kCodeLengthOrder[s.lengths_have++]] = static_cast<uint8_t>(br.take(3));
                }
                const auto result =
                    huffman::build_decode_table(s.code_length_lengths, fmt::kNumCodeLengthSymbols,
                                                huffman::CodeKind::code_lengths, s.distance_space,
                                                huffman::kCodeLengthTableSize);
                if (result != huffman::BuildResult::ok)
                    return fail(s, build_error(result, huffman::CodeKind::code_lengths));
                s.lengths_have = 0;
                s.mode = Mode::code_lengths;
                [[fallthrough]];
            }

            case Mode::code_lengths: {
                const unsigned total = s.litlen_count + s.distance_count;
                while (s.lengths_have < total) {
                    Entry e;
                    unsigned prefix, extra;
                    if (!careful_decode(br, s.distance_space, huffman::kCodeLengthRootBits, e, prefix))
                        return Stop::input;
                    if (!br.need(prefix + huffman::entry_total_bits(e))) return Stop::input;
                    const unsigned symbol = huffman::entry_value(e);
                    extra = huffman::entry_extra(e, br.bits);
                    br.drop(huffman::entry_total_bits(e));
                    if (symbol < fmt::kRepeatPrevious) {
                        s.lengths[s.lengths_have++] = static_cast<uint8_t>(symbol);
                        continue;
                    }
                    unsigned repeat, value = 0;
                    if (symbol == fmt::kRepeatPrevious) {
                        if (s.lengths_have == 0) return fail(s, "code-length repeat with nothing to repeat");
                        value = s.lengths[s.lengths_have - 1];
                        repeat = 3 + extra;
                    } else {
                        repeat = (symbol == fmt::kRepeatZeroShort ? 3 : 11) + extra;
                    }
                    if (s.lengths_have + repeat > total) return fail(s, "code-length repeat runs past the last code");
                    std::memset(s.lengths + s.lengths_have, static_cast<int>(value), repeat);
                    s.lengths_have += repeat;
                }
                if (!build_dynamic_tables(s)) return Stop::error;
                continue;
            }

            case Mode::block_codes: {
                bool block_ended = false;
                const Stop stop = decode_block_codes(s, r, block_ended);
                if (block_ended) {
                    end_of_block(s, r);
                    continue;
                }
                if (stop != Stop::input || s.mode == Mode::block_codes) return stop;
                continue;  // a match: on to its distance
            }

            case Mode::distance: {
                Entry e;
                unsigned prefix, distance;
                if (!careful_decode(br, s.distance_table, huffman::kDistanceRootBits, e, prefix)) return Stop::input;
                if (e & huffman::kInvalid) return fail(s, "invalid distance code");
                if (!take_with_extra(br, e, prefix, distance)) return Stop::input;
                if (!distance_in_reach(s, r, distance))
                    return fail(s, "distance reaches back before the start of the data");
                s.copy_distance = distance;
                s.mode = Mode::copy;
                [[fallthrough]];
            }

            case Mode::copy: {
                const auto room = static_cast<std::size_t>(o.end - o.out);
                const unsigned n = room < s.copy_length ? static_cast<unsigned>(room) : s.copy_length;
                if (n == 0) return Stop::output;
                copy_match_careful(o, s.copy_distance, n, s.history);
                s.copy_length -= n;
                if (s.copy_length > 0) return Stop::output;
                s.mode = Mode::block_codes;
                continue;
            }

            case Mode::trailer: {
                if (s.framing == Framing::raw) {
                    br.give_back(r.in_floor);
                    s.mode = Mode::done;
                    return Stop::stream_end;
                }
                const bool gzip = s.framing == Framing::gzip;
                if (!gather(s, r, gzip ? wrapper::kGzipTrailerSize : wrapper::kTrailerSize)) return Stop::input;
                update_check(s, r);
                if (gzip) {
                    if (load_le32(s.field) != s.check) return fail(s, "CRC-32 of the data does not match");
                    if (load_le32(s.field + 4) != s.length) return fail(s, "length of the data does not match");
                } else if (load_be32(s.field) != s.check) {
                    return fail(s, "stream checksum of the data does not match");
                }
                br.give_back(r.in_floor);
                s.mode = Mode::done;
                return Stop::stream_end;
            }

            case Mode::done:
                return Stop::stream_end;

            case Mode::failed:
                return Stop::error;
        }
    }
}

// Keeps the last window's worth of this call's output for references from
// later calls, allocating the history on first need.
bool ensure_history(InflateState& s) {
    History& h = s.history;
    if (h.bytes && s.history_capacity >= h.size) return true;
    s.head.allocator.release(h.bytes);
    h.bytes = static_cast<unsigned char*>(s.head.allocator.allocate(h.size));
    s.history_capacity = h.bytes ? h.size : 0;
    h.have = h.next = 0;
    return h.bytes != nullptr;
}

void append_history(History& h, const unsigned char* data, std::size_t n) {
    if (n >= h.size) {
        std::memcpy(h.bytes, data + n - h.size, h.size);
        h.next = 0;
        h.have = h.size;
        return;
    }
    const std::size_t first = std::min<std::size_t>(n, h.size - h.next);
    std::memcpy(h.bytes + h.next, data, first);
    std::memcpy(h.bytes, data + first, n - first);
    h.next = static_cast<uint32_t>((h.next + n) & (h.size - 1));
    h.have = static_cast<uint32_t>(std::min<std::size_t>(h.have + n, h.size));
}

void reset_stream(InflateState& s, StreamRecord& record) {
    s.framing = s.configured_framing;
    s.mode = Mode::block_header;
    s.window_bits = 0;
    s.history.size = 0;
    switch (s.configured_framing) {
        case Framing::wrapped:
            begin_framing(s, Framing::wrapped);
            s.mode = Mode::wrapped_header;
            break;
        case Framing::automatic:
            s.check = 1;
            s.mode = Mode::detect_format;
            break;
        case Framing::gzip:
            begin_framing(s, Framing::gzip);
            s.mode = Mode::gzip_header;
            break;
        case Framing::raw:
            begin_framing(s, Framing::raw);
            break;
    }
    s.error = nullptr;
    s.failure = MORL_SUCCESS;
    s.bits = 0;
    s.bit_count = 0;
    s.final_block = false;
    s.data_started = false;
    s.length = 0;
    s.dictionary_id = 0;
    s.field_have = 0;
    s.gzip_flags = 0;
    s.header_crc = 0;
    s.skip_left = 0;
    s.stored_left = 0;
    s.copy_length = 0;
    s.copy_distance = 0;
    s.history.have = 0;
    s.history.next = 0;
    s.sync_matched = 0;
    s.litlen_table = nullptr;
    s.distance_table = nullptr;

    record.in_total = 0;
    record.out_total = 0;
    s.head.totals = {};
    record.message = nullptr;
    record.check_value = s.check;
    record.reserved = 0;
}

int init_stream(StreamRecord* record, Framing framing, unsigned window_bits, const char* version,
                int record_size) {
    const int rc = check_init_arguments(record, version, record_size);
    if (rc != MORL_SUCCESS) return rc;
    const Allocator allocator = Allocator::from_record(*record);
    void* memory = allocator.allocate(sizeof(InflateState));
    if (!memory) return MORL_MEMORY_ERROR;
    // Default-initialised: the large tables are written before they are read,
    // so a fresh stream does not pay for clearing them.
    auto* s = new (memory) InflateState;
    s->head.kind = StreamKind::decompressing;
    s->head.owner = record;
    s->head.allocator = allocator;
    s->configured_framing = framing;
    s->configured_window_bits = window_bits;
    s->history = History{};
    s->history_capacity = 0;
    record->state = &s->head;
    reset_stream(*s, *record);
    return MORL_SUCCESS;
}

bool record_windows_valid(const StreamRecord& record) {
    return (record.in_ptr || record.in_avail == 0) && (record.out_ptr || record.out_avail == 0);
}

}  // namespace

namespace inflate_detail {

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
    // Byte by byte: source and destination overlap when distance < length.
    const unsigned char* from = out - distance;
    while (length-- > 0) *out++ = *from++;
    output.out = out;
}

}  // namespace inflate_detail

}  // namespace morl

using morl::InflateState;
using morl::inflate_detail::Framing;
using morl::inflate_detail::Mode;

extern "C" {

MORL_API int inflateInit(StreamRecord* record, const char* version, int record_size) {
    return morl::init_stream(record, Framing::wrapped, 0, version, record_size);
}

MORL_API int inflateInitFormat(StreamRecord* record, int format, int window_bits, const char* version,
                               int record_size) {
    const int rc = morl::check_init_arguments(record, version, record_size);
    if (rc != MORL_SUCCESS) return rc;
    if (format < MORL_FORMAT_WRAPPED || format > MORL_FORMAT_AUTO) return MORL_STREAM_ERROR;
    if (window_bits != 0 && (window_bits < 8 || window_bits > 15)) return MORL_STREAM_ERROR;
    static constexpr Framing kFramings[] = {Framing::wrapped, Framing::raw, Framing::gzip, Framing::automatic};
    return morl::init_stream(record, kFramings[format], static_cast<unsigned>(window_bits), version, record_size);
}

MORL_API int inflate(StreamRecord* record, int flush) {
    InflateState* s = morl::decoding_state(record);
    if (!s || flush < MORL_FLUSH_NONE || flush > MORL_FLUSH_FINISH || !morl::record_windows_valid(*record))
        return MORL_STREAM_ERROR;

    morl::Run r;
    r.reader.in = record->in_ptr;
    r.reader.in_end = record->in_ptr + record->in_avail;
    r.reader.bits = s->bits;
    r.reader.count = s->bit_count;
    r.in_floor = record->in_ptr;
    r.output = {record->out_ptr, record->out_ptr, record->out_ptr + record->out_avail};
    r.checked = record->out_ptr;

    morl::Stop stop = morl::run_machine(*s, r);
    const auto produced = static_cast<std::size_t>(r.output.out - r.output.start);
    if (stop != morl::Stop::error) {
        morl::update_check(*s, r);
        if (s->mode != Mode::done && produced > 0) {
            if (morl::ensure_history(*s))
                morl::append_history(s->history, r.output.start, produced);
            else
                stop = morl::fail(*s, "out of memory for the history window", MORL_MEMORY_ERROR);
        }
    }

    s->bits = r.reader.bits;
    s->bit_count = r.reader.count;
    const auto consumed = static_cast<uint32_t>(r.reader.in - record->in_ptr);
    record->in_ptr = r.reader.in;
    record->in_avail -= consumed;
    record->in_total += consumed;
    s->head.totals.in += consumed;
    record->out_ptr = r.output.out;
    record->out_avail -= static_cast<uint32_t>(produced);
    record->out_total += static_cast<uint32_t>(produced);
    s->head.totals.out += produced;
    record->check_value = stop == morl::Stop::dictionary ? s->dictionary_id : s->check;

    switch (stop) {
        case morl::Stop::stream_end:
            return MORL_STREAM_END;
        case morl::Stop::dictionary:
            return MORL_NEEDS_DICTIONARY;
        case morl::Stop::error:
            record->message = s->error;
            return s->failure;
        case morl::Stop::input:
        case morl::Stop::output:
            break;
    }
    return consumed > 0 || produced > 0 ? MORL_SUCCESS : MORL_BUFFER_ERROR;
}

MORL_API int inflateEnd(StreamRecord* record) {
    InflateState* s = morl::decoding_state(record);
    if (!s) return MORL_STREAM_ERROR;
    const morl::Allocator allocator = s->head.allocator;
    allocator.release(s->history.bytes);
    s->~InflateState();
    allocator.release(s);
    record->state = nullptr;
    return MORL_SUCCESS;
}

MORL_API int inflateReset(StreamRecord* record) {
    InflateState* s = morl::decoding_state(record);
    if (!s) return MORL_STREAM_ERROR;
    morl::reset_stream(*s, *record);
    return MORL_SUCCESS;
}

MORL_API int inflateSync(StreamRecord* record) {
    InflateState* s = morl::decoding_state(record);
    if (!s || !morl::record_windows_valid(*record)) return MORL_STREAM_ERROR;
    if (record->in_avail == 0 && s->bit_count < 8) return MORL_BUFFER_ERROR;

    // Before the data (header not yet read or not understood), the framing
    // is what was asked for, with the wrapped format for AUTO.
    if (s->mode < Mode::block_header || s->framing == Framing::automatic)
        morl::begin_framing(*s, s->framing == Framing::automatic ? Framing::wrapped : s->framing);

    static constexpr unsigned char kMarker[4] = {0x00, 0x00, 0xff, 0xff};
    unsigned matched = s->sync_matched;
    auto feed = [&matched](unsigned char byte) {
        if (byte == kMarker[matched])
            ++matched;
        else if (byte == 0)
            matched = matched == 3 ? 1 : matched;  // 00 00 00: still two zeros; 00 00 FF 00: one
        else
            matched = 0;
        return matched == 4;
    };

    // Whole bytes still in the bit buffer come before the input.
    morl::BitReader br{record->in_ptr, record->in_ptr + record->in_avail, s->bits, s->bit_count};
    br.align_to_byte();
    bool found = false;
    while (!found && br.count >= 8) found = feed(static_cast<unsigned char>(br.take(8)));
    while (!found && br.in != br.in_end) found = feed(*br.in++);

    const auto consumed = static_cast<uint32_t>(br.in - record->in_ptr);
    record->in_ptr = br.in;
    record->in_avail -= consumed;
    record->in_total += consumed;
    s->head.totals.in += consumed;
    s->bits = br.bits;
    s->bit_count = br.count;
    if (!found) {
        s->sync_matched = matched;
        return MORL_DATA_ERROR;
    }
    // Decoding resumes at the block after the flush point; the checksum
    // covers what is decoded from here on.
    s->sync_matched = 0;
    s->mode = Mode::block_header;
    s->final_block = false;
    s->data_started = true;
    s->copy_length = 0;
    s->error = nullptr;
    s->check = morl::initial_check(s->framing);
    record->check_value = s->check;
    record->message = nullptr;
    return MORL_SUCCESS;
}

MORL_API int inflateLoadDictionary(StreamRecord* record, const unsigned char* dictionary, uint32_t length) {
    InflateState* s = morl::decoding_state(record);
    if (!s || (!dictionary && length > 0)) return MORL_STREAM_ERROR;
    if (s->mode == Mode::needs_dictionary) {
        if (morl::stream_checksum(1, dictionary, length) != s->dictionary_id) {
            record->message = "dictionary does not match the identifier the stream asks for";
            return MORL_DATA_ERROR;
        }
    } else if (!(s->framing == Framing::raw && !s->data_started)) {
        return MORL_STREAM_ERROR;
    }
    if (length > 0) {
        if (!morl::ensure_history(*s)) return MORL_MEMORY_ERROR;
        s->history.have = 0;
        s->history.next = 0;
        morl::append_history(s->history, dictionary, length);
    }
    if (s->mode == Mode::needs_dictionary) s->mode = Mode::block_header;
    record->check_value = s->check;
    return MORL_SUCCESS;
}

}  // extern "C"
