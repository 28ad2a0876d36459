// match_finder.cpp - the window slide, the cost model, the run-length,
// literal-only and store parsers, and the choice of parser.
#include "encode/match_finder.h"

#include "encode/hash_chain.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "morl.h"
#include "encode/match_finder_optimal.h"
#include "common/portable.h"

namespace morl {

namespace {

using namespace hash_chain;
using deflate_format::kMaxMatch;
using deflate_format::kMinMatch;

// Run-length parse: matches at distance 1 only.
ParseEnd parse_runs(MatchWindow& w, SymbolBuffer& s, bool drain) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    while (w.lookahead >= min_lookahead) {
        if (s.room() < 1) return ParseEnd::symbols_full;
        uint32_t run = 0;
        if (w.pos > w.floor && w.pos >= 1) {
            const unsigned char* here = w.data + w.pos;
            const unsigned char byte = here[-1];
            const uint32_t limit = std::min<uint32_t>(kMaxMatch, w.lookahead);
            while (run < limit && here[run] == byte) ++run;
        }
        if (run >= kMinMatch) {
            s.add_match(run, 1);
            w.pos += run;
            w.lookahead -= run;
        } else {
            s.add_literal(w.data[w.pos]);
            ++w.pos;
            --w.lookahead;
        }
    }
    return ParseEnd::need_input;
}

ParseEnd parse_literals(MatchWindow& w, SymbolBuffer& s, bool drain) {
    const uint32_t min_lookahead = drain ? 1 : kMinLookahead;
    while (w.lookahead >= min_lookahead) {
        if (s.room() < 1) return ParseEnd::symbols_full;
        s.add_literal(w.data[w.pos]);
        ++w.pos;
        --w.lookahead;
    }
    return ParseEnd::need_input;
}

ParseEnd parse_store(MatchWindow& w) {
    w.pos += w.lookahead;
    w.lookahead = 0;
    return ParseEnd::need_input;
}

}  // namespace

void CostModel::set_fixed() {
    set_from_lengths(deflate_format::kFixedLitLenLengths.data(), nullptr);
}

void CostModel::set_from_lengths(const uint8_t* litlen_lengths, const uint8_t* distance_lengths) {
    using namespace deflate_format;
    auto bits = [](uint8_t len) -> unsigned { return len ? len : kUnusedSymbolBits; };
    for (unsigned b = 0; b < 256; ++b) literal[b] = static_cast<uint8_t>(bits(litlen_lengths[b]));
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned slot = symbol_tables::kLengthSlot[i];
        length[i] = static_cast<uint8_t>(bits(litlen_lengths[kFirstLengthSymbol + slot]) + kLengthExtraBits[slot]);
    }
    for (unsigned code = 0; code < 30; ++code)
        distance[code] = static_cast<uint8_t>(
            (distance_lengths ? bits(distance_lengths[code]) : kFixedDistanceLength) + kDistanceExtraBits[code]);
}

namespace {

// Drops every entry by `size`; entries below it become 0: a saturating
// subtraction in 16-bit lanes (size <= 2^15), eight entries an instruction
// where SSE2 is there (always on x86-64).
void drop_positions(uint16_t* entries, uint32_t count, uint32_t size) {
    const uint16_t by = static_cast<uint16_t>(size);
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i step = _mm_set1_epi16(static_cast<short>(by));
    for (; i + 8 <= count; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(entries + i);
        _mm_storeu_si128(p, _mm_subs_epu16(_mm_loadu_si128(p), step));
    }
#endif
    for (; i < count; ++i) {
        const uint16_t e = entries[i];
        entries[i] = e >= by ? static_cast<uint16_t>(e - by) : uint16_t{0};
    }
}

}  // namespace

void MatchWindow::slide() {
    std::memcpy(data, data + size, size);
    pos -= size;
    block_start -= size;
    floor = floor > size ? floor - size : 0;
    drop_positions(head, 1u << hash_bits, size);
    drop_positions(prev, size, size);
    if (right) drop_positions(right, size, size);
    drop_positions(short_head, short_heads, size);
}

void MatchWindow::clear_heads() {
    std::memset(head, 0, (size_t{1} << hash_bits) * sizeof(uint16_t));
    if (short_head) std::memset(short_head, 0, short_heads * sizeof(uint16_t));
}

void MatchWindow::insert_range(uint32_t from, uint32_t to, unsigned hash_bytes) {
    for (uint32_t q = from; q < to; ++q) {
        if (hash_bytes == 3) insert<3>(*this, q);
        else insert<4>(*this, q);
    }
}

ParseEnd parse(MatchWindow& w, SymbolBuffer& s, const LevelParams& p, int strategy, bool drain,
               const CostModel& costs, OptimalParser* optimal) {
    if (p.parser == Parser::store) return parse_store(w);
    if (strategy == MORL_STRATEGY_LITERALS_ONLY) return parse_literals(w, s, drain);
    if (strategy == MORL_STRATEGY_RUN_LENGTH) return parse_runs(w, s, drain);
    const bool filtered = strategy == MORL_STRATEGY_FILTERED;
    // Filtered data is parsed by cost at every level, when the memory for it is there.
    if (filtered && optimal) return optimal->parse(w, s, p, drain, costs);
    switch (p.parser) {
        case Parser::greedy:
            return parse_greedy(w, s, p, drain, filtered, costs);
        case Parser::optimal:
            if (optimal) return optimal->parse(w, s, p, drain, costs);
            [[fallthrough]];
        case Parser::lazy:
            return parse_lazy(w, s, p, drain, filtered, costs);
        case Parser::store:
            break;
    }
    return parse_store(w);
}

}  // namespace morl
