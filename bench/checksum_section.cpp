// checksum_section.cpp - CRC-32 and stream checksum throughput, every
// version this CPU runs, beside a single-thread memcpy of the same 64 MiB
// buffer: the bar the fast versions must clear. Runs are interleaved (one
// of each per round) so that a noisy neighbour slows all alike; each figure
// is the median of its rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "bench.h"
#include "checksum/checksum.h"
#include "common/cpu_features.h"

namespace morl_bench {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 20;

struct Candidate {
    std::string what;
    morl::ChecksumFn fn;  // null: the memcpy
    uint32_t start;
};

// Every row of a dispatch table that this CPU runs, * beside the chosen one,
// portable first. The order matters: measured right after the portable CRC,
// the AVX2 stream checksum runs about 30% slower from cache than after the
// other vector versions (same code, same buffer), so the list keeps the
// order in which earlier figures were taken.
template <class Dispatch>
void add_paths(std::vector<Candidate>& list, const char* operation, uint32_t start) {
    const auto paths = Dispatch::paths();
    for (auto path = paths.rbegin(); path != paths.rend(); ++path)
        if (morl::cpu_has(path->needs))
            list.push_back({std::string(operation) + " " + path->name + (&*path == &Dispatch::chosen() ? "*" : ""),
                            path->fn, start});
}

std::vector<Candidate> candidates() {
    std::vector<Candidate> list = {{"memcpy", nullptr, 0}};
    add_paths<morl::Crc32Dispatch>(list, "crc", 0);
    add_paths<morl::StreamChecksumDispatch>(list, "sum", 1);
    return list;
}

// Each candidate over kBufferBytes in all, as passes over `piece` bytes of
// the buffers: the whole buffer (memory speed) or a part that stays in cache
// (compute speed).
void measure(const Options& options, const Bytes& source, Bytes& target, std::size_t piece, const char* label) {
    const auto list = candidates();
    std::vector<std::vector<double>> times(list.size());
    volatile uint32_t sink = 0;
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t done = 0; done < kBufferBytes; done += piece) {
                if (list[i].fn)
                    sink = list[i].fn(list[i].start, source.data(), piece);
                else
                    std::memcpy(target.data(), source.data(), piece);
            }
            times[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    (void)sink;

    print_header(std::string("checksum, ") + label + " (ratio = speed / memcpy's; * = dispatched)", "what");
    double memcpy_mbps = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        const double mbps = mb_per_s(static_cast<double>(kBufferBytes), times[i][times[i].size() / 2]);
        if (!list[i].fn) memcpy_mbps = mbps;
        print_row({"checksum", label, list[i].what, static_cast<double>(piece),
                   memcpy_mbps > 0 ? mbps / memcpy_mbps : 0, mbps, 0});
    }
}

// A part of the buffer small enough to stay in a core's second-level cache.
constexpr std::size_t kCachedBytes = std::size_t{128} << 10;

void run_checksum(const Options& options, const std::vector<CorpusFile>&) {
    Bytes source(kBufferBytes), target(kBufferBytes);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= source.size(); i += 8) {
        const uint64_t word = rng();
        std::memcpy(source.data() + i, &word, 8);
    }
    std::memset(target.data(), 0, target.size());  // fault the pages in before timing
    measure(options, source, target, kBufferBytes, "64MiB");
    measure(options, source, target, kCachedBytes, "128KiB-cached");
}

const SectionRegistration registration{"checksum", 90, run_checksum};

}  // namespace

}  // namespace morl_bench
