// whole_decode.h - the whole-buffer path for small files: the whole input in
// memory, each member decoded in one call of the library's whole-buffer
// decoder straight into one output buffer, written out when full (within
// its bounds no slower than the stream; beyond them slower). It handles
// the plain case only, members one after another that decode cleanly; at
// anything else (what follows the last member, damage, a
// member larger than the buffer) it stops, and the streaming decoder takes
// over from that member on and says what is wrong.
#pragma once

#include <sys/types.h>

#include <morl.h>

#include <cstddef>

#include "channel.h"
#include "coding.h"
#include "member.h"
#include "progress.h"

namespace morl_cli {

// Reads all of a regular file small enough for the whole decoder into
// `input` (grown as needed, kept for the next file); false, reading
// nothing, for a larger file or a pipe. What a file that grows meanwhile
// holds beyond its size is left for the stream.
bool read_whole(int fd, Chunk& input, int& error);

struct WholeDecode {
    std::size_t used = 0;  // the input bytes of the members decoded
    int write_error = 0;   // errno of a failed write: nothing more to do
};

// Decodes members from the start of `input` into `output` (grown as
// needed, kept for the next file) and writes their data to out_fd (-1:
// checked only), counting each in `result`. `record` is a gzip-format
// decoding stream, used here to read the headers into `report`.
WholeDecode decode_whole(StreamRecord& record, HeaderReport& report, const Chunk& input, Chunk& output, int out_fd,
                         CodingResult& result, Progress& progress);

}  // namespace morl_cli
