// match_finder.h - the LZ77 half of the encoder: the sliding window with its
// hash chains, the per-level parameters, and the parsers that turn window
// bytes into literals and matches (the encoder chooses which).
//
// The window holds two halves of `size` bytes: the history that matches may
// reach back into and the bytes still to be encoded. When the encoding
// position reaches the end of the second half, the second half moves down
// and every hash-chain entry drops by `size` (entries that fall off become 0,
// which means "no candidate"). Chains are 16-bit window positions: head[hash]
// is the newest position with that hash, prev[position & mask] the one
// before it, so each chain runs strictly backwards and a walk stops at the
// first candidate too far away.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/deflate_format.h"
#include "encode/symbol_buffer.h"

namespace morl {

// Lookahead kept before a position is encoded, so that a match of the
// longest length can always be found: the longest match plus the bytes a
// hash reads, plus one for the lazy look one byte on.
constexpr uint32_t kMinLookahead = deflate_format::kMaxMatch + deflate_format::kMinMatch + 1;

// Readable bytes after the window, so that word-wise compares and hash loads
// near its end stay inside the allocation.
constexpr uint32_t kWindowPadding = 16;

// Bytes a match-length compare may read past its limit, and so past the
// end of the input taken: the window keeps that many written after the
// input, so that no compare reads a byte never written (the result never
// depends on them).
constexpr uint32_t kCompareOverread = 7;
static_assert(kCompareOverread <= kWindowPadding);

// Once this many literals came in a row the chain parsers search fewer
// positions: the greedy parse in growing strides, the lazy parse every
// fourth (incompressible data three times as fast at level 6, the whole
// corpus 0.05% larger).
constexpr uint32_t kLiteralRunBeforeSkipping = 64;

// Length-3 matches further back than this cost more than three literals.
constexpr uint32_t kTooFarForLength3 = 4096;

// Entries of the table of the newest position per 3-byte hash that the
// chain parsers keep beside chains of 4-byte hashes, for the short matches
// those chains cannot find (the cost parser brings a larger one).
constexpr uint32_t kRecentHeads = 2048;

enum class Parser : uint8_t {
    store,    // no matching: stored blocks only
    greedy,   // take the longest match at each position
    lazy,     // look one position on before taking a match
    optimal,  // minimum-cost path through all matches of a stretch
};

// The most bytes a parser leaves unencoded when not draining: the storing
// level encodes all it has, the others keep fewer than kMinLookahead back
// for matches that later input may extend. A window slide waits until the
// parser has gone this far, which also keeps every position a match may
// reach in the half that stays.
constexpr uint32_t most_left_unparsed(Parser parser) { return parser == Parser::store ? 0 : kMinLookahead - 1; }

// The chain parsers (greedy and lazy) hash 4 bytes: their chain walks read
// whole 4-byte words, and 3-byte matches come from the table of recent
// 3-byte hashes beside the chains.
constexpr unsigned kChainHashBytes = 4;

// The single-probe parser hashes 6 (match_finder_fast.cpp tells why).
constexpr unsigned kProbeHashBytes = 6;

// What the greedy parser takes.
struct GreedyParams {
    uint16_t hashed_after_start;   // positions after a match's start put into the chains
    uint16_t hashed_inside_up_to;  // matches up to this long have those positions and
                                   // their last two put in (longer ones: only the last)
    uint16_t nice_length;          // stop searching at a match this long
    uint16_t chain_depth;          // candidates examined at a position; 1: the single-probe
                                   // parser, which keeps no chains at all
    bool operator==(const GreedyParams&) const = default;
};

// What the lazy parser takes.
struct LazyParams {
    uint16_t good_length;  // a held match this long (and shorter than lazy_length) has a
                           // quarter of the chain searched one position on, and is
                           // held one position more
    uint16_t lazy_length;  // a match this long is taken at once
    uint16_t nice_length;  // stop searching at a match this long
    uint16_t chain_depth;  // candidates examined at a position (half of them one position
                           // on from a held match)
    uint16_t enough_length;  // a match this long found in a walk leaves a quarter of the
                             // candidates still to come to be examined
    bool ask_ahead = false;  // the next walk's first candidate asked for while this one runs
    bool operator==(const LazyParams&) const = default;
};

// What the cost parser takes.
struct CostParams {
    uint8_t hash_bytes;    // 3 or 4 bytes hashed to pick a tree: 4 gives fewer, better candidates
    uint16_t nice_length;  // a match this long ends the stretch and is taken as it stands
    uint16_t tree_depth;   // tree nodes (or chain candidates) examined at a position
    bool chains = false;   // hash chains of 4-byte hashes instead of trees (hash_bytes 4)
    bool cut_blocks = false;  // a full block is cut into pieces where their own codes cost less (block_cut.h)
};

// What becomes of a block whose first bytes the window slide is about to
// move out (and with them the chance to store it whole).
enum class SlideSplit : uint8_t {
    priced,   // priced as it stands: it may later be written as that part and
              // a rest of its own (perhaps stored), or whole: three codes built
    settled,  // goes on whole once fixed codes beat storing it: one code built
};

// A level's parser with the default strategy and that parser's parameters;
// `cost` is also what the filtered strategy parses by at every level.
struct LevelParams {
    Parser parser;
    GreedyParams greedy;  // parser == greedy
    LazyParams lazy;      // parser == lazy
    CostParams cost;      // parser == optimal, and the filtered strategy
    bool statistics_checks = true;  // blocks may end where their symbol statistics change
    SlideSplit slide_split = SlideSplit::priced;  // a block the window slide cuts into
};

// Per-level parameters: speed rises towards level 1, size falls towards 9.
// Whole-corpus sizes fall at every step. Level 1 probes one candidate a
// position (the single-probe parser: 22% faster than four chain candidates
// for 4% more bytes), keys its heads by 6 bytes (6-8% faster than by 4, 0.67%
// larger), hashes the position after a match's start and its last two,
// and ends blocks only when the symbol buffer fills (the checks
// of statistics cost it 6.9% of its speed for 0.28% of its bytes), and
// does not price the split of a block at the window slide (5.7% faster,
// 0.08% larger: three codes built a block instead of one). Level 2
// too ends blocks only there (3.9% faster, 0.31% larger), walks four chain
// candidates and hashes 2 positions after
// the start of matches up to 32 bytes and their last two, and goes on
// whole at the window slide as level 1 does (3.5% faster than pricing the
// split there, 0.07% larger; ending blocks there was 0.06% smaller and 3%
// slower than pricing the split): 39% faster than
// sixteen candidates with every position of a match hashed, for 2.5% more
// bytes (hashing 4 was 4% slower and 0.36% smaller, hashing 4 was 1.5%
// smaller than hashing only the first, and 0.1% larger than hashing every
// position of those up to 16 bytes with 12% fewer insertions). Two chain
// candidates were 4% faster and 1.5% larger. The lazy levels chain
// 4-byte hashes and find 3-byte matches in a small table of their own (1%
// smaller than without it, and smaller and faster than chains of 3-byte
// hashes). Level 6 walks 28 candidates, stops at a 65-byte match,
// examines only a quarter of the candidates left once it has a 16-byte one
// (24: 3.7% slower, 0.10% smaller; 24 candidates instead of 28 were 3.3%
// faster for 0.22% more), asks for the next walk's first candidate ahead
// (1.6% faster; levels 3, 4 and 7 0.3-1.4% slower with it: their shorter
// walks leave the loads less to hide), and takes a 48-byte match at once (16% faster than 40 candidates stopping
// at 128 and taking 32 bytes at once, 0.2% larger; 32 candidates were 4%
// slower and 0.1% smaller). Levels 3 to 5 take matches of 16, 32 and 48
// bytes at once and walk 6, 12 and 20 candidates: each smaller and at
// least as fast as with 8, 16 and 24 bytes and 8, 16 and 24 candidates
// (level 3 0.7% smaller, level 4 0.16% smaller and 6% faster, level 5 8%
// faster for 0.06% more). Level 7 walks 128 (256 before: 22% faster,
// 0.12% larger, once blocks ended on changes of statistics). Levels 8 and
// 9 parse by cost and cut each full block where codes of its own for each
// piece cost less (block_cut.h: 0.4% smaller, 2% slower on text). Level 9
// finds its matches in trees of 3-byte hashes. Level 8 finds them in hash chains
// of 4-byte hashes, 8 candidates deep and stopping at 64, whose insertion
// costs two stores, so that the positions a long match covers cost next to
// nothing: 1.5x the speed of 4-byte trees 16 deep stopping at 64 for 1.4%
// more bytes, which puts it halfway between levels 7 and 9 in both (chains
// 16 deep: 1.25x for 0.8%; chains 32 deep stopping at 128 were slower and
// larger than those trees, so level 9 keeps its trees). The filtered strategy
// searches as deep and stops as soon
// as its level's default parser, in trees of 4-byte hashes below level 8.
constexpr LevelParams kLevelParams[10] = {
    {.parser = Parser::store, .greedy = {}, .lazy = {}, .cost = {}},
    {.parser = Parser::greedy, .greedy = {1, 32, 64, 1}, .lazy = {}, .cost = {4, 64, 4}, .statistics_checks = false,
     .slide_split = SlideSplit::settled},
    {.parser = Parser::greedy, .greedy = {2, 32, 64, 4}, .lazy = {}, .cost = {4, 128, 16}, .statistics_checks = false,
     .slide_split = SlideSplit::settled},
    {.parser = Parser::lazy, .greedy = {}, .lazy = {8, 16, 32, 6, 12}, .cost = {4, 32, 8}},
    {.parser = Parser::lazy, .greedy = {}, .lazy = {8, 24, 48, 12, 16}, .cost = {4, 64, 16}},
    {.parser = Parser::lazy, .greedy = {}, .lazy = {8, 32, 65, 20, 20}, .cost = {4, 96, 24}},
    {.parser = Parser::lazy, .greedy = {}, .lazy = {8, 48, 65, 28, 16, true}, .cost = {4, 128, 40}},
    {.parser = Parser::lazy, .greedy = {}, .lazy = {8, 64, 258, 128, 258}, .cost = {4, 258, 128}},
    {.parser = Parser::optimal, .greedy = {}, .lazy = {}, .cost = {4, 64, 8, true, true}},
    {.parser = Parser::optimal, .greedy = {}, .lazy = {}, .cost = {3, 258, 48, false, true}},
};

// Hash chains of the cost parser hash 4 bytes (3-byte matches come from the
// table of recent 3-byte hashes).
constexpr bool cost_chains_hash_4_bytes() {
    for (const LevelParams& p : kLevelParams)
        if (p.cost.chains && p.cost.hash_bytes != 4) return false;
    return true;
}
static_assert(cost_chains_hash_4_bytes());

struct MatchWindow {
    // The window's bytes: its own buffer, or while a call lasts the caller's
    // input itself (view_input): positions are offsets from `data` either way.
    const unsigned char* data = nullptr;
    unsigned char* own = nullptr;   // 2 * size + kWindowPadding bytes; all writes go here
    uint32_t size = 0;              // 2^window_bits
    uint32_t mask = 0;              // size - 1
    uint32_t max_distance = 0;      // size - kMinLookahead
    uint32_t pos = 0;               // next position to encode
    uint32_t lookahead = 0;         // bytes from pos on not yet encoded
    uint32_t floor = 0;             // no match reaches below this (full flush)
    uint32_t block_start = 0;       // window position of the current block's first byte still here
    uint32_t block_slid_out = 0;    // bytes of the current block that slides moved out of the window
    uint16_t* head = nullptr;       // 2^hash_bits chain heads
    uint16_t* prev = nullptr;       // size chain links (the optimal parser: left children);
                                    // null while only the single-probe parser has run
    uint16_t* right = nullptr;      // the optimal parser's right children, when it runs
    uint16_t* short_head = nullptr; // newest position per 3-byte hash (short_heads entries, a power of 2)
    uint32_t short_heads = 0;
    unsigned hash_bits = 0;

    // Lazy matching's state between positions (and calls): a match found at
    // pos - 1 that has not been written yet.
    bool holding = false;
    uint16_t held_length = 0;
    uint16_t held_distance = 0;

    uint32_t literal_run = 0;  // literals written in a row by the chain parsers

    // The single-probe parser made heads since the heads were last cleared,
    // without linking them into chains: the heads are keyed by its hash,
    // and prev holds no chains (and slides leave it as it is) until
    // relink_chains().
    bool unlinked = false;

    // The end of what the symbols so far stand for.
    uint32_t covered() const { return pos - (holding ? 1u : 0u); }

    // Bytes the current block stands for so far.
    uint32_t block_bytes() const { return block_slid_out + covered() - block_start; }

    // Whether all the current block's bytes are still in the window, so
    // that it can be stored as it stands.
    bool block_in_window() const { return block_slid_out == 0; }

    // Writes the kCompareOverread bytes after the input taken (they may
    // never have been written yet). Call after every change of that end.
    // While the window views the caller's input, the bytes after it are
    // more of that input, never written.
    void write_after_input() {
        if (!viewing()) std::memset(own + pos + lookahead, 0, kCompareOverread);
    }

    // Whether `data` is the caller's input rather than the window's own buffer.
    bool viewing() const { return data != own; }

    // Reads the input from `input` on where the caller keeps it, instead of
    // copying it in: only into an empty window, whose position 0 it becomes.
    // The caller keeps input up to at least kWindowPadding bytes past the
    // window's end readable and unchanged until stop_viewing().
    void view_input(const unsigned char* input) { data = input; }

    // Copies what the window holds of the caller's input into its own buffer.
    void stop_viewing();

    // Moves the second half down (a view moves on instead); positions drop by `size`.
    void slide();

    // Forgets every match candidate (the bytes stay).
    void clear_heads();

    // Links the history into chains anew: the heads cleared, then every
    // position from the farthest a match from pos may reach to the last
    // whose hashed bytes all lie before pos put in, oldest first.
    void relink_chains();

    // Puts positions [from, to) into the chains (each needs hash_bytes
    // bytes); without links, into heads keyed as the single-probe parser
    // keys them (put_probe_heads).
    void insert_range(uint32_t from, uint32_t to, unsigned hash_bytes);
};

// Makes positions [from, to) the newest of their hashes in heads keyed as
// the single-probe parser keys them, oldest first; only the positions whose
// hashed bytes all lie before w.pos are put in. Marks the window unlinked.
void put_probe_heads(MatchWindow& w, uint32_t from, uint32_t to);

enum class ParseEnd {
    need_input,    // fewer bytes than the parser needs (none left when draining)
    symbols_full,  // the symbol buffer is full: the block must be written
};

// Bits each symbol cost in the last block written, for parsers that weigh a
// match against the literals it replaces. Symbols the last block did not
// use are priced as if they had a code of middling length (9 bits: 0.08%
// smaller level-9 output than 13 bits, which kept the parser from trying
// symbols new to the block).
struct CostModel {
    static constexpr uint8_t kUnusedSymbolBits = 9;
    uint8_t literal[256];
    uint8_t length[256];    // by match length - 3, extra bits included
    uint8_t distance[30];   // by distance code, extra bits included

    // The costs of the fixed codes, before any block is written.
    void set_fixed();
    // The costs under the code lengths of a block (0: unused).
    void set_from_lengths(const uint8_t* litlen_lengths, const uint8_t* distance_lengths);

    unsigned match_bits(unsigned match_length, unsigned match_distance) const {
        return length_bits(match_length) + distance[symbol_tables::distance_slot(match_distance)];
    }
    unsigned length_bits(unsigned match_length) const { return length[match_length - deflate_format::kMinMatch]; }
};

// The parsers, each encoding window bytes into symbols from window.pos on.
// Without `drain` a parser encodes only what later input cannot change,
// and goes on until at most most_left_unparsed() bytes remain: the symbols
// depend on the data alone, not on where a call's input ended. With `drain`
// it encodes everything (and settles lazy matching's pending literal). The
// cost parser, which needs memory of its own, is OptimalParser::parse.
ParseEnd parse_store(MatchWindow& w);
ParseEnd parse_literals(MatchWindow& w, SymbolBuffer& s, bool drain);
ParseEnd parse_runs(MatchWindow& w, SymbolBuffer& s, bool drain);
ParseEnd parse_greedy(MatchWindow& w, SymbolBuffer& s, const GreedyParams& p, bool drain);
ParseEnd parse_single_probe(MatchWindow& w, SymbolBuffer& s, const GreedyParams& p, bool drain);
ParseEnd parse_lazy(MatchWindow& w, SymbolBuffer& s, const LazyParams& p, bool drain, const CostModel& costs);

}  // namespace morl
