// whole_decode.h - the fast path for small files: the whole input in
// memory, each member decoded in one call of the library's whole-buffer
// decoder straight into one output buffer, written out when full. It
// handles the plain case only, members one after another that decode
// cleanly; at anything else (what follows the last member, damage, a
// member larger than the buffer) it stops, and the streaming decoder takes
// over from that member on and says what is wrong.
#pragma once

#include <sys/types.h>

#include <morl.h>

#include <cstddef>

#include "coding.h"
#include "member.h"
#include "progress.h"

namespace morl_cli {

// Whether a file of `size` bytes is read whole.
bool small_enough(off_t size);

struct WholeDecode {
    std::size_t used = 0;  // the input bytes of the members decoded
    int write_error = 0;   // errno of a failed write: nothing more to do
};

// Decodes members from the start of data[0, size) and writes their data to
// out_fd (-1: checked only), counting each in `result`. `record` is a
// gzip-format decoding stream, used here to read the headers into `report`.
WholeDecode decode_whole(StreamRecord& record, HeaderReport& report, const unsigned char* data, std::size_t size,
                         int out_fd, CodingResult& result, Progress& progress);

}  // namespace morl_cli
