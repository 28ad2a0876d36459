// chunked_deflate.cpp - the chunked mode's stream side: taking input into
// chunk slots, handing slots to the workers, handing their output out in
// order, and the header, checksum and trailer of the whole stream.
//
// Slots are used round robin: those with sequence numbers [released, opened)
// are in use, the last of them taking input while `filling`. A slot is free
// again once all of its output has been handed out.
#include "encode/chunked_deflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "checksum/checksum.h"
#include "common/stream_state.h"
#include "common/worker_pool.h"
#include "encode/chunk_coder.h"
#include "encode/deflate.h"

namespace morl::encoder {

// Chunk slots: two a worker, and two more (one taking input while every
// worker is busy, one whose output waits for the caller's room). Chunks
// leave in order, so a slow chunk holds back the slots of those after it;
// spares keep the other workers busy meanwhile. Simulated on the corpus's
// level-6 chunk times, 12 workers keep 96% busy with 2W + 2 slots and 91%
// with W + 2; each slot holds about 1.4 MiB.
constexpr unsigned kSlotsPerWorker = 2;
constexpr unsigned kSpareSlots = 2;

struct ChunkedEngine {
    Allocator allocator;
    WorkerPool* pool = nullptr;
    ChunkSlot* slots = nullptr;
    unsigned slot_count = 0;
    uint32_t chunk_size = 0;
    int level = 0, strategy = 0;  // for chunks opened from now on

    uint64_t opened = 0, released = 0;
    bool filling = false;
    bool final_submitted = false;

    unsigned char* recent = nullptr;  // the history of the next chunk opened
    uint32_t recent_length = 0;

    ChunkSlot& slot(uint64_t sequence) { return slots[sequence % slot_count]; }
    unsigned in_use() const { return static_cast<unsigned>(opened - released); }
};

namespace {

void release_engine(ChunkedEngine* c) {
    const Allocator allocator = c->allocator;
    WorkerPool::destroy(c->pool);
    if (c->slots) {
        for (unsigned i = 0; i < c->slot_count; ++i) {
            close_slot(c->slots[i], allocator);
            c->slots[i].~ChunkSlot();
        }
        allocator.release(c->slots);
    }
    allocator.release(c->recent);
    c->~ChunkedEngine();
    allocator.release(c);
}

ChunkedEngine* create_engine(const Encoder& e, unsigned workers, uint32_t chunk_size, int& rc) {
    rc = MORL_MEMORY_ERROR;
    ChunkedEngine* c = e.allocator.create<ChunkedEngine>();
    if (!c) return nullptr;
    c->allocator = e.allocator;
    c->chunk_size = chunk_size;
    c->level = e.level;
    c->strategy = e.strategy;
    c->recent = static_cast<unsigned char*>(c->allocator.allocate(kChunkHistory));
    c->pool = c->recent ? WorkerPool::create(c->allocator, workers) : nullptr;
    if (!c->pool) {
        release_engine(c);
        return nullptr;
    }
    // Slots for the threads that did start; with none, each chunk is
    // compressed as it fills, on this thread.
    const unsigned count = kSlotsPerWorker * c->pool->threads() + kSpareSlots;
    c->slots = static_cast<ChunkSlot*>(c->allocator.allocate(count * sizeof(ChunkSlot)));
    if (!c->slots) {
        release_engine(c);
        return nullptr;
    }
    for (unsigned i = 0; i < count; ++i) new (&c->slots[i]) ChunkSlot();
    c->slot_count = count;
    for (unsigned i = 0; i < count; ++i) {
        rc = open_slot(c->slots[i], c->allocator, e.format, e.window_bits, c->level, c->strategy, chunk_size);
        if (rc != MORL_SUCCESS) {
            release_engine(c);
            return nullptr;
        }
    }
    rc = MORL_SUCCESS;
    return c;
}

// The history of the first chunk: the preset dictionary, which the single
// stream's window holds at its start.
void start(Encoder& e, ChunkedEngine& c) {
    const MatchWindow& w = e.window;
    c.recent_length = std::min(w.pos, kChunkHistory);
    std::memcpy(c.recent, w.data + w.pos - c.recent_length, c.recent_length);
    frame_header(e);
}

// Opens the next slot for input; the caller has made sure one is free.
int open_chunk(ChunkedEngine& c) {
    ChunkSlot& s = c.slot(c.opened);
    const int rc = prepare_slot(s, c.allocator, c.level, c.strategy, c.chunk_size);
    if (rc != MORL_SUCCESS) return rc;
    std::memcpy(s.input, c.recent, c.recent_length);
    s.history = c.recent_length;
    ++c.opened;
    c.filling = true;
    return MORL_SUCCESS;
}

// Hands the filling chunk to the workers. Its last 32 KiB, history
// included when the chunk is shorter, are the next chunk's history.
void submit_chunk(ChunkedEngine& c, bool final) {
    ChunkSlot& s = c.slot(c.opened - 1);
    s.final = final;
    const uint32_t end = s.history + s.length;
    c.recent_length = std::min(end, kChunkHistory);
    std::memcpy(c.recent, s.input + end - c.recent_length, c.recent_length);
    c.filling = false;
    if (final) c.final_submitted = true;
    c.pool->submit(&s);
}

// Copies input into filling chunks while slots are free; a full chunk goes
// to the workers at once.
int take_input(Encoder& e, ChunkedEngine& c, StreamRecord& r) {
    while (r.in_avail > 0) {
        if (!c.filling) {
            if (c.in_use() == c.slot_count) return MORL_SUCCESS;
            if (const int rc = open_chunk(c); rc != MORL_SUCCESS) return rc;
        }
        ChunkSlot& s = c.slot(c.opened - 1);
        const uint32_t n = std::min(r.in_avail, c.chunk_size - s.length);
        std::memcpy(s.input + s.history + s.length, r.in_ptr, n);
        s.length += n;
        r.in_ptr += n;
        r.in_avail -= n;
        r.in_total += n;
        e.totals.in += n;
        e.taken += n;
        if (s.length == c.chunk_size) submit_chunk(c, false);
    }
    return MORL_SUCCESS;
}

// The stream's checksum so far joined with that of the chunk's data.
void join_checksum(Encoder& e, const ChunkSlot& s) {
    if (e.format == MORL_FORMAT_WRAPPED) e.checksum = stream_checksum_join(e.checksum, s.check, s.length);
    else if (e.format == MORL_FORMAT_GZIP) e.checksum = crc32_join(e.checksum, s.check, s.length);
}

// Hands out pending bytes, then the output of finished chunks in order, as
// far as the caller's room goes, without waiting.
int hand_out(Encoder& e, ChunkedEngine& c, StreamRecord& r) {
    hand_out_pending(e, r);
    if (pending_bytes(e) > 0) return MORL_SUCCESS;
    while (c.released < c.opened && !(c.filling && c.released + 1 == c.opened)) {
        ChunkSlot& s = c.slot(c.released);
        if (!c.pool->finished(&s)) break;
        if (s.result != MORL_SUCCESS) return s.result;
        const uint32_t n = std::min(r.out_avail, s.output_length - s.handed);
        if (n) std::memcpy(r.out_ptr, s.output + s.handed, n);  // out_ptr may be null without room
        s.handed += n;
        r.out_ptr += n;
        r.out_avail -= n;
        r.out_total += n;
        e.totals.out += n;
        if (s.handed < s.output_length) break;
        join_checksum(e, s);
        if (!e.kind_guessed && s.data_kind != MORL_DATA_UNKNOWN) {
            e.kind_guessed = true;
            r.data_kind = s.data_kind;
        }
        ++c.released;
    }
    return MORL_SUCCESS;
}

// Whether a submitted chunk waits that the caller could receive now.
bool waiting_output(const ChunkedEngine& c, const StreamRecord& r) {
    return r.out_avail > 0 && c.released < c.opened && !(c.filling && c.released + 1 == c.opened);
}

}  // namespace

int chunked_run(Encoder& e, StreamRecord& r, int flush) {
    ChunkedEngine& c = *e.chunked;
    if (c.final_submitted && flush != MORL_FLUSH_FINISH)
        return refuse(&r, "only MORL_FLUSH_FINISH may follow a finish");
    if (e.phase == Phase::fresh) start(e, c);
    for (;;) {
        if (e.phase == Phase::finished) {
            hand_out_pending(e, r);
            return MORL_SUCCESS;
        }
        if (!c.final_submitted)
            if (const int rc = take_input(e, c, r); rc != MORL_SUCCESS) return rc;
        if (const int rc = hand_out(e, c, r); rc != MORL_SUCCESS) return rc;
        if (pending_bytes(e) > 0) return MORL_SUCCESS;
        // Input left, or a final chunk to open, with every slot in use:
        // wait for the oldest, whose output frees it.
        const bool needs_slot = !c.final_submitted && !c.filling && c.in_use() == c.slot_count &&
                                (r.in_avail > 0 || flush == MORL_FLUSH_FINISH);
        if (needs_slot) {
            if (!waiting_output(c, r)) return MORL_SUCCESS;
            c.pool->wait(&c.slot(c.released));
            continue;
        }
        if (r.in_avail > 0 && !c.final_submitted) continue;  // slots were freed
        if (flush == MORL_FLUSH_NONE) return MORL_SUCCESS;
        if (flush == MORL_FLUSH_FINISH && !c.final_submitted) {
            if (!c.filling)
                if (const int rc = open_chunk(c); rc != MORL_SUCCESS) return rc;
            submit_chunk(c, true);
        } else if (flush != MORL_FLUSH_FINISH) {
            // SYNC and FULL end the chunk; FULL also leaves the next without
            // history, so that decoding can start there.
            if (c.filling) submit_chunk(c, false);
            if (flush == MORL_FLUSH_FULL) c.recent_length = 0;
        }
        // A flush returns once all output is out.
        if (c.in_use() == 0) {
            if (flush != MORL_FLUSH_FINISH) return MORL_SUCCESS;
            frame_trailer(e);
            e.phase = Phase::finished;
            continue;
        }
        if (r.out_avail == 0) return MORL_SUCCESS;
        c.pool->wait(&c.slot(c.released));
    }
}

void chunked_reset(ChunkedEngine& c) {
    c.pool->cancel_all();
    c.opened = c.released = 0;
    c.filling = c.final_submitted = false;
    c.recent_length = 0;
}

void chunked_retune(ChunkedEngine& c, int level, int strategy) {
    c.level = level;
    c.strategy = strategy;
}

void chunked_destroy(ChunkedEngine* c) {
    if (c) release_engine(c);
}

uint64_t chunked_bound_extra(const ChunkedEngine& c, uint64_t source_len) {
    return (source_len / c.chunk_size + 1) * kChunkBoundExtra;
}

int set_workers(StreamRecord* record, int workers, uint32_t chunk_size) {
    Encoder* e = static_cast<Encoder*>(owned_state(record, StreamKind::compressing));
    if (!e) return refuse(record, "record is not an open compressing stream");
    if (workers < 0) return refuse(record, "negative worker count");
    if (e->phase != Phase::fresh) return refuse(record, "workers are set before the first deflate call");
    ChunkedEngine* engine = nullptr;
    if (workers > 0) {
        int rc = MORL_SUCCESS;
        engine = create_engine(*e, std::min(static_cast<unsigned>(workers), kMaxWorkers), chunk_size, rc);
        if (!engine) return rc;
    }
    chunked_destroy(e->chunked);
    e->chunked = engine;
    return MORL_SUCCESS;
}

}  // namespace morl::encoder

extern "C" {

MORL_API int deflateSetWorkers(StreamRecord* record, int workers) {
    return morl::encoder::set_workers(record, workers, morl::encoder::kChunkSize);
}

}  // extern "C"
