// compress.h - the compress pipeline: one gzip member from a descriptor to
// a descriptor, compressed by the library on its worker threads while the
// input is read ahead and the output written behind on threads of their own.
#pragma once

#include <morl.h>

#include "coding.h"
#include "member.h"
#include "progress.h"

namespace morl_cli {

// One compressing stream for every file of a run: its workers are started
// once and kept from file to file.
class Compressor {
public:
    // threads >= 1: the most workers a file gets (-T).
    Compressor(int level, int threads) : level_(level), threads_(threads) {}
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Writes one member holding what in_fd holds, with `header`'s name and
    // time, to out_fd.
    CodingResult run(int in_fd, int out_fd, const MemberHeader& header, Progress& progress);

private:
    // Readies the stream for the next member; false when out of memory.
    bool prepare(int in_fd, const MemberHeader& header);
    int level_, threads_;
    int workers_ = 0;  // what the stream runs on now
    bool open_ = false;
    StreamRecord record_{};
};

}  // namespace morl_cli
