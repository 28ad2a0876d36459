// chunked_deflate.h - compression on all cores: the streaming encoder's
// chunked mode (deflateSetWorkers), which deflate.cpp dispatches to.
//
// The input is cut into chunks of a fixed size, and at every SYNC, FULL and
// FINISH flush. Each chunk goes to a worker thread, which compresses it as a
// raw Deflate piece with the 32 KiB before it as its history and ends it on a
// byte boundary; the stream's thread writes the one header, hands the pieces
// out in order, joins their checksums and writes the one trailer. Where a
// chunk starts depends on the data and the flushes only, never on the number
// of workers or on the caller's windows, so the output is the same for every
// worker count. The stream's thread blocks only when every chunk buffer is
// in use, or when a flush asks for all output.
#pragma once

#include <cstdint>

#include "morl.h"

namespace morl::encoder {

struct Encoder;
struct ChunkedEngine;

// Size of a chunk: large enough that its block ends, its sync point and
// the history it hashes again cost little (0.01% in size on the benchmark
// corpus at level 6, a percent or two in time), small enough that a few
// MiB of input keep several workers busy. 256 KiB measured no better.
constexpr uint32_t kChunkSize = 512 * 1024;
// Worker counts above this are taken as this.
constexpr unsigned kMaxWorkers = 64;

// Switches a fresh stream to chunks of `chunk_size` (> 0) bytes on `workers`
// threads (0: back to the single stream). MORL_SUCCESS, MORL_STREAM_ERROR
// (not fresh, bad count) or MORL_MEMORY_ERROR (the stream stays as it was).
// deflateSetWorkers uses kChunkSize; tests use smaller chunks.
int set_workers(StreamRecord* record, int workers, uint32_t chunk_size);

// The engine's parts of deflate, deflateReset, deflateRetune, deflateEnd and
// deflateBound.
int chunked_run(Encoder& e, StreamRecord& r, int flush);
void chunked_reset(ChunkedEngine& c);
void chunked_retune(ChunkedEngine& c, int level, int strategy);
void chunked_destroy(ChunkedEngine* c);
uint64_t chunked_bound_extra(const ChunkedEngine& c, uint64_t source_len);

}  // namespace morl::encoder
