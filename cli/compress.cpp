// compress.cpp - one member, header, data and trailer written by the
// library's chunked encoder.
#include "compress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "channel.h"
#include "safe_output.h"

namespace morl_cli {
namespace {

// The library's chunk (512 KiB, as deflateSetWorkers documents): a file
// of n chunks keeps at most n workers busy. Fewer workers give the same
// bytes, and spare a small file the threads and the 1.4 MiB a chunk buffer.
constexpr off_t chunk_size = 512 * 1024;

// The workers a file can use: all for a pipe, whose size is not known.
int useful_workers(int in_fd, int threads) {
    struct stat info {};
    if (::fstat(in_fd, &info) != 0 || !S_ISREG(info.st_mode)) return threads;
    const off_t chunks = info.st_size / chunk_size + 1;
    return static_cast<int>(std::min<off_t>(threads, chunks));
}

// gzip writes Unix as the system on every Unix.
constexpr int os_unix = 3;

}  // namespace

Compressor::~Compressor() {
    if (open_) deflateEnd(&record_);
}

bool Compressor::prepare(int in_fd, const MemberHeader& header) {
    if (!open_) {
        std::memset(&record_, 0, sizeof record_);
        if (deflateInitFormat(&record_, level_, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION,
                              static_cast<int>(sizeof record_)) != MORL_SUCCESS)
            return false;
        open_ = true;
    } else if (deflateReset(&record_) != MORL_SUCCESS) {
        return false;
    }
    // The count only grows over a run: the workers started for a large
    // file serve the small ones after it.
    const int wanted = useful_workers(in_fd, threads_);
    if (wanted > workers_) {
        SignalsHeld held;  // the workers leave the cleanup signals to the main thread
        if (deflateSetWorkers(&record_, wanted) != MORL_SUCCESS) return false;
        workers_ = wanted;
    }
    MorlMemberFields fields{};
    fields.mtime = header.mtime;
    fields.os = os_unix;
    fields.name = header.has_name ? header.name.c_str() : nullptr;
    return deflateSetMemberFields(&record_, &fields) == MORL_SUCCESS;
}

CodingResult Compressor::run(int in_fd, int out_fd, const MemberHeader& header, Progress& progress) {
    CodingResult result;
    if (!prepare(in_fd, header)) {
        result.outcome = Outcome::no_memory;
        return result;
    }
    const bool threaded = worth_threads(in_fd);
    ReadAhead reader(in_fd, threaded);
    WriteBehind writer(out_fd, threaded);
    OutputChunks out(&writer);

    bool at_end = false;
    int code = MORL_SUCCESS;
    while (code != MORL_STREAM_END && !writer.failed()) {
        if (record_.in_avail == 0 && !at_end) {
            const Chunk& chunk = reader.next();
            if (reader.error() != 0) {
                result.outcome = Outcome::read_failed;
                result.error = reader.error();
                break;
            }
            at_end = chunk.empty();
            result.bytes_in += chunk.size();
            record_.in_ptr = chunk.data();
            record_.in_avail = static_cast<uint32_t>(chunk.size());
            progress.advance(result.bytes_in);
        }
        record_.out_ptr = out.room();
        record_.out_avail = static_cast<uint32_t>(out.room_left());
        code = deflate(&record_, at_end ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
        out.produced(out.room_left() - record_.out_avail);
        if (code != MORL_SUCCESS && code != MORL_STREAM_END && code != MORL_BUFFER_ERROR) {
            result.outcome = Outcome::no_memory;
            break;
        }
    }
    // The next file's deflateReset drops what an early stop left queued.
    record_.in_avail = 0;
    out.finish();
    if (!writer.finish() && result.outcome == Outcome::ok) {
        result.outcome = Outcome::write_failed;
        result.error = writer.error();
    }
    result.bytes_out = out.total();
    result.last_crc = record_.check_value;
    result.members = 1;
    result.framing_bytes = written_header_size(header) + member_trailer_size;
    return result;
}

}  // namespace morl_cli
