// deflate_driver.h - drives the streaming encoder the way callers do: whole
// buffers in one call, or random window sizes with random flushes and
// parameter changes, from a seed.
#pragma once

#include <cstdint>
#include <string>

#include "morl.h"
#include "support/test_data.h"

namespace morl_test {

struct EncodeSettings {
    int level = MORL_LEVEL_DEFAULT;
    int strategy = MORL_STRATEGY_DEFAULT;
    int format = MORL_FORMAT_WRAPPED;
    int window_bits = 15;
    Bytes dictionary;
    int workers = 0;          // > 0: chunked on this many threads (deflateSetWorkers)
    uint32_t chunk_size = 0;  // with workers: chunks of this size instead of the library's
};

// How the stream is fed. With seed 0 all input goes in one FINISH call with
// ample room; otherwise each call gets 1..max_window bytes of input and of
// output room, and random SYNC/FULL flushes and (when `retune`) random
// level/strategy changes are made between calls.
struct Schedule {
    uint32_t seed = 0;
    uint32_t max_window = 4096;
    bool flushes = false;
    bool retune = false;
};

struct EncodeResult {
    bool ok = false;
    std::string error;
    Bytes out;
};

EncodeResult encode(const Bytes& data, const EncodeSettings& settings, const Schedule& schedule = {});

}  // namespace morl_test
