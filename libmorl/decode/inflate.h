// inflate.h - the streaming decoder's private state and the pieces its
// state machine (inflate_machine.h) and its fast loop (inflate_bulk.cpp) share.
//
// Output goes straight into the caller's buffer. References into output of
// earlier calls are served from the history window, which keeps the last
// 2^window_bits bytes written before the current call; it is allocated only
// when a stream outlives one call (or a dictionary is loaded), so a
// whole-buffer decode never allocates it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/bit_reader.h"
#include "format/deflate_format.h"
#include "format/gzip_member.h"
#include "decode/huffman_decode.h"
#include "common/stream_state.h"

namespace morl::inflate_detail {

// Where the state machine stands; each mode resumes exactly where input or
// output ran out.
enum class Mode : uint8_t {
    detect_format,        // AUTO: the first byte tells wrapped from gzip
    wrapped_header,       // the 2 header bytes
    dictionary_id,        // 4 bytes: the preset dictionary's identifier
    needs_dictionary,     // waiting for inflateLoadDictionary
    gzip_header,          // a gzip member header, through gzip_member::HeaderParser
    block_header,         // BFINAL and BTYPE
    stored_length,        // LEN and NLEN
    stored_copy,          // the stored bytes
    dynamic_counts,       // HLIT, HDIST, HCLEN
    code_length_lengths,  // 3 bits for each code-length code length
    code_lengths,         // literal/length and distance code lengths
    block_codes,          // literal/length symbols
    distance,             // the distance symbol of a match
    copy,                 // the rest of a match that did not fit the output
    trailer,              // stream checksum, or CRC-32 and length
    done,
    failed,
};

enum class Framing : uint8_t { wrapped, raw, gzip, automatic };

// The history of earlier calls: a circular buffer of `size` bytes of which
// the `have` bytes before `next` are valid.
struct History {
    unsigned char* bytes = nullptr;
    uint32_t size = 0;
    uint32_t have = 0;
    uint32_t next = 0;
};

// The output side of one call: [start, out) is written so far, end is the
// end of the caller's room.
struct OutputCursor {
    unsigned char* start;
    unsigned char* out;
    unsigned char* end;
};

// Copies a match of `length` bytes from `distance` back, exactly, taking
// from the history what lies before this call's output. The caller has
// checked that the distance reaches no further than the history holds and
// that the output has room.
void copy_match_careful(OutputCursor& output, unsigned distance, unsigned length, const History& history);

// The fast loop runs only while these margins hold at the top of an
// iteration: one iteration refills its bit buffer at most twice (each
// refill loads one word and advances at most 7 bytes) and writes at most three
// literals and one match, plus up to 31 bytes of overshoot from copying in
// 16-byte steps. Signed, as they are compared with pointer differences.
constexpr std::ptrdiff_t kBulkInMargin = 7 + 8;
constexpr std::ptrdiff_t kBulkOutMargin = 3 + deflate_format::kMaxMatch + 32;

// Why the fast loop (or the tail loop) stopped. Only the tail loop stops
// with output_full (a literal found no room) or match_pending.
enum class BulkStop {
    margins,
    end_of_block,
    bad_litlen_code,
    bad_distance_code,
    distance_too_far,
    output_full,
    match_pending,
};

// The fast loop: decodes literal/length and distance symbols of one block
// while the input and output margins hold (see inflate_bulk.cpp), stopping
// also when the output reaches `stop` (so the caller can checksum while the
// data is still in cache). On return the bit reader holds fewer than 8 bits
// beyond what it held on entry from earlier calls' bytes (whole bytes are
// given back to the input).
BulkStop decode_bulk(BitReader& reader, const unsigned char* in_floor, OutputCursor& output,
                     unsigned char* stop, const huffman::Entry* litlen, const huffman::Entry* distance,
                     const History& history);

// A match the output room cut short: what is left of it.
struct PendingMatch {
    unsigned length;
    unsigned distance;
};

constexpr std::ptrdiff_t kTailInMargin = 8;

// The tail loop (inflate_tail.cpp): decodes symbols of one block while the
// input holds kTailInMargin bytes (one word refill), into the output room
// left once the fast loop's margin no longer holds, each symbol checked
// against it.
// Stops for the margin (the input), at the end of the block, on a bad code
// or distance, when a literal finds no room (output_full; the literal stays
// unread) or when a match fills the room (match_pending, the rest of the
// match in `pending`). The bit reader is left as decode_bulk leaves it.
BulkStop decode_tail(BitReader& reader, const unsigned char* in_floor, OutputCursor& output,
                     const huffman::Entry* litlen, const huffman::Entry* distance, const History& history,
                     PendingMatch& pending);

// The name of the fast loop's build this process runs ("portable", "bmi2").
const char* decode_bulk_path();

}  // namespace morl::inflate_detail

namespace morl {

// The decoder's state for one stream.
struct InflateState {
    MorlState head;
    inflate_detail::Framing configured_framing;
    inflate_detail::Framing framing;  // after AUTO detection
    inflate_detail::Mode mode;
    unsigned configured_window_bits;  // 0: take it from the wrapped header
    unsigned window_bits;             // of the stream being decoded
    const char* error;                // static text of the failure
    int failure;                      // its result code

    // Input bits carried over between calls (only what the pending item needs).
    uint64_t bits;
    unsigned bit_count;

    bool final_block;
    bool data_started;     // a block header has been read
    uint32_t check;        // running checksum of the output
    uint32_t length;       // output bytes mod 2^32 (gzip trailer)
    uint32_t dictionary_id;

    // Fixed-size fields gathered a byte at a time (wrapped header, dictionary
    // identifier, LEN and NLEN, trailers).
    unsigned char field[wrapper::kGzipTrailerSize];  // the largest of them
    unsigned field_have;
    gzip_member::HeaderParser gzip_header;

    uint32_t stored_left;

    // Dynamic block header.
    unsigned litlen_count, distance_count, code_length_count, lengths_have;
    uint8_t code_length_lengths[deflate_format::kNumCodeLengthSymbols];
    uint8_t lengths[deflate_format::kNumLitLenSymbols + deflate_format::kNumDistanceSymbols];

    // The current block's tables: the fixed ones or those built below.
    const huffman::Entry* litlen_table;
    const huffman::Entry* distance_table;
    huffman::Entry litlen_space[huffman::kLitLenTableSize];
    // Holds the code-length table while the dynamic header is read, then
    // the distance table.
    huffman::Entry distance_space[huffman::kDistanceTableSize];

    // A match in progress.
    unsigned copy_length, copy_distance;

    inflate_detail::History history;
    uint32_t history_capacity;  // bytes allocated at history.bytes

    unsigned sync_matched;  // bytes of 00 00 FF FF seen by inflateSync
};

static_assert(huffman::kDistanceTableSize >= huffman::kCodeLengthTableSize);

}  // namespace morl
