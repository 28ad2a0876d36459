// compress.h - the compress pipeline: one gzip member from a descriptor to
// a descriptor, read ahead and written behind on their own threads.
#pragma once

#include "coding.h"
#include "member.h"
#include "progress.h"

namespace morl_cli {

struct CompressSettings {
    int level = 6;
    int workers = 1;
};

CodingResult compress_stream(int in_fd, int out_fd, const MemberHeader& header, const CompressSettings& settings,
                             Progress& progress);

}  // namespace morl_cli
