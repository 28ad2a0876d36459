// decompress.h - the decompress pipeline: gzip members one after another
// from a descriptor, decoded on this thread while the input is read ahead
// and the output written behind; each member's CRC-32 and length checked as
// its data flows. Also serves -t and -l (no output).
#pragma once

#include "coding.h"
#include "progress.h"

namespace morl_cli {

// out_fd -1: decode and check only. pass_through: input that is not gzip
// is copied through unchanged (gzip's -d -c -f) instead of refused.
CodingResult decompress_stream(int in_fd, int out_fd, bool pass_through, Progress& progress);

}  // namespace morl_cli
