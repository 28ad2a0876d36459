// stream_runs.h - whole streams through the record interface in one call
// each, for suites that care about what happens around a stream (allocation,
// threads, memory bounds) rather than about single calls: the data is fed
// in chunks, output drained through a window of fixed size, and the record
// is always ended, whatever the outcome.
#pragma once

#include <cstdint>

#include "morl.h"
#include "support/counting_allocator.h"
#include "support/test_data.h"

namespace morl_test {

struct EncodeRun {
    int format = MORL_FORMAT_WRAPPED;
    int level = 6;
    int window_bits = 15;
    int strategy = MORL_STRATEGY_DEFAULT;
    const Bytes* dictionary = nullptr;
    uint32_t in_chunk = 1u << 16;    // input handed over per call
    uint32_t out_window = 1u << 14;  // output room per call
    bool retune_midway = false;      // switch level and strategy halfway
    int workers = 0;                 // > 0: chunked (deflateSetWorkers)
    uint32_t chunk_size = 0;         // with workers: chunks of this size instead of the library's
};

struct DecodeRun {
    int format = MORL_FORMAT_WRAPPED;
    int window_bits = 15;
    const Bytes* dictionary = nullptr;  // loaded when asked for (raw: first)
    uint32_t in_chunk = 1u << 16;
    uint32_t out_window = 1u << 14;
};

// Compresses `plain` into `out`. MORL_SUCCESS once the whole stream is
// written, else the first failing result. With `allocator`, the record
// allocates through it.
int run_encoder(const Bytes& plain, const EncodeRun& options, Bytes& out,
                  CountingAllocator* allocator = nullptr);

// Decompresses `stream` into `out`: MORL_SUCCESS when the stream ended, else
// the first failing result (MORL_BUFFER_ERROR for a stream cut short).
int run_decoder(const Bytes& stream, const DecodeRun& options, Bytes& out,
                  CountingAllocator* allocator = nullptr);

}  // namespace morl_test
