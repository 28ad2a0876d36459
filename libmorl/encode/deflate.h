// deflate.h - the streaming encoder's state and the pieces the one-call
// operations share with it.
//
// Input is copied into the match window; the parser turns it into symbols;
// when the symbol buffer fills (or a flush, a parameter change or the window
// slide asks for it) the block writer turns the symbols into a block in the
// pending buffer, from which output is copied to the caller as room allows.
// A block is only started with the pending buffer empty, and the pending
// buffer holds the largest block the limits allow, so nothing is ever lost
// when the caller's output room is small: the stream just waits in pending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/block_split.h"
#include "encode/block_writer.h"
#include "encode/match_finder.h"
#include "morl.h"
#include "common/stream_state.h"
#include "encode/symbol_buffer.h"

namespace morl {
class OptimalParser;  // encode/match_finder_optimal.h
}

namespace morl::encoder {

struct ChunkedEngine;

// How the output so far ends when nothing was taken since the last flush:
// a flush that asks for no more than that has nothing to write.
enum class FlushedTo : uint8_t {
    nothing,       // no flush since the last input
    marker,        // the flush marker of a SYNC
    history_cut,   // the flush marker of a FULL, and no match reaches back past it
};

enum class Phase : uint8_t {
    fresh,     // no deflate call yet: a dictionary may still be set
    running,   // header written
    finished,  // final block and trailer are in pending (or already out)
};

struct Encoder : MorlState {
    int level = 6;
    int strategy = 0;
    int format = MORL_FORMAT_WRAPPED;
    unsigned window_bits = 15;
    LevelParams params{};
    block_writer::Allowed allowed = block_writer::Allowed::any;

    MatchWindow window;
    SymbolBuffer symbols;
    CostModel costs;  // what symbols cost in the last coded block
    block_split::Splitter splitter;  // watches the block's statistics for a change

    // When the window slide moved the start of the current block out, the
    // block so far was found cheaper coded than stored: it may later be
    // written as that prefix plus a stored-capable rest starting here.
    bool has_split = false;
    uint32_t split_symbol = 0;
    uint32_t split_pos = 0;
    block_writer::Frequencies split_counts;  // of the symbols before split_symbol
    uint64_t split_head_bits = 0;            // their coded size, priced at the slide

    unsigned char* pending = nullptr;  // bytes [pending_start, bits.next) wait for output room
    uint32_t pending_start = 0;
    BitWriter bits;

    Phase phase = Phase::fresh;
    uint32_t checksum = 0;       // running checksum of the data taken
    uint32_t taken = 0;          // bytes taken, modulo 2^32 (gzip trailer)
    bool have_dictionary = false;
    uint32_t dictionary_id = 0;
    FlushedTo flushed = FlushedTo::nothing;
    bool kind_guessed = false;

    OptimalParser* optimal = nullptr;  // for the levels and the strategy that parse by cost
    uint16_t* added_links = nullptr;   // the window's links when a retune needed them (else null)
    uint16_t* recent_heads = nullptr;  // the chain parsers' table of recent 3-byte hashes

    // The gzip member header built from the caller's fields
    // (deflateSetMemberFields), kept across resets; null: the minimal one.
    // Being of any length, it goes out from here rather than through the
    // pending buffer: its last `header_unsent` bytes wait for output room,
    // ahead of everything pending.
    unsigned char* member_header = nullptr;
    uint32_t member_header_size = 0;
    uint32_t header_unsent = 0;

    ChunkedEngine* chunked = nullptr;  // set: chunks on worker threads (chunked_deflate.h)
};

// Sizes and lookups the initialiser, the bound and the tests share.
uint32_t symbol_capacity(unsigned window_bits);
unsigned hash_bits_for(unsigned window_bits);
uint64_t bound(uint64_t source_len, unsigned window_bits, int level, int strategy, int format,
               bool dictionary);

// The framing and output steps the chunked engine shares: the header and
// trailer into the pending buffer, and pending bytes out to the caller.
void frame_header(Encoder& e);
void frame_trailer(Encoder& e);
void hand_out_pending(Encoder& e, StreamRecord& r);
uint32_t pending_bytes(const Encoder& e);

}  // namespace morl::encoder
