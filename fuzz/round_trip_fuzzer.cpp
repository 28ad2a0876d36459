// round_trip_fuzzer.cpp - compress, decompress, compare: any difference is a
// finding.
//
// Input layout: [level] [strategy] [format+flags] [window bits] [2 decoder
// window codes] [schedule length n] n x [chunk, action, window] [dictionary
// length] [dictionary] [data...]. The schedule cuts the data into chunks;
// each chunk is compressed through output windows of its drawn size and
// followed by its action: nothing, a sync or full flush, or a retune to
// other parameters. Flag "stretch" repeats the data to reach past the window;
// flag "workers" compresses in chunks of 4 KiB on 1 or 2 worker threads (the
// top bit picks the count).
#include <algorithm>
#include <cstdint>

#include "decode_run.h"
#include "encode/chunked_deflate.h"

using namespace morl_fuzz;

namespace {

constexpr unsigned flag_dictionary = 16, flag_stretch = 32, flag_workers = 64;
constexpr uint32_t worker_chunk_size = 4096;  // small, so that small inputs make many chunks
constexpr size_t stretch_size = 40000;  // past the largest window, yet quick

struct Step {
    uint32_t chunk;
    uint8_t action;
    uint8_t window;
};

enum Action { sync_flush = 4, full_flush = 5, retune = 6 };

// Runs deflate with output windows of `window` until `done` holds; collects
// what it writes. Every call must make progress or report that it could not.
template <class Done>
int drive(StreamRecord& record, int flush, uint8_t window, Bytes& out, Done done) {
    for (int calls = 0; calls < 1 << 22; ++calls) {
        const uint32_t room = window_size(window, 1u << 16);
        auto* block = static_cast<unsigned char*>(std::malloc(room));
        record.out_ptr = block;
        record.out_avail = room;
        const uint32_t in_before = record.in_avail;
        int code = deflate(&record, flush);
        const uint32_t written = room - record.out_avail;
        out.insert(out.end(), block, block + written);
        std::free(block);
        const bool moved = written > 0 || record.in_avail != in_before;
        MORL_FUZZ_CHECK(code == MORL_SUCCESS || code == MORL_STREAM_END || code == MORL_BUFFER_ERROR, code);
        MORL_FUZZ_CHECK(code != MORL_BUFFER_ERROR || !moved, code);
        if (code == MORL_STREAM_END) return code;
        if (done(record)) return code;
        MORL_FUZZ_CHECK(code == MORL_SUCCESS, code, flush);
    }
    fail("encoder made no end", flush);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const int level = input.byte() % 11 - 1;
    const int strategy = input.byte() % 5;
    const uint8_t format_flags = input.byte();
    const int format = format_flags % 3;
    const int window_bits = 9 + input.byte() % 7;
    DecodeSettings decoding;
    decoding.format = format;
    decoding.window_bits = window_bits;
    decoding.in_codes = {input.byte()};
    decoding.out_codes = {input.byte()};
    decoding.output_cap = SIZE_MAX;
    std::vector<Step> schedule(input.byte() % 16);
    for (Step& step : schedule) {
        const uint8_t c = input.byte();
        step.chunk = c < 200 ? c + 1u : (c - 199u) * 1024u;
        step.action = input.byte();
        step.window = input.byte();
    }
    Bytes dictionary;
    if (format_flags & flag_dictionary) dictionary = input.bytes(input.byte() * 8u);
    Bytes plain = input.rest();
    if ((format_flags & flag_stretch) && !plain.empty()) {
        // Repeats with a small drift, so that matches reach far back.
        const size_t unit = plain.size();
        while (plain.size() < stretch_size) plain.push_back(static_cast<unsigned char>(plain[plain.size() - unit] + (plain.size() / unit & 1)));
    }
    if (schedule.empty()) schedule.push_back({static_cast<uint32_t>(plain.size() + 1), 0, 255});

    StreamRecord record{};
    int code = deflateInitFormat(&record, level, format, window_bits, strategy, MORL_VERSION,
                                 static_cast<int>(sizeof record));
    MORL_FUZZ_CHECK(code == MORL_SUCCESS, code, level);
    if (format_flags & flag_workers) {
        code = morl::encoder::set_workers(&record, 1 + (format_flags >> 7), worker_chunk_size);
        MORL_FUZZ_CHECK(code == MORL_SUCCESS, code);
    }
    const uint32_t bound = deflateBound(&record, static_cast<uint32_t>(plain.size()));
    bool plain_run = true;  // no flush, retune or dictionary: the bound holds
    if (!dictionary.empty()) {
        code = deflateSetDictionary(&record, dictionary.data(), static_cast<uint32_t>(dictionary.size()));
        if (format == MORL_FORMAT_GZIP) {
            MORL_FUZZ_CHECK(code == MORL_STREAM_ERROR, code);
            dictionary.clear();
        } else {
            MORL_FUZZ_CHECK(code == MORL_SUCCESS, code);
            MORL_FUZZ_CHECK(record.check_value == morlChecksum(1, dictionary.data(), dictionary.size()));
            plain_run = false;
        }
    }

    Bytes packed;
    size_t position = 0;
    for (size_t s = 0; position < plain.size(); ++s) {
        const Step& step = schedule[s % schedule.size()];
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(step.chunk, plain.size() - position));
        record.in_ptr = plain.data() + position;
        record.in_avail = chunk;
        const uint8_t action = step.action % 8;
        const int flush = action == sync_flush ? MORL_FLUSH_SYNC : action == full_flush ? MORL_FLUSH_FULL : MORL_FLUSH_NONE;
        // NONE is done once the input is taken; a flush once it also leaves
        // output room unused, i.e. nothing is pending any more.
        drive(record, flush, step.window, packed, [&](const StreamRecord& r) {
            return r.in_avail == 0 && (flush == MORL_FLUSH_NONE || r.out_avail > 0);
        });
        position += chunk;
        if (flush != MORL_FLUSH_NONE) plain_run = false;
        if (action == retune) {
            plain_run = false;
            const int new_level = step.window % 11 - 1, new_strategy = step.window / 11 % 5;
            for (int tries = 0;; ++tries) {
                MORL_FUZZ_CHECK(tries < 1 << 20);
                const uint32_t room = window_size(step.window, 1u << 16);
                Bytes block(room);
                record.out_ptr = block.data();
                record.out_avail = room;
                code = deflateRetune(&record, new_level, new_strategy);
                packed.insert(packed.end(), block.data(), block.data() + (room - record.out_avail));
                if (code == MORL_SUCCESS) break;
                MORL_FUZZ_CHECK(code == MORL_BUFFER_ERROR, code);
            }
        }
    }
    record.in_ptr = plain.data() + plain.size();
    record.in_avail = 0;
    code = drive(record, MORL_FLUSH_FINISH, schedule[0].window, packed, [](const StreamRecord&) { return false; });
    MORL_FUZZ_CHECK(code == MORL_STREAM_END, code);
    MORL_FUZZ_CHECK(record.in_total == plain.size() && record.out_total == packed.size());
    if (plain_run) MORL_FUZZ_CHECK(packed.size() <= bound, static_cast<long>(packed.size()), bound);
    const uint32_t crc = morlCrc32(0, plain.data(), plain.size());
    const uint32_t sum = morlChecksum(1, plain.data(), plain.size());
    if (format == MORL_FORMAT_WRAPPED) MORL_FUZZ_CHECK(record.check_value == sum);
    if (format == MORL_FORMAT_GZIP) MORL_FUZZ_CHECK(record.check_value == crc);
    MORL_FUZZ_CHECK(deflateEnd(&record) == MORL_SUCCESS);

    if (!dictionary.empty()) decoding.dictionary = &dictionary;
    DecodeResult result;
    MORL_FUZZ_CHECK(decode(packed, decoding, result));
    if (result.outcome != Outcome::end) fail("round trip did not end", static_cast<long>(result.outcome), result.last_code);
    MORL_FUZZ_CHECK(result.consumed == packed.size(), result.consumed);
    if (result.output != plain) fail("round trip changed the data", static_cast<long>(result.output.size()), static_cast<long>(plain.size()));
    if (format == MORL_FORMAT_WRAPPED) MORL_FUZZ_CHECK(result.check_value == sum);
    if (format == MORL_FORMAT_GZIP) MORL_FUZZ_CHECK(result.check_value == crc);
    return 0;
}
