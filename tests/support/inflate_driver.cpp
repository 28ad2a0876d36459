/*
 * Runs one decode from init to end, with the room for each call chosen by a window function, and
 * collects the last code, the output and the unread input. The window functions just propose
 * sizes; decode_stream cuts them to what is left, so they need not know the stream. It also checks
 * the record's running totals against its own count.
 */
#include "support/inflate_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace morl_test {

std::function<std::pair<std::size_t, std::size_t>()> whole_windows() {
    return [] { return std::pair<std::size_t, std::size_t>{SIZE_MAX, SIZE_MAX}; };
}

std::function<std::pair<std::size_t, std::size_t>()> one_byte_windows() {
    return [] { return std::pair<std::size_t, std::size_t>{1, 1}; };
}

std::function<std::pair<std::size_t, std::size_t>()> random_windows(uint32_t seed) {
    // Copies of a std::function copy the lambda, so the generator is shared to let them all
    // continue one sequence instead of each restarting it.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng] {
        auto pick = [&]() -> std::size_t {
            // Each size class is picked about a quarter of the time, and no size is ever 0.
            switch ((*rng)() % 4) {
                case 0: return 1;
                case 1: return 1 + (*rng)() % 64;
                case 2: return 1 + (*rng)() % 4096;
                default: return 1 + (*rng)() % (1 << 20);
            }
        };
        // Braces fix the order of the two calls, input first, so a seed gives the same windows
        // everywhere.
        return std::pair<std::size_t, std::size_t>{pick(), pick()};
    };
}

DecodeResult decode_stream(const Bytes& input, const DecodeOptions& options) {
    DecodeResult result;
    StreamRecord record{};
    int rc = options.format == MORL_FORMAT_WRAPPED && options.window_bits == 15
                 ? inflateInit(&record, MORL_VERSION, sizeof record)
                 : inflateInitFormat(&record, options.format, options.window_bits, MORL_VERSION, sizeof record);
    if (rc != MORL_SUCCESS) {
        result.code = rc;
        return result;
    }
    // A raw stream has no header that could ask for the dictionary, so it is loaded before any
    // input.
    if (options.dictionary && options.format == MORL_FORMAT_RAW) {
        rc = inflateLoadDictionary(&record, options.dictionary->data(),
                                   static_cast<uint32_t>(options.dictionary->size()));
        if (rc != MORL_SUCCESS) {
            result.code = rc;
            inflateEnd(&record);
            return result;
        }
    }
    result.output.resize(options.output_room);
    const unsigned char* in = input.data();
    const unsigned char* const in_end = input.data() + input.size();
    std::size_t produced = 0;
    // Bounds the loop if the decoder stops making progress, yet leaves ample calls for one-byte
    // windows: 10 input bytes and room for 20 give 4 * 30 + 100 = 220.
    const std::size_t limit = 4 * (input.size() + options.output_room) + 100;
    for (std::size_t calls = 0; calls < limit; ++calls) {
        // options.windows must be set, as calling an empty std::function throws.
        auto [in_room, out_room] = options.windows();
        record.in_ptr = in;
        record.in_avail = static_cast<uint32_t>(std::min<std::size_t>(in_room, in_end - in));
        record.out_ptr = result.output.data() + produced;
        record.out_avail = static_cast<uint32_t>(std::min(out_room, options.output_room - produced));
        rc = inflate(&record, MORL_FLUSH_NONE);
        in = record.in_ptr;
        produced = static_cast<std::size_t>(record.out_ptr - result.output.data());
        // Once loaded, the next call resumes at the input not yet taken. With no dictionary to
        // load, the drive simply calls again.
        if (rc == MORL_NEEDS_DICTIONARY && options.dictionary) {
            rc = inflateLoadDictionary(&record, options.dictionary->data(),
                                       static_cast<uint32_t>(options.dictionary->size()));
            if (rc != MORL_SUCCESS) break;
            continue;
        }
        if (rc == MORL_SUCCESS || rc == MORL_NEEDS_DICTIONARY) continue;
        // Anything else ends the drive; MORL_BUFFER_ERROR means the input or
        // the room ran out (or, with both offered, that the decoder is stuck).
        break;
    }
    result.code = rc;
    if (record.message) result.message = record.message;
    result.output.resize(produced);
    result.in_left = static_cast<std::size_t>(in_end - in);
    EXPECT_EQ(record.out_total, produced);
    EXPECT_EQ(record.in_total, input.size() - result.in_left);
    inflateEnd(&record);
    return result;
}

}  // namespace morl_test
