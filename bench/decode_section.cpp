// decode_section.cpp - the "decode" section: each corpus file compressed at
// level 6 by the system gzip tool, by libdeflate (when the benchmark has it)
// and by libmorl, each stream decoded by libmorl whole-buffer (one inflate
// call with all the output room) and through the streaming interface with
// 64 KiB windows, by libdeflate whole-buffer, and by `gzip -dc`, in one run.
// Runs are interleaved (each round times every way on every file) and each
// figure is the median of its rounds. The last column is the speed over the
// fastest peer's on the same stream (libdeflate when present, else gzip -dc).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "morl.h"
#include "peers.h"

namespace morl_bench {

namespace {

constexpr std::size_t kStreamWindow = 64 * 1024;

// A streaming decode: 64 KiB of input at a time, into one 64 KiB output
// window that is reused on every call, as a caller writing to a file does.
bool decode_streaming(const Bytes& gz, std::size_t expected, Bytes& window) {
    StreamRecord r{};
    if (inflateInitFormat(&r, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof r) != MORL_SUCCESS) return false;
    std::size_t offered = 0;
    int rc = MORL_SUCCESS;
    r.in_ptr = gz.data();
    while (rc == MORL_SUCCESS) {
        if (r.in_avail == 0) {
            const std::size_t n = std::min(kStreamWindow, gz.size() - offered);
            r.in_ptr = gz.data() + offered;
            r.in_avail = static_cast<uint32_t>(n);
            offered += n;
        }
        r.out_ptr = window.data();
        r.out_avail = static_cast<uint32_t>(window.size());
        rc = inflate(&r, MORL_FLUSH_NONE);
    }
    inflateEnd(&r);
    return rc == MORL_STREAM_END && r.out_total == expected;
}

double seconds_of(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A stream to decode: who made it and its bytes, per corpus file.
struct Source {
    std::string maker;
    std::vector<Bytes> members;
};

bool morl_member(const Bytes& data, Bytes& gz) {
    Packed packed;
    if (!compress_member(data.data(), data.size(), 6, packed)) return false;
    gz.assign(packed.bytes.begin(), packed.bytes.begin() + static_cast<std::ptrdiff_t>(packed.size));
    return true;
}

std::vector<Source> make_sources(const std::vector<CorpusFile>& corpus) {
    std::vector<Source> sources{{"gzip -6", {}}};
    if (libdeflate_present()) sources.push_back({"libdeflate -6", {}});
    sources.push_back({"morl -6", {}});
    for (Source& s : sources)
        for (const CorpusFile& f : corpus) {
            Bytes gz;
            bool ok = true;
            if (s.maker == "gzip -6") {
                gz = run_command("gzip -n -c -6", f.data);
                ok = !gz.empty();
            } else if (s.maker == "morl -6") {
                ok = morl_member(f.data, gz);
            } else {
                ok = libdeflate_compress(6, f.data, gz);
            }
            if (!ok) {
                std::fprintf(stderr, "decode: %s failed on %s\n", s.maker.c_str(), f.name.c_str());
                std::exit(1);
            }
            s.members.push_back(std::move(gz));
        }
    return sources;
}

void run_decode(const Options& options, const std::vector<CorpusFile>& corpus) {
    print_header("decode (level-6 streams of each maker; MB/s of output; MB/s(2): over the fastest peer)",
                 "way");
    const std::vector<Source> sources = make_sources(corpus);
    enum Way { kWhole, kStreaming, kLibdeflate, kTool, kWays };
    const char* const way_names[kWays] = {"morl whole", "morl stream64k", "libdeflate", "gzip -dc"};
    const bool have_libdeflate = libdeflate_present();
    // seconds[source][way][file][round]
    std::vector<std::vector<std::vector<std::vector<double>>>> seconds(
        sources.size(), std::vector<std::vector<std::vector<double>>>(
                            kWays, std::vector<std::vector<double>>(corpus.size())));
    Bytes out, window(kStreamWindow);
    bool ok = true;
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        for (std::size_t s = 0; s < sources.size(); ++s)
            for (std::size_t i = 0; i < corpus.size(); ++i) {
                const Bytes& gz = sources[s].members[i];
                const Bytes& data = corpus[i].data;
                out.assign(data.size(), 0);
                seconds[s][kWhole][i].push_back(seconds_of([&] { return decompress_member(gz.data(), gz.size(), out.data(), out.size()); }, ok));
                if (round == 0 && out != data) {
                    std::fprintf(stderr, "decode: wrong output for %s\n", corpus[i].name.c_str());
                    std::exit(1);
                }
                seconds[s][kStreaming][i].push_back(
                    seconds_of([&] { return decode_streaming(gz, data.size(), window); }, ok));
                if (have_libdeflate)
                    seconds[s][kLibdeflate][i].push_back(
                        seconds_of([&] { return libdeflate_decompress(gz, out); }, ok));
                double tool_seconds = 0;
                const Bytes tool_out = run_command("gzip -dc", gz, &tool_seconds);
                ok = ok && tool_out.size() == data.size();
                seconds[s][kTool][i].push_back(tool_seconds);
            }
    }
    if (!ok) {
        std::fprintf(stderr, "decode: a decode failed\n");
        std::exit(1);
    }
    const Way reference = have_libdeflate ? kLibdeflate : kTool;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        double total_bytes = 0, total_gz = 0, total[kWays] = {};
        auto print_ways = [&](const std::string& file, double size, double gz_size, const double* way_seconds) {
            const double reference_mbps = mb_per_s(size, way_seconds[reference]);
            for (int w = 0; w < kWays; ++w) {
                if (w == kLibdeflate && !have_libdeflate) continue;
                const double mbps = mb_per_s(size, way_seconds[w]);
                print_row({"decode", file, sources[s].maker + ": " + way_names[w], size, gz_size / size, mbps,
                           reference_mbps > 0 ? mbps / reference_mbps : 0});
            }
        };
        for (std::size_t i = 0; i < corpus.size(); ++i) {
            const double size = static_cast<double>(corpus[i].data.size());
            const double gz_size = static_cast<double>(sources[s].members[i].size());
            double way_seconds[kWays] = {};
            for (int w = 0; w < kWays; ++w) {
                way_seconds[w] = median(seconds[s][w][i]);
                total[w] += way_seconds[w];
            }
            total_bytes += size;
            total_gz += gz_size;
            print_ways(corpus[i].name, size, gz_size, way_seconds);
        }
        print_ways("(whole corpus)", total_bytes, total_gz, total);
    }
}

const SectionRegistration registration{"decode", 10, run_decode};

}  // namespace

}  // namespace morl_bench
