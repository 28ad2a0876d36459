// decode_run.h - one decoding of a whole input through inflate, fed through
// input and output windows of chosen sizes, each copied into a heap block of
// exactly that size so that the address sanitizer sees any access past it.
// The fuzz targets compare runs with different windows: the result of a
// stream must not depend on how it was handed over.
#pragma once

#include "fuzz_input.h"

namespace morl_fuzz {

enum class Outcome { end, data_error, truncated, needs_dictionary, output_cap, other };

struct DecodeSettings {
    int format = MORL_FORMAT_WRAPPED;
    int window_bits = 15;
    // Window sizes per call, cycled; empty means "everything at once".
    Bytes in_codes, out_codes;
    const Bytes* dictionary = nullptr;  // loaded when asked for (or first, raw)
    bool resync = false;                // inflateSync after a data error
    size_t output_cap = 1 << 20;        // stop once this much is written
    MorlMemberReport* report = nullptr; // asked for the member header when set
};

struct DecodeResult {
    Outcome outcome = Outcome::other;
    int last_code = 0;
    Bytes output;
    uint32_t consumed = 0;  // input bytes taken when the stream ended
    uint32_t check_value = 0;
};

// The windows of one call: `code` picks a size, bounded by what is left.
inline uint32_t next_window(const Bytes& codes, size_t call, uint32_t left, uint32_t whole) {
    if (codes.empty()) return left;
    uint32_t size = window_size(codes[call % codes.size()], whole);
    return size < left ? size : left;
}

// Decodes `stream` into a result on an already initialised record.
inline DecodeResult decode_on(StreamRecord& record, const Bytes& stream, const DecodeSettings& s) {
    DecodeResult result;
    const auto total = static_cast<uint32_t>(stream.size());
    uint32_t position = 0;
    size_t call = 0;
    bool dictionary_loaded = false;
    int resyncs = 0;
    constexpr uint32_t small_window = 4096;
    struct Copy {
        unsigned char* bytes;
        ~Copy() { std::free(bytes); }
    } whole{static_cast<unsigned char*>(std::malloc(total ? total : 1))};
    unsigned char* const whole_copy = whole.bytes;
    if (total) std::memcpy(whole_copy, stream.data(), total);
    if (s.dictionary && s.format == MORL_FORMAT_RAW) {
        int code = inflateLoadDictionary(&record, s.dictionary->data(),
                                         static_cast<uint32_t>(s.dictionary->size()));
        MORL_FUZZ_CHECK(code == MORL_SUCCESS, code);
        dictionary_loaded = true;
    }
    for (;;) {
        if (result.output.size() >= s.output_cap) {
            result.outcome = Outcome::output_cap;
            return result;
        }
        const uint32_t in_size = next_window(s.in_codes, call, total - position, total);
        const uint32_t out_size = next_window(s.out_codes, call + 7, 1u << 16, 1u << 16);
        ++call;
        // Exact-size blocks: the sanitizer catches a read or write past them.
        // Large input windows point into one exact copy of the whole stream
        // instead, so that feeding the rest again and again costs no copies.
        const bool small_input = in_size <= small_window;
        auto* in_block = small_input ? static_cast<unsigned char*>(std::malloc(in_size ? in_size : 1))
                                     : whole_copy + position;
        auto* out_block = static_cast<unsigned char*>(std::malloc(out_size));
        if (small_input && in_size) std::memcpy(in_block, stream.data() + position, in_size);
        record.in_ptr = in_size ? in_block : nullptr;
        record.in_avail = in_size;
        record.out_ptr = out_block;
        record.out_avail = out_size;
        const uint32_t in_total_before = record.in_total, out_total_before = record.out_total;
        int code = inflate(&record, MORL_FLUSH_NONE);
        const uint32_t taken = in_size - record.in_avail;
        const uint32_t written = out_size - record.out_avail;
        MORL_FUZZ_CHECK(record.in_avail <= in_size && record.out_avail <= out_size);
        MORL_FUZZ_CHECK(record.in_ptr == (in_size ? in_block : nullptr) + taken);
        MORL_FUZZ_CHECK(record.out_ptr == out_block + written);
        MORL_FUZZ_CHECK(record.in_total - in_total_before == taken, taken);
        MORL_FUZZ_CHECK(record.out_total - out_total_before == written, written);
        result.output.insert(result.output.end(), out_block, out_block + written);
        position += taken;
        if (small_input) std::free(in_block);
        std::free(out_block);
        result.last_code = code;
        result.check_value = record.check_value;

        switch (code) {
            case MORL_SUCCESS:
                // Success means progress; a call that moved nothing must say so.
                MORL_FUZZ_CHECK(taken > 0 || written > 0, in_size, out_size);
                continue;
            case MORL_STREAM_END:
                result.outcome = Outcome::end;
                result.consumed = position;
                return result;
            case MORL_NEEDS_DICTIONARY: {
                if (!s.dictionary || dictionary_loaded) {
                    result.outcome = Outcome::needs_dictionary;
                    return result;
                }
                const uint32_t asked = record.check_value;
                const uint32_t offered =
                    morlChecksum(1, s.dictionary->data(), s.dictionary->size());
                int load = inflateLoadDictionary(&record, s.dictionary->data(),
                                                 static_cast<uint32_t>(s.dictionary->size()));
                if (offered != asked) {
                    MORL_FUZZ_CHECK(load == MORL_DATA_ERROR, load);
                    result.outcome = Outcome::needs_dictionary;
                    return result;
                }
                MORL_FUZZ_CHECK(load == MORL_SUCCESS, load);
                dictionary_loaded = true;
                continue;
            }
            case MORL_BUFFER_ERROR:
                // No progress was possible: only when input or room was missing.
                MORL_FUZZ_CHECK(taken == 0 && written == 0, taken, written);
                if (position == total) {
                    result.outcome = Outcome::truncated;
                    return result;
                }
                // With input and room left, a live stream can always move.
                fail("no progress with input and room", in_size, out_size);
            case MORL_DATA_ERROR:
                MORL_FUZZ_CHECK(record.message != nullptr);
                if (s.resync && resyncs < 8 && position < total) {
                    ++resyncs;
                    record.in_ptr = whole_copy + position;
                    record.in_avail = total - position;
                    const uint32_t before = record.in_avail;
                    int sync = inflateSync(&record);
                    MORL_FUZZ_CHECK(record.in_avail <= before);
                    position += before - record.in_avail;
                    if (sync == MORL_SUCCESS) continue;
                    MORL_FUZZ_CHECK(sync == MORL_DATA_ERROR || sync == MORL_BUFFER_ERROR, sync);
                }
                result.outcome = Outcome::data_error;
                return result;
            default:
                result.outcome = Outcome::other;
                return result;
        }
    }
}

// Initialises a record, decodes, ends. Returns false when the parameters
// were refused (a refusal is a result, not a finding).
inline bool decode(const Bytes& stream, const DecodeSettings& s, DecodeResult& result) {
    StreamRecord record{};
    int init = inflateInitFormat(&record, s.format, s.window_bits, MORL_VERSION,
                                 static_cast<int>(sizeof record));
    if (init != MORL_SUCCESS) {
        MORL_FUZZ_CHECK(init == MORL_STREAM_ERROR, init);
        return false;
    }
    if (s.report) {
        // Only formats that may meet a gzip member take a report.
        const int asked = inflateReportMember(&record, s.report);
        const bool gzip_possible = s.format == MORL_FORMAT_GZIP || s.format == MORL_FORMAT_AUTO;
        MORL_FUZZ_CHECK(asked == (gzip_possible ? MORL_SUCCESS : MORL_STREAM_ERROR), asked);
    }
    result = decode_on(record, stream, s);
    MORL_FUZZ_CHECK(inflateEnd(&record) == MORL_SUCCESS);
    return true;
}

}  // namespace morl_fuzz
