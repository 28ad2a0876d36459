// decompress.h - the decompress pipeline: gzip members one after another
// from a descriptor, decoded on this thread while the input is read ahead
// and the output written behind; each member's CRC-32 and length checked as
// its data flows. Also serves -t and -l (no output).
#pragma once

#include <morl.h>

#include "channel.h"
#include "coding.h"
#include "member.h"
#include "progress.h"

namespace morl_cli {

// One decoding stream, and the buffers of the whole decoder, for every file
// of a run: a run over many small files takes no fresh memory per file.
class Decompressor {
public:
    Decompressor() = default;
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // out_fd -1: decode and check only. pass_through: input that is not gzip
    // is copied through unchanged (gzip's -d -c -f) instead of refused.
    CodingResult run(int in_fd, int out_fd, bool pass_through, Progress& progress);

private:
    bool open_ = false;
    StreamRecord record_{};
    HeaderReport report_;
    Chunk input_, output_;
};

}  // namespace morl_cli
