// peers.cpp - the list of peer coders present on this machine.
#include "peers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace morl_bench {

namespace {

// Builds the list of peer coders behind one pair of compress and decompress signatures, whether a
// peer runs in this process or as a command. In-process work is timed by seconds_of; commands take
// their time from run_command. The libdeflate and igzip coders are added only when found, while
// gzip is added without a check.
double seconds_of(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The shell's own lookup exits with 0 when it finds the program; its output is discarded.
bool on_path(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A peer run as a process: `compress_command` reads standard input and writes
// a gzip member; `decompress_command` the other way.
Coder process_coder(const std::string& family, int level, const std::string& compress_command,
                    const std::string& decompress_command) {
    Coder c;
    c.family = family;
    c.level = level;
    c.name = family + " -" + std::to_string(level);
    // The command is captured by value because the coder outlives this function's parameters.
    c.compress = [compress_command](const Bytes& in, Bytes& out, double& seconds) {
        out = run_command(compress_command, in, &seconds);
        // Even empty input makes a gzip member with a header and trailer, so no output means
        // failure.
        return !out.empty();
    };
    c.decompress = [decompress_command](const Bytes& gz, Bytes& out, double& seconds) {
        // Read before out is replaced, as its size carries the expected length. Only lengths are
        // compared here, not contents.
        const std::size_t expected = out.size();
        out = run_command(decompress_command, gz, &seconds);
        return out.size() == expected;
    };
    return c;
}

}  // namespace

std::vector<Coder> peer_coders() {
    std::vector<Coder> coders;
    if (libdeflate_present()) {
        for (int level : {1, 6, 9, 12}) {
            Coder c;
            c.family = "libdeflate";
            c.level = level;
            c.name = "libdeflate -" + std::to_string(level);
            c.compress = [level](const Bytes& in, Bytes& out, double& seconds) {
                bool ok = false;
                seconds = seconds_of([&] { return libdeflate_compress(level, in, out); }, ok);
                return ok;
            };
            c.decompress = [](const Bytes& gz, Bytes& out, double& seconds) {
                bool ok = false;
                seconds = seconds_of([&] { return libdeflate_decompress(gz, out); }, ok);
                return ok;
            };
            coders.push_back(std::move(c));
        }
    } else {
        std::fprintf(stderr, "morl_bench: libdeflate skipped (configure with -DMORL_BENCH_PEERS=ON and "
                             "install libdeflate-dev)\n");
    }
    if (on_path("igzip")) {
        for (int level = 0; level <= 3; ++level)
            coders.push_back(process_coder("igzip", level, "igzip -n -c -" + std::to_string(level), "igzip -dc"));
    } else {
        std::fprintf(stderr, "morl_bench: igzip skipped (not on PATH; Debian package isal)\n");
    }
    for (int level : {1, 6, 9})
        coders.push_back(process_coder("gzip", level, "gzip -n -c -" + std::to_string(level), "gzip -dc"));
    return coders;
}

}  // namespace morl_bench
