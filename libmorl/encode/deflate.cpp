// deflate.cpp - the streaming encoder: initialisation, the deflate state
// machine with its flush modes, parameter changes, preset dictionaries and
// the output bound.
#include "encode/deflate.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "checksum/checksum.h"
#include "encode/block_cut.h"
#include "encode/chunked_deflate.h"
#include "encode/match_finder_optimal.h"
#include "common/portable.h"
#include "format/gzip_header_write.h"
#include "format/wrapper.h"

namespace morl::encoder {

namespace {

using block_writer::Allowed;
using block_writer::Frequencies;

constexpr int kDefaultLevel = 6;

// Room for what may follow a block in the same step: a flush marker, an empty
// final block, the trailer and the word the bit writer stores past its end.
constexpr uint32_t kPendingSlack = 64;

// Bytes of the largest block: a stored copy of the whole window, or the
// symbol buffer in fixed codes at 31 bits a symbol, whichever is larger.
uint32_t largest_block(unsigned window_bits) {
    const uint64_t stored = 2ull << window_bits;
    const uint64_t stored_overhead = 5 * (stored / deflate_format::kMaxStoredBlock + 1);
    const uint64_t fixed = (uint64_t{symbol_capacity(window_bits)} * 31 + 7) / 8 + 4;
    return static_cast<uint32_t>(std::max(stored + stored_overhead, fixed));
}

Allowed allowed_for(int strategy) {
    return strategy == MORL_STRATEGY_FIXED_CODES ? Allowed::fixed_only : Allowed::any;
}

bool valid_level(int level) { return level == MORL_LEVEL_DEFAULT || (level >= 0 && level <= 9); }
bool valid_strategy(int strategy) { return strategy >= 0 && strategy <= MORL_STRATEGY_FIXED_CODES; }
int effective_level(int level) { return level == MORL_LEVEL_DEFAULT ? kDefaultLevel : level; }

// Where each buffer lives inside the one allocation of a stream.
struct Sizes {
    size_t window, head, prev, recent, lengths, distances, pending, total;
};

constexpr size_t align_up(size_t n) { return (n + 15) & ~size_t{15}; }

// Links: whether the window's chain links are allocated with the stream.
Sizes sizes_for(unsigned window_bits, bool links) {
    Sizes s{};
    const size_t size = size_t{1} << window_bits;
    s.window = align_up(2 * size + kWindowPadding);
    s.head = align_up((size_t{1} << hash_bits_for(window_bits)) * sizeof(uint16_t));
    s.prev = links ? align_up(size * sizeof(uint16_t)) : 0;
    s.recent = align_up(kRecentHeads * sizeof(uint16_t));
    s.lengths = align_up(symbol_capacity(window_bits));
    s.distances = align_up(symbol_capacity(window_bits) * sizeof(uint16_t));
    s.pending = align_up(largest_block(window_bits) + kPendingSlack);
    s.total = align_up(sizeof(Encoder)) + s.window + s.head + s.prev + s.recent + s.lengths + s.distances + s.pending;
    return s;
}

Encoder* encoder_of(StreamRecord* record) {
    return static_cast<Encoder*>(owned_state(record, StreamKind::compressing));
}

// Whether these settings parse by cost, which needs the optimal parser.
bool parses_by_cost(int level, int strategy) {
    return level != 0 && (kLevelParams[level].parser == Parser::optimal || strategy == MORL_STRATEGY_FILTERED) &&
           strategy != MORL_STRATEGY_LITERALS_ONLY && strategy != MORL_STRATEGY_RUN_LENGTH;
}

// Encodes what the window holds with the parser the settings choose. The
// filtered strategy parses by cost at every level.
ParseEnd parse_window(Encoder& e, bool drain) {
    MatchWindow& w = e.window;
    SymbolBuffer& s = e.symbols;
    if (e.params.parser == Parser::store) return parse_store(w);
    if (e.strategy == MORL_STRATEGY_LITERALS_ONLY) return parse_literals(w, s, drain);
    if (e.strategy == MORL_STRATEGY_RUN_LENGTH) return parse_runs(w, s, drain);
    if (parses_by_cost(e.level, e.strategy)) {
        // provide_parser made it, or the settings were refused.
        assert(e.optimal);
        return e.optimal->parse(w, s, e.params.cost, drain, e.costs);
    }
    if (e.params.parser == Parser::greedy) return parse_greedy(w, s, e.params.greedy, drain);
    assert(e.params.parser == Parser::lazy);
    return parse_lazy(w, s, e.params.lazy, drain, e.costs);
}

// Whether the parser of these settings walks chains or trees, kept in the
// window's links; the single-probe parser reads heads only, and a stream
// that starts with it goes without the links (64 KiB with a 32 KiB window).
bool needs_links(int level, int strategy) {
    const LevelParams& p = kLevelParams[level];
    return parses_by_cost(level, strategy) || !(p.parser == Parser::greedy && p.greedy.chain_depth == 1);
}

// Makes sure the window has links when the settings need them (new ones
// cleared: no position linked yet).
bool provide_links(Encoder& e, int level, int strategy) {
    if (e.window.prev || !needs_links(level, strategy)) return true;
    const size_t bytes = size_t{e.window.size} * sizeof(uint16_t);
    void* links = e.allocator.allocate(bytes);
    if (!links) return false;
    std::memset(links, 0, bytes);
    e.added_links = e.window.prev = static_cast<uint16_t*>(links);
    return true;
}

// Makes sure the optimal parser exists when the settings need it.
bool provide_parser(Encoder& e, int level, int strategy) {
    if (!parses_by_cost(level, strategy) || e.optimal) return true;
    e.optimal = OptimalParser::create(e.allocator, e.window);
    return e.optimal != nullptr;
}

// Points the window at the table of recent 3-byte hashes that the parser of
// these settings reads: the cost parser's own, or the chain parsers' (of
// another size). A table taken up again after a change of parser is
// cleared with the heads, as its positions were not kept up to date.
void attach_recent_table(Encoder& e, int level, int strategy) {
    if (parses_by_cost(level, strategy)) {
        e.optimal->attach_recent(e.window);
    } else {
        e.window.short_head = e.recent_heads;
        e.window.short_heads = kRecentHeads;
    }
}

void apply_level(Encoder& e, int level, int strategy) {
    e.level = level;
    e.strategy = strategy;
    e.params = kLevelParams[level];
    e.allowed = allowed_for(strategy);
}

// Empties the symbol buffer for a new block, the parse to stop at the
// first check of its statistics. The cost parser runs without checks: its
// stretches cut short at each one cost it more than the checks gain
// (levels 8 and 9 0.3% larger).
void start_block(Encoder& e) {
    e.symbols.clear();
    e.symbols.capacity = parses_by_cost(e.level, e.strategy) ? e.symbols.allocated
                                                               : block_split::next_stop(0, e.symbols.allocated);
    e.splitter.start();
}

// Everything a fresh stream starts from; the hash heads must be cleared so
// that no candidate points at bytes this stream has not written.
void reset_stream(Encoder& e) {
    MatchWindow& w = e.window;
    w.pos = 0;
    w.lookahead = 0;
    w.floor = 0;
    w.block_start = 0;
    w.block_slid_out = 0;
    w.holding = false;
    w.literal_run = 0;
    w.held_length = deflate_format::kMinMatch - 1;
    w.held_distance = 0;
    w.clear_heads();
    w.data = w.own;
    std::memset(w.own + 2 * w.size, 0, kWindowPadding);
    w.write_after_input();
    start_block(e);
    e.costs.set_fixed();
    e.has_split = false;
    e.pending_start = 0;
    e.bits = BitWriter{};
    e.bits.next = e.pending;
    e.phase = Phase::fresh;
    e.checksum = e.format == MORL_FORMAT_WRAPPED ? 1u : 0u;
    e.taken = 0;
    e.have_dictionary = false;
    e.dictionary_id = 0;
    e.flushed = FlushedTo::nothing;
    e.kind_guessed = false;
    e.header_unsent = 0;  // the member header itself stays for the next stream
}

// Bytes in the pending buffer not yet handed out.
uint32_t buffered_size(const Encoder& e) {
    return static_cast<uint32_t>(e.bits.next - e.pending) - e.pending_start;
}

// All output waiting for room: the rest of a member header, then the
// pending buffer.
uint32_t pending_size(const Encoder& e) { return e.header_unsent + buffered_size(e); }

// Copies up to `size` bytes from `from` to the caller's output; how many.
uint32_t hand_out(Encoder& e, StreamRecord& r, const unsigned char* from, uint32_t size) {
    const uint32_t n = std::min(size, r.out_avail);
    if (n) {
        std::memcpy(r.out_ptr, from, n);
        r.out_ptr += n;
        r.out_avail -= n;
        r.out_total += n;
        e.totals.out += n;
    }
    return n;
}

// Copies waiting output to the caller, the member header first.
void drain(Encoder& e, StreamRecord& r) {
    if (e.header_unsent > 0) {
        e.header_unsent -= hand_out(e, r, e.member_header + (e.member_header_size - e.header_unsent), e.header_unsent);
        if (e.header_unsent > 0) return;
    }
    e.pending_start += hand_out(e, r, e.pending + e.pending_start, buffered_size(e));
    if (buffered_size(e) == 0) {
        e.pending_start = 0;
        e.bits.next = e.pending;
    }
}

void write_header(Encoder& e) {
    BitWriter& b = e.bits;
    if (e.format == MORL_FORMAT_WRAPPED) {
        const uint16_t header = wrapper::make_header(e.window_bits, wrapper::level_hint(e.level), e.have_dictionary);
        b.put(header >> 8, 8);
        b.put(header & 0xff, 8);
        b.flush_whole_bytes();
        if (e.have_dictionary) {
            store_be32(b.next, e.dictionary_id);
            b.next += 4;
        }
    } else if (e.format == MORL_FORMAT_GZIP) {
        const uint8_t extra_flags = gzip_member::extra_flags_for(e.level);
        if (e.member_header) {
            gzip_member::stamp_extra_flags(e.member_header, e.member_header_size, extra_flags);
            e.header_unsent = e.member_header_size;
        } else {
            // The minimal member header: no name, no time stamp, no flags.
            gzip_member::write_header(nullptr, b.next);
            gzip_member::stamp_extra_flags(b.next, wrapper::kGzipHeaderSize, extra_flags);
            b.next += wrapper::kGzipHeaderSize;
        }
    }
    // The check value runs over the data from here on, not the dictionary.
    e.checksum = e.format == MORL_FORMAT_WRAPPED ? 1u : 0u;
    e.phase = Phase::running;
}

void write_trailer(Encoder& e) {
    BitWriter& b = e.bits;
    b.align_to_byte();
    if (e.format == MORL_FORMAT_WRAPPED) {
        store_be32(b.next, e.checksum);
        b.next += 4;
    } else if (e.format == MORL_FORMAT_GZIP) {
        store_le32(b.next, e.checksum);
        store_le32(b.next + 4, e.taken);
        b.next += 8;
    }
}

// Writes the current block (all symbols so far, standing for the
// block_bytes() before covered) and starts the next one. With `last` short
// of the symbol count (only while the block is whole in the window and not
// split at a slide) the block ends after `last` symbols, and those after
// it begin the next block.
void end_block(Encoder& e, bool final, uint32_t last = UINT32_MAX) {
    MatchWindow& w = e.window;
    SymbolBuffer& s = e.symbols;
    uint32_t covered = w.covered();
    uint32_t raw_len = w.block_bytes();
    if (!final && s.empty() && raw_len == 0) return;
    block_split::Stretch carried;
    const bool carry = last < s.count;
    if (carry) {
        assert(w.block_in_window() && !e.has_split && !final);
        block_split::measure_stretch(s, last, carried);
        covered -= carried.bytes;
        raw_len -= carried.bytes;
    }

    if (!e.kind_guessed && !s.empty()) {
        e.kind_guessed = true;
        e.owner->data_kind = block_writer::guess_data_kind(s.litlen_freq);
    }
    if (e.params.parser == Parser::store) {
        // slide_window ends every stored block before its bytes move out.
        assert(w.block_in_window());
        block_writer::write_stored(e.bits, w.data + w.block_start, raw_len, final);
    } else if (w.block_in_window()) {
        Frequencies f;
        block_writer::copy_counts(s, f);
        if (carry) block_writer::subtract_counts(f, carried.counts);
        block_writer::UsedLengths used;
        block_writer::CodedPlan whole;
        block_writer::plan_coded(f, e.allowed, whole);
        const unsigned char* raw = w.data + w.block_start;
        // A block that ends before a stretch comes from a level with checks
        // of statistics, never one that cuts its blocks.
        if (carry || !e.params.cost.cut_blocks ||
            !block_cut::write_cut(e.bits, s, {raw, 0, raw_len},
                                  std::min(whole.bits(), block_writer::stored_bits(raw_len, e.bits.count)), final,
                                  e.allowed, used))
            block_writer::write_planned(e.bits, s, 0, carry ? last : s.count, whole, raw, raw_len, final, &used);
        if (used.coded) e.costs.set_from_lengths(used.litlen, used.distance);
    } else {
        // The raw bytes of the block's start are gone. Either code it whole,
        // or as the prefix certified cheaper than stored at the slide plus a
        // rest that may still be stored.
        Frequencies all, head, tail;
        block_writer::copy_counts(s, all);
        // Both candidates' codes are built once, for pricing and writing.
        block_writer::CodedPlan whole, rest;
        block_writer::plan_coded(all, e.allowed, whole);
        uint64_t split = UINT64_MAX;
        if (e.has_split) {
            head = e.split_counts;
            tail = all;
            block_writer::subtract_counts(tail, head);
            const uint64_t head_bits = e.split_head_bits;
            block_writer::plan_coded(tail, e.allowed, rest);
            uint64_t tail_bits = rest.bits();
            if (e.allowed != Allowed::fixed_only)
                tail_bits = std::min(tail_bits, block_writer::stored_bits(covered - e.split_pos,
                                                                          static_cast<unsigned>(e.bits.count + head_bits)));
            split = head_bits + tail_bits;
        }
        block_writer::UsedLengths used;
        if (e.params.cost.cut_blocks &&
            block_cut::write_cut(e.bits, s, {w.data + w.block_start, w.block_slid_out, raw_len},
                                 std::min(whole.bits(), split), final, e.allowed, used)) {
            if (used.coded) e.costs.set_from_lengths(used.litlen, used.distance);
        } else if (whole.bits() <= split) {
            block_writer::write_planned(e.bits, s, 0, s.count, whole, nullptr, 0, final, &used);
            e.costs.set_from_lengths(used.litlen, used.distance);
        } else {
            block_writer::write_block(e.bits, s, 0, e.split_symbol, head, nullptr, 0, false, e.allowed);
            block_writer::write_planned(e.bits, s, e.split_symbol, s.count, rest, w.data + e.split_pos,
                                        covered - e.split_pos, final);
        }
    }
    start_block(e);
    w.block_start = covered;
    w.block_slid_out = 0;
    e.has_split = false;
    if (carry) {
        block_split::keep_stretch(s, carried);
        e.splitter.note(s, carried.bytes);
        s.capacity = block_split::next_stop(s.count, s.allocated);
    }
}

// After the parse stopped with the symbol buffer at its capacity: after how
// many symbols the block must end (0: it goes on to the next check). Short
// of the buffer's end it ends only when its statistics changed, and then
// before the stretch that changed them (that stretch begins the next
// block) where the whole block is still in the window, and only when what
// it ends with codes to fewer bits than its bytes (so that such an end adds
// nothing to the output bound).
uint32_t block_ends_here(Encoder& e) {
    SymbolBuffer& s = e.symbols;
    if (s.capacity >= s.allocated) return s.count;
    // Levels whose row turns the checks off stop here all the same (a retune
    // may come mid-block), but only the symbol buffer's end ends their blocks.
    block_split::Stretch stretch;
    if (e.params.statistics_checks && e.splitter.drifted(s, e.window.block_bytes(), stretch)) {
        Frequencies f;
        block_writer::copy_counts(s, f);
        uint32_t last = s.count, bytes = e.window.block_bytes();
        if (e.window.block_in_window() && !e.has_split) {
            // The stretch begins the next block, if coding it apart pays.
            block_writer::subtract_counts(f, stretch.counts);
            if (!block_split::worth_separating(f, stretch.counts)) {
                s.capacity = block_split::next_stop(s.capacity, s.allocated);
                return 0;
            }
            last = stretch.first;
            bytes -= stretch.bytes;
        }
        if (block_writer::coded_bits(f, e.allowed) <= uint64_t{bytes} * 8) return last;
    }
    s.capacity = block_split::next_stop(s.capacity, s.allocated);
    return 0;
}

// Makes room at the window's end. Returns true when a block was written
// (the caller must let pending drain before writing another).
bool slide_window(Encoder& e) {
    MatchWindow& w = e.window;
    bool wrote = false;
    const uint32_t covered = w.covered();
    if (w.block_start < w.size && w.block_bytes() > 0) {
        // The slide would take the block's first bytes with it, and with them
        // the chance to store the block. Keep going only while coding beats
        // storing what the block holds so far.
        if (e.params.parser == Parser::store || e.allowed == Allowed::fixed_only) {
            if (e.params.parser == Parser::store) {
                end_block(e, false);
                wrote = true;
            }
        } else {
            Frequencies f;
            block_writer::copy_counts(e.symbols, f);
            const uint64_t stored = block_writer::stored_bits(w.block_bytes(), e.bits.count);
            // A settled row takes fixed codes beating storing (no code
            // built) for the block to go on whole.
            const bool settled = e.params.slide_split == SlideSplit::settled &&
                                 block_writer::coded_bits(f, Allowed::fixed_only) < stored;
            if (!settled) {
                const uint64_t coded = block_writer::coded_bits(f, e.allowed);
                if (coded >= stored) {
                    end_block(e, false);
                    wrote = true;
                } else {
                    e.has_split = true;
                    e.split_symbol = e.symbols.count;
                    e.split_pos = covered;
                    e.split_counts = f;
                    e.split_head_bits = coded;
                }
            }
        }
    }
    w.slide();
    if (e.has_split) e.split_pos -= w.size;
    return wrote;
}

// Whether the window reads the next n input bytes where the caller keeps
// them (MatchWindow::view_input): when a stream begins with more input at
// hand than the window holds, as a whole buffer given in one call, the
// parsers match in the caller's input and a slide moves the view on, with
// no copy (levels 1 and 2 2.0% and 1.0% faster, the same bytes). The view
// lasts while kWindowPadding more input bytes follow the window's end (the
// parsers may read that far past it), and ends with the call; input inside
// the caller's output room is copied.
bool read_in_place(MatchWindow& w, const StreamRecord& r, uint32_t end, uint32_t n) {
    const bool followed = r.in_avail - n >= kWindowPadding;
    if (w.viewing()) {
        if (followed) return true;
        w.stop_viewing();
        return false;
    }
    const auto in = reinterpret_cast<uintptr_t>(r.in_ptr), out = reinterpret_cast<uintptr_t>(r.out_ptr);
    const bool apart = in + r.in_avail <= out || out + r.out_avail <= in;
    if (end != 0 || !followed || !apart) return false;
    w.view_input(r.in_ptr);
    return true;
}

// Copies input into the window. Returns true when a block was written.
bool take_input(Encoder& e, StreamRecord& r) {
    MatchWindow& w = e.window;
    while (r.in_avail > 0) {
        uint32_t end = w.pos + w.lookahead;
        if (end == 2 * w.size) {
            // The parser goes as far as it can before every slide, so that
            // the slide, and the block it may end, come at the same position
            // however the input arrived.
            if (w.lookahead > most_left_unparsed(e.params.parser)) return false;  // encode first
            if (slide_window(e)) return true;
            end = w.pos + w.lookahead;
        }
        const uint32_t n = std::min(r.in_avail, 2 * w.size - end);
        // The input may lie inside the caller's output window: it is then
        // read here, once, before any output lands on it.
        if (!read_in_place(w, r, end, n)) std::memmove(w.own + end, r.in_ptr, n);
        if (e.format == MORL_FORMAT_WRAPPED) e.checksum = stream_checksum(e.checksum, w.data + end, n);
        else if (e.format == MORL_FORMAT_GZIP) e.checksum = crc32(e.checksum, w.data + end, n);
        r.in_ptr += n;
        r.in_avail -= n;
        r.in_total += n;
        e.totals.in += n;
        e.taken += n;
        w.lookahead += n;
        w.write_after_input();
        e.flushed = FlushedTo::nothing;
    }
    return false;
}

// One pass of the encoding loop as far as input and output allow. `flush`
// decides what happens once all input is taken.
void run(Encoder& e, StreamRecord& r, int flush) {
    if (e.phase == Phase::fresh) write_header(e);
    for (;;) {
        drain(e, r);
        if (pending_size(e) > 0 || e.phase == Phase::finished) return;
        if (take_input(e, r)) continue;
        const bool drain_all = flush != MORL_FLUSH_NONE && r.in_avail == 0;
        const ParseEnd end = parse_window(e, drain_all);
        if (end == ParseEnd::symbols_full) {
            if (const uint32_t last = block_ends_here(e)) end_block(e, false, last);
            continue;
        }
        if (r.in_avail > 0) continue;
        if (!drain_all) return;
        if (flush == MORL_FLUSH_FINISH) {
            end_block(e, true);
            write_trailer(e);
            e.phase = Phase::finished;
            continue;
        }
        // SYNC or FULL: a FULL after a SYNC only cuts the history; either
        // after a FULL has nothing to add.
        const bool cut = flush == MORL_FLUSH_FULL;
        if (e.flushed == FlushedTo::history_cut || (e.flushed == FlushedTo::marker && !cut)) return;
        if (e.flushed == FlushedTo::nothing) {
            end_block(e, false);
            block_writer::write_flush_marker(e.bits);
        }
        if (cut) e.window.floor = e.window.pos;
        e.flushed = cut ? FlushedTo::history_cut : FlushedTo::marker;
    }
}

bool valid_flush(int flush) {
    return flush == MORL_FLUSH_NONE || flush == MORL_FLUSH_SYNC || flush == MORL_FLUSH_FULL ||
           flush == MORL_FLUSH_FINISH;
}

constexpr const char* kNotCompressing = "record is not an open compressing stream";

bool windows_valid(const StreamRecord& r) {
    return (r.in_avail == 0 || r.in_ptr) && (r.out_avail == 0 || r.out_ptr);
}

void release(Encoder* e) {
    const Allocator allocator = e->allocator;
    chunked_destroy(e->chunked);
    OptimalParser::destroy(e->optimal, allocator);
    allocator.release(e->added_links);
    allocator.release(e->member_header);
    e->~Encoder();
    allocator.release(e);
}

int init(StreamRecord* record, int level, int format, int window_bits, int strategy, const char* version,
         int record_size) {
    if (const int rc = check_init_arguments(record, version, record_size); rc != MORL_SUCCESS) return rc;
    if (!valid_level(level)) return refuse(record, "level out of range");
    if (!valid_strategy(strategy)) return refuse(record, "strategy out of range");
    if (window_bits < 9 || window_bits > 15) return refuse(record, "window_bits out of range");
    if (format != MORL_FORMAT_WRAPPED && format != MORL_FORMAT_RAW && format != MORL_FORMAT_GZIP)
        return refuse(record, "format out of range for compressing");
    const unsigned bits = static_cast<unsigned>(window_bits);
    const bool links = needs_links(effective_level(level), strategy);
    const Sizes sizes = sizes_for(bits, links);
    const Allocator allocator = Allocator::from_record(*record);
    void* memory = allocator.allocate(sizes.total);
    if (!memory) return MORL_MEMORY_ERROR;
    Encoder* e = new (memory) Encoder();
    e->kind = StreamKind::compressing;
    e->owner = record;
    e->allocator = allocator;
    e->format = format;
    e->window_bits = bits;
    apply_level(*e, effective_level(level), strategy);

    unsigned char* p = static_cast<unsigned char*>(memory) + align_up(sizeof(Encoder));
    MatchWindow& w = e->window;
    w.size = 1u << bits;
    w.mask = w.size - 1;
    w.max_distance = w.size - kMinLookahead;
    w.hash_bits = hash_bits_for(bits);
    w.data = w.own = p;
    p += sizes.window;
    w.head = reinterpret_cast<uint16_t*>(p);
    p += sizes.head;
    w.prev = links ? reinterpret_cast<uint16_t*>(p) : nullptr;
    p += sizes.prev;
    if (!provide_parser(*e, e->level, strategy)) {
        e->~Encoder();
        allocator.release(memory);
        return MORL_MEMORY_ERROR;
    }
    e->recent_heads = reinterpret_cast<uint16_t*>(p);
    if (!e->optimal) attach_recent_table(*e, e->level, strategy);
    p += sizes.recent;
    e->symbols.lengths = p;
    p += sizes.lengths;
    e->symbols.distances = reinterpret_cast<uint16_t*>(p);
    p += sizes.distances;
    e->symbols.allocated = symbol_capacity(bits);
    e->pending = p;
    reset_stream(*e);

    record->state = e;
    record->in_total = record->out_total = 0;
    record->message = nullptr;
    record->data_kind = MORL_DATA_UNKNOWN;
    record->check_value = e->checksum;
    record->reserved = 0;
    return MORL_SUCCESS;
}

}  // namespace

uint32_t symbol_capacity(unsigned window_bits) {
    return 1u << std::clamp(window_bits - 1, 10u, 14u);
}

unsigned hash_bits_for(unsigned window_bits) { return std::clamp(window_bits, 10u, 15u); }

uint64_t bound(uint64_t n, unsigned window_bits, int level, int strategy, int format, bool dictionary) {
    const uint64_t wrapper_bytes = format == MORL_FORMAT_WRAPPED ? wrapper::kHeaderSize + wrapper::kTrailerSize +
                                                                       (dictionary ? wrapper::kDictionaryIdSize : 0)
                                   : format == MORL_FORMAT_GZIP ? wrapper::kGzipHeaderSize + wrapper::kGzipTrailerSize
                                                                : 0;
    const uint64_t size = 1ull << window_bits;
    const uint64_t slide_stride = size - kMinLookahead;
    // Blocks end when the symbols fill (each such block stands for at least
    // capacity - 1 bytes), at most twice per window slide (a block and its
    // stored-capable rest), and once at the end.
    const uint64_t blocks = n / (symbol_capacity(window_bits) - 1) + 2 * (n / slide_stride + 1) + 2;
    uint64_t data;
    if (effective_level(level) != 0 && strategy == MORL_STRATEGY_FIXED_CODES) {
        // Fixed codes only: at worst 9 bits a literal, 31 bits a 3-byte match.
        data = (n * 31 + 23) / 24 + blocks * 2;
    } else {
        // Never larger than storing: 5 bytes a stored block.
        data = n + 5 * (blocks + n / deflate_format::kMaxStoredBlock);
    }
    return data + wrapper_bytes + 8;
}

void frame_header(Encoder& e) { write_header(e); }
void frame_trailer(Encoder& e) { write_trailer(e); }
void hand_out_pending(Encoder& e, StreamRecord& r) { drain(e, r); }
uint32_t pending_bytes(const Encoder& e) { return pending_size(e); }

}  // namespace morl::encoder

using namespace morl;
using namespace morl::encoder;

extern "C" {

MORL_API int deflateInitFormat(StreamRecord* record, int level, int format, int window_bits, int strategy,
                               const char* version, int record_size) {
    return init(record, level, format, window_bits, strategy, version, record_size);
}

MORL_API int deflateInit(StreamRecord* record, int level, const char* version, int record_size) {
    return init(record, level, MORL_FORMAT_WRAPPED, 15, MORL_STRATEGY_DEFAULT, version, record_size);
}

MORL_API int deflate(StreamRecord* record, int flush) {
    Encoder* e = encoder_of(record);
    if (!e) return refuse(record, kNotCompressing);
    if (!valid_flush(flush)) return refuse(record, kUnknownFlush);
    if (!windows_valid(*record)) return refuse(record, kWindowWithoutAddress);
    if (e->phase == Phase::finished && flush != MORL_FLUSH_FINISH)
        return refuse(record, "only MORL_FLUSH_FINISH may follow a finish");
    const uint32_t in_before = record->in_avail, out_before = record->out_avail;
    if (e->chunked) {
        if (const int rc = chunked_run(*e, *record, flush); rc != MORL_SUCCESS) return rc;
    } else {
        run(*e, *record, flush);
        e->window.stop_viewing();
    }
    record->check_value = e->checksum;
    if (e->phase == Phase::finished && pending_size(*e) == 0) return MORL_STREAM_END;
    if (record->in_avail == in_before && record->out_avail == out_before) return MORL_BUFFER_ERROR;
    return MORL_SUCCESS;
}

MORL_API int deflateEnd(StreamRecord* record) {
    Encoder* e = encoder_of(record);
    if (!e) return MORL_STREAM_ERROR;
    release(e);
    record->state = nullptr;
    return MORL_SUCCESS;
}

MORL_API int deflateReset(StreamRecord* record) {
    Encoder* e = encoder_of(record);
    if (!e) return MORL_STREAM_ERROR;
    if (e->chunked) chunked_reset(*e->chunked);
    reset_stream(*e);
    record->in_total = record->out_total = 0;
    e->totals = {};
    record->message = nullptr;
    record->data_kind = MORL_DATA_UNKNOWN;
    record->check_value = e->checksum;
    return MORL_SUCCESS;
}

MORL_API int deflateRetune(StreamRecord* record, int level, int strategy) {
    Encoder* e = encoder_of(record);
    if (!e) return refuse(record, kNotCompressing);
    if (!valid_level(level)) return refuse(record, "level out of range");
    if (!valid_strategy(strategy)) return refuse(record, "strategy out of range");
    level = effective_level(level);
    if (e->chunked) {
        // From the next chunk on; a fresh stream also changes its header's hint.
        chunked_retune(*e->chunked, level, strategy);
        if (e->phase != Phase::fresh) return MORL_SUCCESS;
    }
    if (level == e->level && strategy == e->strategy) return MORL_SUCCESS;
    if (!provide_parser(*e, level, strategy)) return MORL_MEMORY_ERROR;
    if (!provide_links(*e, level, strategy)) return MORL_MEMORY_ERROR;
    const LevelParams& next = kLevelParams[level];
    bool reset_heads = parses_by_cost(e->level, e->strategy) != parses_by_cost(level, strategy);
    if (e->phase == Phase::running) {
        // Encode what was taken under the old parameters; end the block when
        // the way of encoding changes.
        drain(*e, *record);
        while (parse_window(*e, true) == ParseEnd::symbols_full) {
            const uint32_t last = block_ends_here(*e);
            if (last == 0) continue;
            if (pending_size(*e) > 0) return MORL_BUFFER_ERROR;
            end_block(*e, false, last);
            drain(*e, *record);
        }
        const bool same_way = next.parser == e->params.parser && next.cost.hash_bytes == e->params.cost.hash_bytes &&
                              strategy == e->strategy;

        if (!same_way) {
            const bool block_open = !e->symbols.empty() || e->window.block_bytes() > 0;
            if (block_open) {
                if (pending_size(*e) > 0) return MORL_BUFFER_ERROR;
                end_block(*e, false);
                drain(*e, *record);
            }
        }
    }
    // The cost parser's trees and the other parsers' chains share the hash
    // heads but not their meaning: a change between them forgets the
    // candidates (the history itself stays, for the matches to come).
    if (reset_heads) {
        attach_recent_table(*e, level, strategy);
        e->window.clear_heads();
    }
    // The single-probe parser leaves its heads unlinked; the others walk chains.
    // New links are cleared, and heads are unlinked whenever they hold any
    // position without links (a stream without links has only ever had
    // single-probe heads, or none).
    if (e->window.unlinked && needs_links(level, strategy)) e->window.relink_chains();
    apply_level(*e, level, strategy);
    // A block not yet begun stops where the new parser stops, not where the
    // old one would have (the cost parser runs without checks): otherwise
    // its first block would follow the level before the retune.
    if (e->symbols.empty()) start_block(*e);
    return MORL_SUCCESS;
}

MORL_API int deflateSetDictionary(StreamRecord* record, const unsigned char* dictionary, uint32_t length) {
    Encoder* e = encoder_of(record);
    if (!e) return refuse(record, kNotCompressing);
    if (!dictionary && length > 0) return refuse(record, "dictionary is null");
    if (e->format == MORL_FORMAT_GZIP) return refuse(record, "a gzip stream takes no dictionary");
    if (e->phase != Phase::fresh || e->window.pos != 0)
        return refuse(record, "a dictionary must come before the first deflate call");
    const uint32_t id = stream_checksum(1, dictionary, length);
    MatchWindow& w = e->window;
    const uint32_t keep = std::min(length, w.max_distance);
    std::memcpy(w.own, dictionary + (length - keep), keep);
    w.pos = keep;
    w.block_start = keep;
    w.write_after_input();
    if (parses_by_cost(e->level, e->strategy))
        e->optimal->insert_range(w, 1, keep, e->params.cost);
    else if (e->params.parser != Parser::store && keep >= kChainHashBytes)
        w.insert_range(1, keep - kChainHashBytes + 1, kChainHashBytes);
    if (e->format == MORL_FORMAT_WRAPPED) {
        e->have_dictionary = true;
        e->dictionary_id = id;
    }
    record->check_value = id;
    return MORL_SUCCESS;
}

MORL_API uint32_t deflateBound(StreamRecord* record, uint32_t source_len) {
    const Encoder* e = encoder_of(record);
    uint64_t b = e ? bound(source_len, e->window_bits, e->level, e->strategy, e->format, e->have_dictionary)
                   : bound(source_len, 15, kDefaultLevel, 0, MORL_FORMAT_WRAPPED, true);
    // bound() counts the minimal member header; the fields add theirs.
    if (e && e->member_header) b += e->member_header_size - wrapper::kGzipHeaderSize;
    if (e && e->chunked) b += chunked_bound_extra(*e->chunked, source_len);
    return static_cast<uint32_t>(std::min<uint64_t>(b, UINT32_MAX));
}

}  // extern "C"
