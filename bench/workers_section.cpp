// workers_section.cpp - the "workers" section: chunked compression
// (deflateSetWorkers) against the single stream at level 6.
//
// Size rows: each corpus file as one gzip member, single stream and chunked
// (the chunked bytes are the same for every worker count, which the section
// checks), per file and for the whole corpus; the ratio column is chunked
// size over single-stream size (target: at most 1.005).
// Speed rows: the whole corpus as one member (so that even the largest
// worker count has chunks to spare), the single stream and then W = 1 up to
// the machine's core count. MB/s is of uncompressed bytes; MB/s(2) is the
// speed-up over W = 1 divided by W (target: at least 0.75). The machine's
// load average when the section starts is printed above the table: other
// work on the machine lowers the higher counts first. So that this shows,
// each speed row also gives how the workers' time went (from the kernel's
// per-thread schedstat): "idle" is time they had nothing to do (the
// engine's own cost: chunks in order, the end of the input), "queued" time
// they were ready but waited for a CPU (the machine's load).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench.h"
#include "morl.h"

namespace morl_bench {

namespace {

constexpr int kLevel = 6;

void fail(const char* what) {
    std::fprintf(stderr, "workers: %s\n", what);
    std::exit(1);
}

// How the threads of this process other than the calling one spent their
// time since they started: seconds on a CPU and seconds ready but waiting
// for one. Zeros where the kernel does not say.
struct ThreadTimes {
    double running = 0, queued = 0;
    int threads = 0;
};

ThreadTimes worker_times() {
    ThreadTimes t;
    const std::string self = std::to_string(::gettid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (entry.path().filename() == self) continue;
        std::ifstream in(entry.path() / "schedstat");
        double running_ns = 0, queued_ns = 0;
        if (!(in >> running_ns >> queued_ns)) continue;
        t.running += running_ns / 1e9;
        t.queued += queued_ns / 1e9;
        ++t.threads;
    }
    return t;
}

// One gzip member of `data`, on `workers` threads (0: the single stream).
// With `times`, the workers' times are taken before the stream ends.
std::size_t compress(const Bytes& data, int workers, Bytes& out, ThreadTimes* times = nullptr) {
    StreamRecord r{};
    if (deflateInitFormat(&r, kLevel, MORL_FORMAT_GZIP, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof r) !=
            MORL_SUCCESS ||
        deflateSetWorkers(&r, workers) != MORL_SUCCESS)
        fail("cannot start a stream");
    const uint32_t bound = deflateBound(&r, static_cast<uint32_t>(data.size()));
    if (out.size() < bound) out.resize(bound);
    r.in_ptr = data.data();
    r.in_avail = static_cast<uint32_t>(data.size());
    r.out_ptr = out.data();
    r.out_avail = bound;
    if (deflate(&r, MORL_FLUSH_FINISH) != MORL_STREAM_END) fail("compression failed");
    if (times) *times = worker_times();
    deflateEnd(&r);
    return r.out_total;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

void run_workers(const Options& options, const std::vector<CorpusFile>& corpus) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const int cores = online > 0 ? static_cast<int>(online) : 1;
    std::printf("\n(workers: %d cores online, load average %s)", cores, load_average().c_str());
    print_header("workers (level 6 gzip; size rows: ratio = chunked/single; speed rows: MB/s(2) = "
                 "speed-up over W=1 per worker)",
                 "what");

    Bytes out, whole;
    double single_total = 0, chunked_total = 0;
    for (const CorpusFile& f : corpus) {
        const double single = static_cast<double>(compress(f.data, 0, out));
        const std::size_t chunked = compress(f.data, 1, out);
        const Bytes reference(out.begin(), out.begin() + static_cast<long>(chunked));
        if (compress(f.data, cores, out) != chunked || !std::equal(reference.begin(), reference.end(), out.begin()))
            fail(("chunked output differs between worker counts on " + f.name).c_str());
        single_total += single;
        chunked_total += static_cast<double>(chunked);
        print_row({"workers", f.name, "size, chunked", static_cast<double>(chunked), chunked / single, 0, 0});
        whole.insert(whole.end(), f.data.begin(), f.data.end());
    }
    print_row({"workers", "(whole corpus)", "size, chunked", chunked_total, chunked_total / single_total, 0, 0});

    // Interleaved rounds over every count; the median of each counts.
    std::vector<int> counts = {0};
    for (int w = 1; w <= cores; ++w) counts.push_back(w);
    std::vector<std::vector<double>> seconds(counts.size()), idle(counts.size()), queued(counts.size());
    std::vector<std::size_t> sizes(counts.size());
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        std::fprintf(stderr, "workers: round %d of %d\n", round + 1, std::max(options.runs, 1));
        for (std::size_t k = 0; k < counts.size(); ++k) {
            ThreadTimes t;
            const double s = median_seconds(1, [&] { sizes[k] = compress(whole, counts[k], out, &t); });
            seconds[k].push_back(s);
            const double available = s * std::max(t.threads, 1);
            idle[k].push_back(t.threads ? 1 - (t.running + t.queued) / available : 0);
            queued[k].push_back(t.queued / available);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double size = static_cast<double>(whole.size());
    const double one_worker = median(seconds[1]);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const double s = median(seconds[k]);
        char what[64];
        if (counts[k] == 0)
            std::snprintf(what, sizeof what, "speed, single stream");
        else
            std::snprintf(what, sizeof what, "speed, W=%d idle %.0f%% queued %.0f%%", counts[k],
                          100 * median(idle[k]), 100 * median(queued[k]));
        const double per_worker = counts[k] == 0 ? 0 : one_worker / s / counts[k];
        print_row({"workers", "(corpus as one)", what, static_cast<double>(sizes[k]),
                   static_cast<double>(sizes[k]) / size, mb_per_s(size, s), per_worker});
    }
}

const SectionRegistration registration{"workers", 25, run_workers};

}  // namespace

}  // namespace morl_bench
