// inflate.cpp - the streaming decoder's interface: streams opened, reset and
// ended, each inflate call run through the state machine (inflate_machine.h)
// and the history kept for the next call, resynchronisation and preset
// dictionaries.
#include "decode/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "checksum/checksum.h"
#include "decode/copy_block.h"
#include "decode/inflate_machine.h"

namespace morl {

namespace {

using namespace inflate_detail;

// The cast relies on head being the first member of InflateState, so that both share one address;
// head must stay first. A null from owned_state is passed on, and the entry points below test for
// it before they touch the state.
InflateState* decoding_state(StreamRecord* record) {
    MorlState* head = owned_state(record, StreamKind::decompressing);
    return head ? reinterpret_cast<InflateState*>(head) : nullptr;
}

// Keeps the last window's worth of this call's output for references from
// later calls, allocating the history on first need.
bool ensure_history(InflateState& s) {
    History& h = s.history;
    // The buffer outlives reset_stream, so it is replaced only when the present window is larger
    // than what was allocated: 32768 bytes also serve a window of 1024.
    if (h.bytes && s.history_capacity >= h.size) return true;
    // Old contents are not carried over, hence have and next go back to zero. On first need
    // h.bytes is still null here, so release has to accept null.
    s.head.allocator.release(h.bytes);
    h.bytes = static_cast<unsigned char*>(s.head.allocator.allocate(h.size));
    // After a failed allocation the capacity is zero too, matching the null pointer, and a later
    // call tries again.
    s.history_capacity = h.bytes ? h.size : 0;
    h.have = h.next = 0;
    return h.bytes != nullptr;
}

// Needs h.bytes allocated and h.size a power of two, since the position wraps by masking. With
// size 32768, next 32000 and n 1000, 768 bytes go to the end and 232 to the front, and next
// becomes 33000 & 32767 = 232.
void append_history(History& h, const unsigned char* data, std::size_t n) {
    // Only the last h.size bytes can still be referred to. They fill the buffer from its start, so
    // next = 0 is then both the oldest byte and the place to write.
    if (n >= h.size) {
        copy_block(h.bytes, data + n - h.size, h.size);
        h.next = 0;
        h.have = h.size;
        return;
    }
    const std::size_t first = std::min<std::size_t>(n, h.size - h.next);
    copy_block(h.bytes + h.next, data, first);
    copy_block(h.bytes, data + first, n - first);
    h.next = static_cast<uint32_t>((h.next + n) & (h.size - 1));
    h.have = static_cast<uint32_t>(std::min<std::size_t>(h.have + n, h.size));
}

// Brings a new or used stream to its starting point. It reads configured_framing, so that must be
// set before; the configured fields, the history buffer and its capacity are left as they are.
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
            // The framing is not known yet, so begin_framing is not called here and the checksum
            // gets its starting value directly.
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
    s.gzip_header = gzip_member::HeaderParser{};  // a caller's report is forgotten too
    s.stored_left = 0;
    s.copy_length = 0;
    s.copy_distance = 0;
    // Zero valid bytes is enough to put the previous stream's output out of reach; the buffer
    // itself need not be cleared.
    s.history.have = 0;
    s.history.next = 0;
    s.sync_matched = 0;
    s.litlen_table = nullptr;
    s.distance_table = nullptr;

    record.in_total = 0;
    record.out_total = 0;
    s.head.totals = {};
    record.message = nullptr;
    // Must follow the switch above, which settles the starting checksum.
    record.check_value = s.check;
    record.reserved = 0;
}

int init_stream(StreamRecord* record, Framing framing, unsigned window_bits, const char* version,
                int record_size) {
    const int rc = check_init_arguments(record, version, record_size);
    if (rc != MORL_SUCCESS) return rc;
    // The allocator is stored in the state, and both ensure_history and inflateEnd take it from
    // there rather than from the record.
    const Allocator allocator = Allocator::from_record(*record);
    void* memory = allocator.allocate(sizeof(InflateState));
    if (!memory) return MORL_MEMORY_ERROR;
    // Default-initialised: the large tables are written before they are read,
    // so a fresh stream does not pay for clearing them.
    auto* s = new (memory) InflateState;
    // The fields set from here to history_capacity are those reset_stream reads or leaves alone,
    // so they must be in place before it runs. An unset history_capacity would mislead
    // ensure_history.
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

constexpr const char* kNotDecompressing = "record is not an open decompressing stream";

// A null pointer is accepted only with a count of zero, so a caller with no input or no room may
// pass null.
bool record_windows_valid(const StreamRecord& record) {
    return (record.in_ptr || record.in_avail == 0) && (record.out_ptr || record.out_avail == 0);
}

}  // namespace

}  // namespace morl

using morl::InflateState;
using morl::inflate_detail::Framing;
using morl::inflate_detail::Mode;

extern "C" {

// Zero window bits means the size is taken from the wrapped header.
MORL_API int inflateInit(StreamRecord* record, const char* version, int record_size) {
    return morl::init_stream(record, Framing::wrapped, 0, version, record_size);
}

MORL_API int inflateInitFormat(StreamRecord* record, int format, int window_bits, const char* version,
                               int record_size) {
    // Checked here before refuse uses the record; init_stream repeats the check because
    // inflateInit reaches it directly.
    const int rc = morl::check_init_arguments(record, version, record_size);
    if (rc != MORL_SUCCESS) return rc;
    if (format < MORL_FORMAT_WRAPPED || format > MORL_FORMAT_AUTO) return morl::refuse(record, "format out of range");
    if (window_bits != 0 && (window_bits < 8 || window_bits > 15))
        return morl::refuse(record, "window_bits out of range");
    // Indexed by format, so the order must follow the numbering of the MORL_FORMAT constants; the
    // range check above bounds the index.
    static constexpr Framing kFramings[] = {Framing::wrapped, Framing::raw, Framing::gzip, Framing::automatic};
    return morl::init_stream(record, kFramings[format], static_cast<unsigned>(window_bits), version, record_size);
}

MORL_API int inflate(StreamRecord* record, int flush) {
    InflateState* s = morl::decoding_state(record);
    if (!s) return morl::refuse(record, morl::kNotDecompressing);
    if (flush < MORL_FLUSH_NONE || flush > MORL_FLUSH_FINISH) return morl::refuse(record, morl::kUnknownFlush);
    if (!morl::record_windows_valid(*record)) return morl::refuse(record, morl::kWindowWithoutAddress);

    morl::Run r;
    r.reader.in = record->in_ptr;
    r.reader.in_end = record->in_ptr + record->in_avail;
    r.reader.bits = s->bits;
    r.reader.count = s->bit_count;
    // Whole bytes the loops give back may not go below this call's first input byte, because bits
    // from earlier calls came from another buffer.
    r.in_floor = record->in_ptr;
    r.output = {record->out_ptr, record->out_ptr, record->out_ptr + record->out_avail};
    r.checked = record->out_ptr;

    morl::Stop stop = morl::run_machine(*s, r);
    const auto produced = static_cast<std::size_t>(r.output.out - r.output.start);
    // After an error neither checksum nor history is brought up to date, yet the bytes consumed
    // and produced are still reported below. A finished stream needs no history, which spares a
    // whole-buffer decode the allocation.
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
    // Counts every byte the reader has taken, including those whose bits are still waiting in
    // s->bits.
    const auto consumed = static_cast<uint32_t>(r.reader.in - record->in_ptr);
    record->in_ptr = r.reader.in;
    record->in_avail -= consumed;
    record->in_total += consumed;
    s->head.totals.in += consumed;
    record->out_ptr = r.output.out;
    record->out_avail -= static_cast<uint32_t>(produced);
    record->out_total += static_cast<uint32_t>(produced);
    s->head.totals.out += produced;
    // When a dictionary is needed, the caller learns its identifier from check_value;
    // inflateLoadDictionary puts the checksum back.
    record->check_value = stop == morl::Stop::dictionary ? s->dictionary_id : s->check;

    switch (stop) {
        case morl::Stop::stream_end:
            return MORL_STREAM_END;
        case morl::Stop::dictionary:
            return MORL_NEEDS_DICTIONARY;
        case morl::Stop::error:
            record->message = s->error;
            return s->failure;
        case morl::Stop::none:  // run_machine returns only when it stops
        case morl::Stop::input:
        case morl::Stop::output:
            break;
    }
    // A call that neither consumed nor produced a byte gets MORL_BUFFER_ERROR. This does not mark
    // the stream as failed: it can go on once there is more input or room.
    return consumed > 0 || produced > 0 ? MORL_SUCCESS : MORL_BUFFER_ERROR;
}

MORL_API int inflateEnd(StreamRecord* record) {
    InflateState* s = morl::decoding_state(record);
    if (!s) return MORL_STREAM_ERROR;
    // Copied out first, because the state holding the allocator is destroyed before its memory is
    // released.
    const morl::Allocator allocator = s->head.allocator;
    allocator.release(s->history.bytes);
    s->~InflateState();
    allocator.release(s);
    record->state = nullptr;
    return MORL_SUCCESS;
}

// Starts a new stream with the same format and window setting, keeping the state and history
// buffer. The record's input and output pointers are not moved.
MORL_API int inflateReset(StreamRecord* record) {
    InflateState* s = morl::decoding_state(record);
    if (!s) return MORL_STREAM_ERROR;
    morl::reset_stream(*s, *record);
    return MORL_SUCCESS;
}

// Searches for the bytes 00 00 FF FF and stops right behind them. A partial match is kept in
// sync_matched, so input ending in 00 00 is completed by a next call starting with FF FF.
// MORL_DATA_ERROR means that all input was searched without success.
MORL_API int inflateSync(StreamRecord* record) {
    InflateState* s = morl::decoding_state(record);
    if (!s) return morl::refuse(record, morl::kNotDecompressing);
    if (!morl::record_windows_valid(*record)) return morl::refuse(record, morl::kWindowWithoutAddress);
    // Without input and with fewer than 8 bits held, there is no whole byte to look at.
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
        // Both loops below end as soon as this is true, so kMarker is not read at index 4.
        return matched == 4;
    };

    // Whole bytes still in the bit buffer come before the input.
    morl::BitReader br{record->in_ptr, record->in_ptr + record->in_avail, s->bits, s->bit_count};
    // The marker lies on byte boundaries, so the loose bits of a partly read byte cannot belong to
    // it: of 13 bits held, 8 remain to be searched.
    br.align_to_byte();
    bool found = false;
    while (!found && br.count >= 8) found = feed(static_cast<unsigned char>(br.take(8)));
    while (!found && br.in != br.in_end) found = feed(*br.in++);

    // Bytes taken from the bit buffer are not counted again; the call that read them did so.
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
    // This also leaves the failed mode. Output history and totals are kept.
    s->mode = Mode::block_header;
    s->final_block = false;
    // From here on a raw stream refuses inflateLoadDictionary.
    s->data_started = true;
    s->copy_length = 0;
    s->error = nullptr;
    s->check = morl::initial_check(s->framing);
    record->check_value = s->check;
    record->message = nullptr;
    return MORL_SUCCESS;
}

// Accepts a dictionary in two situations: when the stream has stopped to ask for one, and on a raw
// stream before its first block header is read.
MORL_API int inflateLoadDictionary(StreamRecord* record, const unsigned char* dictionary, uint32_t length) {
    InflateState* s = morl::decoding_state(record);
    if (!s) return morl::refuse(record, morl::kNotDecompressing);
    if (!dictionary && length > 0) return morl::refuse(record, "dictionary is null");
    if (s->mode == Mode::needs_dictionary) {
        // A mismatch leaves the mode unchanged, so the caller can try another dictionary.
        if (morl::stream_checksum(1, dictionary, length) != s->dictionary_id) {
            record->message = "dictionary does not match the identifier the stream asks for";
            return MORL_DATA_ERROR;
        }
    } else if (!(s->framing == Framing::raw && !s->data_started)) {
        return morl::refuse(record, "no dictionary is asked for here");
    }
    if (length > 0) {
        // Failing here, before the mode changes, lets the caller repeat the call.
        if (!morl::ensure_history(*s)) return MORL_MEMORY_ERROR;
        // The dictionary replaces whatever the history held; if it is longer than the window,
        // append_history keeps only its end.
        s->history.have = 0;
        s->history.next = 0;
        morl::append_history(s->history, dictionary, length);
    }
    if (s->mode == Mode::needs_dictionary) s->mode = Mode::block_header;
    record->check_value = s->check;
    return MORL_SUCCESS;
}

}  // extern "C"
