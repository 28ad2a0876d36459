// channel.cpp - the read-ahead and write-behind threads.
#include "channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "safe_output.h"

namespace morl_cli {
namespace {

// Buffers outlive the rings that used them: a run over many small files
// reuses the same few instead of taking fresh pages from the system, file
// after file, each faulted in and zeroed (measured: 12000 files of a line
// each took ten times as long). Never destroyed, as a detached reader may
// hand its buffers back while the program exits.
class Stock {
public:
    // First fit: a kept chunk may be larger than asked, as resize moves only its size. The old
    // bytes stay in it.
    Chunk take(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            auto fits = std::find_if(kept_.begin(), kept_.end(), [&](const Chunk& c) { return c.capacity() >= size; });
            if (fits != kept_.end()) {
                Chunk chunk = std::move(*fits);
                kept_.erase(fits);
                chunk.resize(size);
                return chunk;
            }
        }
        // Allocated after the lock is released, so other threads can use the stock meanwhile.
        return Chunk(size);
    }
    void give(Chunk chunk) {
        std::lock_guard lock(mutex_);
        // A moved-from chunk has capacity 0 and is dropped; a thirteenth buffer is freed on
        // return.
        if (chunk.capacity() > 0 && kept_.size() < most_kept) kept_.push_back(std::move(chunk));
    }

private:
    // Enough for the read-ahead and write-behind rings of one pipeline.
    static constexpr std::size_t most_kept = 12;
    std::mutex mutex_;
    std::vector<Chunk> kept_;
};

Stock& stock() {
    static Stock* const kept = new Stock;
    return *kept;
}

}  // namespace

// All buffers start on the empty side, so `count` bounds what is in flight.
ChunkRing::ChunkRing(std::size_t chunk_size, int count) {
    for (int i = 0; i < count; ++i) empty_.push_back(stock().take(chunk_size));
}

ChunkRing::~ChunkRing() {
    for (Chunk& chunk : empty_) stock().give(std::move(chunk));
    for (Chunk& chunk : full_) stock().give(std::move(chunk));
}

Chunk ChunkRing::take_empty() {
    std::unique_lock lock(mutex_);
    // Buffers still queued are handed out even after close(); the chunk of capacity 0 comes only
    // when closed with none left.
    changed_.wait(lock, [&] { return closed_ || !empty_.empty(); });
    if (empty_.empty()) return {};
    Chunk chunk = std::move(empty_.front());
    empty_.pop_front();
    return chunk;
}

void ChunkRing::give_empty(Chunk chunk) {
    {
        std::lock_guard lock(mutex_);
        empty_.push_back(std::move(chunk));
    }
    changed_.notify_all();
}

void ChunkRing::give_full(Chunk chunk) {
    {
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(chunk));
    }
    changed_.notify_all();
}

bool ChunkRing::take_full(Chunk& chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !full_.empty(); });
    // Full chunks queued before close() are still delivered, which WriteBehind::finish() relies on
    // to lose no output.
    if (full_.empty()) return false;
    chunk = std::move(full_.front());
    full_.pop_front();
    return true;
}

void ChunkRing::close() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that no waiter can test the flag, miss the change and then sleep
        // through the notification.
        closed_ = true;
    }
    changed_.notify_all();
}

bool write_all(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        ssize_t done = ::write(fd, data, length);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        length -= static_cast<std::size_t>(done);
    }
    return true;
}

// ------------------------------------------------------------- read-ahead

bool worth_threads(int in_fd) {
    struct stat info {};
    // A regular file needs more than 2 * 256 KiB: one of exactly 524288 bytes is read in place,
    // one of 524289 gets threads.
    return ::fstat(in_fd, &info) != 0 || !S_ISREG(info.st_mode) ||
           info.st_size > static_cast<off_t>(2 * ReadAhead::default_chunk);
}

ReadAhead::ReadAhead(int fd, bool threaded, std::size_t chunk_size, int depth)
    : shared_(std::make_shared<Shared>(chunk_size, threaded ? depth : 1)) {
    if (!threaded) {
        fd_ = fd;
        return;
    }
    int own = ::dup(fd);
    if (own < 0) {
        // The closed ring makes next() return an empty chunk at once, and error() then tells this
        // from a real end.
        shared_->error = errno;
        shared_->ring.close();
        return;
    }
    SignalsHeld held;  // the main thread alone handles cleanup signals
    // The thread gets only the shared state and its own descriptor, nothing of this object, so it
    // may outlive it.
    std::thread(run, shared_, own).detach();
}

ReadAhead::~ReadAhead() {
    // Read in place, the last buffer is this one's to give back.
    if (fd_ >= 0 && current_.capacity() > 0) shared_->ring.give_empty(std::move(current_));
    shared_->ring.close();
}

void ReadAhead::run(std::shared_ptr<Shared> shared, int fd) {
    run_chunks(*shared, fd);
    ::close(fd);
}

std::size_t read_up_to(int fd, unsigned char* data, std::size_t room, int& error) {
    std::size_t filled = 0;
    while (filled < room) {
        ssize_t got = ::read(fd, data + filled, room - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
        // With 256 KiB of room, reads of 64 KiB go on until it is full, while a single read of
        // 4096 bytes is returned as it is.
        if (got < 64 * 1024) break;  // a pipe: hand over what is there
    }
    return filled;
}

// Fills the chunk as far as the input allows; empty at the end or on an error.
void ReadAhead::fill(Chunk& chunk, std::atomic<int>& error, int fd) {
    int failed = 0;
    // Reads up to the capacity, since an earlier short fill may have shrunk the size. Bytes read
    // before a failure are kept in the chunk.
    chunk.resize(read_up_to(fd, chunk.data(), chunk.capacity(), failed));
    if (failed != 0) error = failed;
}

void ReadAhead::run_chunks(Shared& shared, int fd) {
    for (;;) {
        Chunk chunk = shared.ring.take_empty();
        if (chunk.capacity() == 0) return;  // closed: the pipeline stopped early
        fill(chunk, shared.error, fd);
        // Noted before the move, which sets the size to 0. The empty chunk itself travels on as
        // the end mark.
        bool last = chunk.empty();
        shared.ring.give_full(std::move(chunk));
        if (last) return;
    }
}

// The chunk returned is valid until the next call, which refills or recycles it. When threaded,
// stop at the first empty chunk: the reader has ended, and another call could wait forever.
const Chunk& ReadAhead::next() {
    if (fd_ >= 0) {
        if (current_.capacity() == 0) current_ = shared_->ring.take_empty();
        fill(current_, shared_->error, fd_);
        return current_;
    }
    if (current_.capacity() != 0) shared_->ring.give_empty(std::move(current_));
    current_ = Chunk();
    if (!shared_->ring.take_full(current_)) current_.clear();
    return current_;
}

// ------------------------------------------------------------ write-behind

WriteBehind::WriteBehind(int fd, bool threaded, std::size_t chunk_size, int depth)
    : ring_(chunk_size, threaded ? depth : 1), chunk_size_(chunk_size) {
    if (!threaded) {
        fd_ = fd;
        return;
    }
    SignalsHeld held;
    // The thread uses this object's ring and error, so it must be joined before they are
    // destroyed; the destructor sees to that.
    thread_ = std::thread([this, fd] { run(fd); });
}

WriteBehind::~WriteBehind() {
    if (!finished_) finish();
}

void WriteBehind::run(int fd) {
    Chunk chunk;
    while (ring_.take_full(chunk)) {
        // After a failure chunks are still taken and recycled unwritten, or a producer waiting in
        // take() would never wake.
        if (error_ == 0 && !write_all(fd, chunk.data(), chunk.size())) error_ = errno;
        ring_.give_empty(std::move(chunk));
    }
}

Chunk WriteBehind::take() {
    // submit() cut the size to the bytes used; this restores the full length. Unthreaded there is
    // one buffer, so each must be submitted or given back before the next take().
    Chunk chunk = ring_.take_empty();
    chunk.resize(chunk_size_);
    return chunk;
}

void WriteBehind::submit(Chunk chunk, std::size_t used) {
    chunk.resize(used);
    if (fd_ >= 0) {
        if (error_ == 0 && !write_all(fd_, chunk.data(), chunk.size())) error_ = errno;
        ring_.give_empty(std::move(chunk));
        return;
    }
    ring_.give_full(std::move(chunk));
}

bool WriteBehind::finish() {
    if (!finished_) {
        finished_ = true;
        // Closing comes before joining: the thread drains the queue and then leaves its loop.
        // Later calls only repeat the result.
        ring_.close();
        if (thread_.joinable()) thread_.join();
    }
    return error_ == 0;
}

}  // namespace morl_cli

namespace morl_cli {

// `count` must not exceed room_left(). A chunk is replaced or rewound as soon as it is full, so
// room remains on return; put() needs this to make progress. Taking the new chunk may wait for the
// writer.
void OutputChunks::produced(std::size_t count) {
    used_ += count;
    total_ += count;
    if (room_left() == 0) {
        if (writer_) {
            writer_->submit(std::move(chunk_), used_);
            chunk_ = writer_->take();
        }
        used_ = 0;
    }
}

void OutputChunks::put(const unsigned char* data, std::size_t length) {
    while (length > 0) {
        // For 300000 bytes into a fresh 262144-byte chunk, the first step fills and submits it and
        // the second copies 37856 into the next.
        std::size_t step = std::min(length, room_left());
        std::memcpy(room(), data, step);
        produced(step);
        data += step;
        length -= step;
    }
}

void OutputChunks::finish() {
    // The chunk is gone after this, so nothing more may be produced. Call it before the writer's
    // finish(), which closes the ring.
    if (used_ > 0 && writer_) writer_->submit(std::move(chunk_), used_);
    used_ = 0;
}

}  // namespace morl_cli
