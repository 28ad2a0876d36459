// channel.h - read-ahead and write-behind threads around a pipeline, so that
// reading the input, coding, and writing the output overlap. Each side owns
// a fixed number of buffers that go round (memory stays bounded whatever the
// file size); chunks keep their order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace morl_cli {

// A buffer of fixed capacity whose size moves within it. Its bytes are
// not zeroed: every user writes them before reading.
class Chunk {
public:
    Chunk() = default;
    explicit Chunk(std::size_t capacity)
        : data_(new unsigned char[capacity]), capacity_(capacity), size_(capacity) {}
    // A chunk moved from is empty, of capacity 0.
    Chunk(Chunk&& other) noexcept { *this = std::move(other); }
    Chunk& operator=(Chunk&& other) noexcept {
        data_ = std::move(other.data_);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    // Within the capacity: a larger size is taken as the capacity.
    void resize(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t capacity_ = 0, size_ = 0;
};

// Buffers handed between two threads: `full` ones travel forward, `empty`
// ones come back for reuse.
class ChunkRing {
public:
    ChunkRing(std::size_t chunk_size, int count);
    ~ChunkRing();  // the buffers go back to the stock
    ChunkRing(const ChunkRing&) = delete;
    ChunkRing& operator=(const ChunkRing&) = delete;
    Chunk take_empty();  // blocks; an empty Chunk once closed
    void give_empty(Chunk chunk);
    void give_full(Chunk chunk);
    bool take_full(Chunk& chunk);  // blocks; false once closed and drained
    void close();                  // wakes everyone; no more full chunks

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> empty_, full_;
    bool closed_ = false;
};

// Whether a pipeline runs its reads and writes on threads of their own: not
// for a small file, where starting and waking the threads would cost more
// than they save (about a millisecond a file on a busy machine).
bool worth_threads(int in_fd);

// Reads a descriptor ahead on its own thread (or in place when `threaded`
// is false), a chunk at a time.
class ReadAhead {
public:
    explicit ReadAhead(int fd, bool threaded = true, std::size_t chunk_size = 256 * 1024, int depth = 4);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk of input (the one before goes back to the reader); an
    // empty chunk at the end of the input or after a read error.
    const Chunk& next();
    // errno of a failed read, or 0.
    int error() const { return shared_->error; }

    static constexpr std::size_t default_chunk = 256 * 1024;

private:
    // The reader thread holds its own descriptor (a duplicate) and its own
    // reference to this, so that stopping early never waits on a slow pipe:
    // the thread is let go and ends at its next chunk.
    struct Shared {
        Shared(std::size_t chunk_size, int depth) : ring(chunk_size, depth) {}
        ChunkRing ring;
        std::atomic<int> error{0};
    };
    static void run(std::shared_ptr<Shared> shared, int fd);
    static void run_chunks(Shared& shared, int fd);
    static void fill(Chunk& chunk, std::atomic<int>& error, int fd);
    std::shared_ptr<Shared> shared_;
    Chunk current_;
    int fd_ = -1;  // read in place, when not threaded
};

// Writes chunks to a descriptor on its own thread (or in place when
// `threaded` is false), in the order given.
class WriteBehind {
public:
    explicit WriteBehind(int fd, bool threaded = true, std::size_t chunk_size = 256 * 1024, int depth = 4);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A buffer to fill, chunk_size bytes long.
    Chunk take();
    // Gives back a buffer from take() that was not filled.
    void give_back(Chunk chunk) { ring_.give_empty(std::move(chunk)); }
    // Queues the first `used` bytes of `chunk` for writing.
    void submit(Chunk chunk, std::size_t used);
    // Waits until everything queued is written; false when a write failed.
    bool finish();
    // True once a write has failed (what is queued after that is dropped).
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    void run(int fd);
    ChunkRing ring_;
    std::size_t chunk_size_;
    std::atomic<int> error_{0};
    std::thread thread_;
    int fd_ = -1;  // written in place, when not threaded
    bool finished_ = false;
};

// Reads into data[0, room) as far as the input allows, so that a pipe's
// small reads do not turn into as many small chunks: until it is full, the
// input ends, a read fails (errno in `error`) or a read brings less than
// 64 KiB (what a pipe has at hand). Returns the bytes read.
std::size_t read_up_to(int fd, unsigned char* data, std::size_t room, int& error);

// Writes all of `data` to `fd`, retrying short writes and EINTR; errno is
// left set on failure.
bool write_all(int fd, const unsigned char* data, std::size_t length);

}  // namespace morl_cli

namespace morl_cli {

// The chunk being filled for a WriteBehind: a coder writes into room() and
// says how much it produced; full chunks go to the writer.
class OutputChunks {
public:
    // With no writer (testing, listing) the one chunk is scratch, reused.
    explicit OutputChunks(WriteBehind* writer)
        : writer_(writer), chunk_(writer ? writer->take() : Chunk(256 * 1024)) {}
    ~OutputChunks() {
        if (writer_ && chunk_.capacity() > 0) writer_->give_back(std::move(chunk_));
    }
    OutputChunks(const OutputChunks&) = delete;
    OutputChunks& operator=(const OutputChunks&) = delete;
    unsigned char* room() { return chunk_.data() + used_; }
    std::size_t room_left() const { return chunk_.size() - used_; }
    void produced(std::size_t count);
    void put(const unsigned char* data, std::size_t length);
    // Hands over the partly filled chunk (at the end).
    void finish();
    uint64_t total() const { return total_; }

private:
    WriteBehind* writer_;
    Chunk chunk_;
    std::size_t used_ = 0;
    uint64_t total_ = 0;
};

}  // namespace morl_cli
