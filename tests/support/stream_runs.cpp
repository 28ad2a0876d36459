/*
 * Pushes a whole buffer through the encoder or decoder in chunks, emptying a fixed output window
 * after each call. Both runners refill the input once the record has taken it all, and leave
 * through a finish lambda that ends the record. The encoder run can also change level and strategy
 * halfway.
 */
#include "support/stream_runs.h"

#include <algorithm>

#include "encode/chunked_deflate.h"

namespace morl_test {

namespace {

constexpr int call_limit = 1 << 24;  // far beyond any stream of these suites

}  // namespace

int run_encoder(const Bytes& plain, const EncodeRun& options, Bytes& out,
                  CountingAllocator* allocator) {
    out.clear();
    StreamRecord record{};
    // Attached before init, so that the record already carries the allocator when init runs.
    if (allocator) allocator->attach(record);
    int code = deflateInitFormat(&record, options.level, options.format, options.window_bits,
                                 options.strategy, MORL_VERSION, sizeof record);
    if (code != MORL_SUCCESS) return code;
    auto finish = [&](int result) {
        deflateEnd(&record);
        return result;
    };
    if (options.workers > 0) {
        code = options.chunk_size ? morl::encoder::set_workers(&record, options.workers, options.chunk_size)
                                  : deflateSetWorkers(&record, options.workers);
        if (code != MORL_SUCCESS) return finish(code);
    }
    if (options.dictionary) {
        code = deflateSetDictionary(&record, options.dictionary->data(),
                                    static_cast<uint32_t>(options.dictionary->size()));
        if (code != MORL_SUCCESS) return finish(code);
    }
    Bytes window(options.out_window);
    size_t position = 0;
    // Starts out true when no change is wanted, so the code below tests a single flag.
    bool retuned = !options.retune_midway;
    for (int calls = 0; calls < call_limit; ++calls) {
        // Waits until the first half has been taken in full. The change may need several calls: a
        // buffer error means the window filled up, so it is drained and the call repeated with
        // fresh room.
        if (!retuned && position >= plain.size() / 2 && record.in_avail == 0) {
            record.out_ptr = window.data();
            record.out_avail = options.out_window;
            code = deflateRetune(&record, options.level == 1 ? 9 : 1, MORL_STRATEGY_FILTERED);
            out.insert(out.end(), window.data(), record.out_ptr);
            if (code == MORL_SUCCESS) retuned = true;
            else if (code != MORL_BUFFER_ERROR) return finish(code);
            continue;
        }
        if (record.in_avail == 0) {
            // Until the change is made, input stops at the halfway point. With 101 bytes and
            // chunks of 64, the first chunk is cut to 50, the change follows, and the next chunk
            // is the remaining 51. The inner min keeps the subtraction from wrapping below 0.
            const size_t limit = retuned ? plain.size() : plain.size() / 2;
            const auto chunk = static_cast<uint32_t>(std::min<size_t>(options.in_chunk, limit - std::min(limit, position)));
            record.in_ptr = plain.data() + position;
            record.in_avail = chunk;
            position += chunk;
        }
        // Stays true once reached, so FINISH is repeated until the stream ends. Testing retuned
        // makes even an empty input go through the change first.
        const bool last = position == plain.size() && retuned;
        record.out_ptr = window.data();
        record.out_avail = options.out_window;
        code = deflate(&record, last ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
        out.insert(out.end(), window.data(), record.out_ptr);
        if (code == MORL_STREAM_END) return finish(MORL_SUCCESS);
        // Before the last chunk a buffer error just means that more input is needed; during FINISH
        // it is a failure.
        if (code != MORL_SUCCESS && !(code == MORL_BUFFER_ERROR && !last)) return finish(code);
    }
    // Reached when the call limit runs out without an end of stream.
    return finish(MORL_STREAM_ERROR);
}

int run_decoder(const Bytes& stream, const DecodeRun& options, Bytes& out,
                  CountingAllocator* allocator) {
    out.clear();
    StreamRecord record{};
    if (allocator) allocator->attach(record);
    int code = inflateInitFormat(&record, options.format, options.window_bits, MORL_VERSION,
                                 sizeof record);
    if (code != MORL_SUCCESS) return code;
    auto finish = [&](int result) {
        inflateEnd(&record);
        return result;
    };
    auto load_dictionary = [&] {
        return inflateLoadDictionary(&record, options.dictionary->data(),
                                     static_cast<uint32_t>(options.dictionary->size()));
    };
    if (options.dictionary && options.format == MORL_FORMAT_RAW) {
        code = load_dictionary();
        if (code != MORL_SUCCESS) return finish(code);
    }
    Bytes window(options.out_window);
    size_t position = 0;
    for (int calls = 0; calls < call_limit; ++calls) {
        // At the end of the input the chunk is 0, so a stream cut short makes inflate run dry.
        if (record.in_avail == 0) {
            const auto chunk = static_cast<uint32_t>(std::min<size_t>(options.in_chunk, stream.size() - position));
            record.in_ptr = stream.data() + position;
            record.in_avail = chunk;
            position += chunk;
        }
        record.out_ptr = window.data();
        record.out_avail = options.out_window;
        code = inflate(&record, MORL_FLUSH_NONE);
        out.insert(out.end(), window.data(), record.out_ptr);
        // Success does not depend on all input being used: bytes after the end of the stream are
        // ignored.
        if (code == MORL_STREAM_END) return finish(MORL_SUCCESS);
        if (code == MORL_NEEDS_DICTIONARY && options.dictionary) {
            code = load_dictionary();
            if (code != MORL_SUCCESS) return finish(code);
            continue;
        }
        // Tolerated while there is input still to hand over; after that it is returned as the
        // result. A request for a dictionary that was not given also ends the run below.
        if (code == MORL_BUFFER_ERROR && position < stream.size()) continue;
        if (code != MORL_SUCCESS) return finish(code);
    }
    return finish(MORL_STREAM_ERROR);
}

}  // namespace morl_test
