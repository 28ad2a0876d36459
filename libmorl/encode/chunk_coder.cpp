// chunk_coder.cpp - a chunk slot's buffers, and the work a worker does on it.
#include "encode/chunk_coder.h"

#include "checksum/checksum.h"
#include "encode/deflate.h"

namespace morl::encoder {

namespace {

// The most a chunk of `chunk_size` bytes can take under these settings,
// its sync point included.
uint32_t output_bound(const ChunkSlot& slot, int level, int strategy, uint32_t chunk_size) {
    const Encoder* coder = static_cast<const Encoder*>(slot.coder.state);
    return static_cast<uint32_t>(bound(chunk_size, coder->window_bits, level, strategy, MORL_FORMAT_RAW, false) +
                                 kChunkBoundExtra);
}

uint32_t data_checksum(int format, const unsigned char* data, uint32_t length) {
    if (format == MORL_FORMAT_WRAPPED) return stream_checksum(1, data, length);
    if (format == MORL_FORMAT_GZIP) return crc32(0, data, length);
    return 0;
}

// Runs on a worker: compresses the chunk into the slot's output, leaving
// the coder fresh for the next chunk. The output room holds the chunk's
// bound, so one deflate call takes everything.
void compress_chunk(PoolTask* task) {
    ChunkSlot& slot = *static_cast<ChunkSlot*>(task);
    StreamRecord& coder = slot.coder;
    const unsigned char* data = slot.input + slot.history;
    slot.check = data_checksum(slot.format, data, slot.length);
    int rc = slot.history ? deflateSetDictionary(&coder, slot.input, slot.history) : MORL_SUCCESS;
    if (rc == MORL_SUCCESS) {
        coder.in_ptr = data;
        coder.in_avail = slot.length;
        coder.out_ptr = slot.output;
        coder.out_avail = slot.output_room;
        rc = deflate(&coder, slot.final ? MORL_FLUSH_FINISH : MORL_FLUSH_SYNC);
        const bool complete = slot.final ? rc == MORL_STREAM_END
                                         : rc == MORL_SUCCESS && coder.in_avail == 0 && coder.out_avail > 0;
        rc = complete ? MORL_SUCCESS : MORL_STREAM_ERROR;
    }
    slot.output_length = static_cast<uint32_t>(coder.out_ptr - slot.output);
    slot.data_kind = coder.data_kind;
    slot.result = rc;
    deflateReset(&coder);
}

// The slot's coder: raw Deflate at these settings, through the stream's
// allocator.
int open_coder(ChunkSlot& slot, const Allocator& allocator, int level, int strategy) {
    slot.coder = StreamRecord{};
    slot.coder.alloc_fn = allocator.alloc_fn;
    slot.coder.free_fn = allocator.free_fn;
    slot.coder.alloc_ctx = allocator.ctx;
    const int rc = deflateInitFormat(&slot.coder, level, MORL_FORMAT_RAW, static_cast<int>(slot.window_bits),
                                     strategy, MORL_VERSION, int{sizeof(StreamRecord)});
    if (rc != MORL_SUCCESS) return rc;
    slot.level = level;
    slot.strategy = strategy;
    return MORL_SUCCESS;
}

}  // namespace

int open_slot(ChunkSlot& slot, const Allocator& allocator, int format, unsigned window_bits, int level,
              int strategy, uint32_t chunk_size) {
    slot.run = &compress_chunk;
    slot.format = format;
    slot.window_bits = window_bits;
    if (const int rc = open_coder(slot, allocator, level, strategy); rc != MORL_SUCCESS) return rc;
    slot.input = static_cast<unsigned char*>(allocator.allocate(kChunkHistory + chunk_size));
    if (!slot.input) return MORL_MEMORY_ERROR;
    return prepare_slot(slot, allocator, level, strategy, chunk_size);
}

void close_slot(ChunkSlot& slot, const Allocator& allocator) {
    if (slot.coder.state) deflateEnd(&slot.coder);
    allocator.release(slot.input);
    allocator.release(slot.output);
    slot.input = slot.output = nullptr;
    slot.output_room = 0;
}

int prepare_slot(ChunkSlot& slot, const Allocator& allocator, int level, int strategy, uint32_t chunk_size) {
    if (level != slot.level || strategy != slot.strategy) {
        // Opened afresh, not retuned: a retuned coder keeps tables of the
        // levels it ran at before (the cost parser's 3-byte table, for one),
        // and which chunks a slot coded before depends on the worker count.
        deflateEnd(&slot.coder);
        if (const int rc = open_coder(slot, allocator, level, strategy); rc != MORL_SUCCESS) return rc;
    }
    const uint32_t room = output_bound(slot, level, strategy, chunk_size);
    if (room > slot.output_room) {
        unsigned char* output = static_cast<unsigned char*>(allocator.allocate(room));
        if (!output) return MORL_MEMORY_ERROR;
        allocator.release(slot.output);
        slot.output = output;
        slot.output_room = room;
    }
    slot.history = slot.length = 0;
    slot.final = false;
    slot.output_length = slot.handed = 0;
    slot.result = MORL_SUCCESS;
    return MORL_SUCCESS;
}

}  // namespace morl::encoder
