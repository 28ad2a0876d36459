// peers.h - the other gzip encoders and decoders the benchmark measures
// libmorl against, in the same run and on the same files.
//
// The system gzip tool and igzip are run as processes (timed with their file
// I/O and start-up, as a user meets them). A fast whole-buffer library is
// linked in-process when the build found it (MORL_BENCH_PEERS=ON and its
// development package installed); it is never part of the library, the
// program or the command. A peer that is absent is skipped with a message.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench.h"

namespace morl_bench {

// One encoder at one level. compress() makes a gzip member of `in` in `out`;
// decompress() decodes `gz` into `out` (sized to the expected length). Both
// return false on failure and leave the seconds they took in `seconds`.
struct Coder {
    std::string name;    // as printed, e.g. "igzip -1"
    std::string family;  // "morl", "libdeflate", "igzip", "gzip"
    int level = 0;
    std::function<bool(const Bytes& in, Bytes& out, double& seconds)> compress;
    std::function<bool(const Bytes& gz, Bytes& out, double& seconds)> decompress;
};

// The peers present on this machine, with their levels: libdeflate 1, 6, 9,
// 12; igzip 0-3; gzip 1, 6, 9. Says on standard error which are skipped.
std::vector<Coder> peer_coders();

// The in-process library peer: a gzip member at `level`, and a whole-buffer
// decode. Both false when the benchmark was built without it.
bool libdeflate_present();
bool libdeflate_compress(int level, const Bytes& in, Bytes& out);
bool libdeflate_decompress(const Bytes& gz, Bytes& out);

}  // namespace morl_bench
