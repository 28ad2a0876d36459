// chunk_coder.h - one chunk of a chunked stream: its buffers and the raw
// Deflate encoder that compresses it on a worker thread.
//
// A chunk is compressed on its own, with the bytes before it as a preset
// dictionary, and ends on a byte boundary (a sync point), so chunks made on
// any thread in any order join into one Deflate stream. Its bytes depend on
// its history, its data and its settings only: which thread compressed it,
// and when, cannot show in the output.
#pragma once

#include <cstdint>

#include "common/stream_state.h"
#include "common/worker_pool.h"
#include "morl.h"

namespace morl::encoder {

// Bytes of history a chunk starts from: the whole Deflate window.
constexpr uint32_t kChunkHistory = 32 * 1024;

// What the worker fills in is read by the stream's thread only after the
// pool reports the task done (the pool's lock orders the two).
struct ChunkSlot : PoolTask {
    StreamRecord coder{};           // raw Deflate encoder, fresh between chunks
    int level = 0, strategy = 0;    // the coder's settings
    unsigned window_bits = 15;

    unsigned char* input = nullptr;  // history, then data: kChunkHistory + chunk size bytes
    uint32_t history = 0;            // bytes of history at input[0]
    uint32_t length = 0;             // bytes of data after it
    bool final = false;              // the stream's last chunk: ends in the final block

    unsigned char* output = nullptr;
    uint32_t output_room = 0;
    uint32_t output_length = 0;      // written by the worker
    uint32_t handed = 0;             // of which handed out to the caller

    int format = MORL_FORMAT_RAW;    // of the whole stream: which checksum to take
    uint32_t check = 0;              // checksum of the data alone, started afresh
    int data_kind = MORL_DATA_UNKNOWN;
    int result = MORL_SUCCESS;
};

// Opens the slot's coder and input buffer for chunks of `chunk_size` bytes.
// MORL_SUCCESS or MORL_MEMORY_ERROR; a failed slot is still safe to close.
int open_slot(ChunkSlot& slot, const Allocator& allocator, int format, unsigned window_bits, int level,
              int strategy, uint32_t chunk_size);
void close_slot(ChunkSlot& slot, const Allocator& allocator);

// Prepares an idle slot for a chunk under these settings: the coder opened
// afresh and the output room grown to the chunk's bound when they changed.
int prepare_slot(ChunkSlot& slot, const Allocator& allocator, int level, int strategy, uint32_t chunk_size);

// What a chunk may take beyond its share of the whole stream's bound: its
// own block ends and its sync point. Also the slack of each output room.
constexpr uint32_t kChunkBoundExtra = 40;

}  // namespace morl::encoder
