// decode_section.cpp - the "decode" section: each corpus file compressed by
// the system gzip tool (-6), decoded by libmorl whole-buffer (one inflate
// call with all the output room) and through the streaming interface with
// 64 KiB windows, beside `gzip -dc` on the same data, in one run. Runs are
// interleaved (each round times every way on every file) and each figure is
// the median of its rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "morl.h"

namespace morl_bench {

namespace {

constexpr std::size_t kStreamWindow = 64 * 1024;

// One whole-buffer decode of a gzip member; false on any failure.
bool decode_whole(const Bytes& gz, Bytes& out) {
    StreamRecord r{};
    if (inflateInitFormat(&r, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof r) != MORL_SUCCESS) return false;
    r.in_ptr = gz.data();
    r.in_avail = static_cast<uint32_t>(gz.size());
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    const int rc = inflate(&r, MORL_FLUSH_FINISH);
    inflateEnd(&r);
    return rc == MORL_STREAM_END && r.out_total == out.size();
}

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

void run_decode(const Options& options, const std::vector<CorpusFile>& corpus) {
    print_header("decode (gzip -6 data; MB/s of output; MB/s(2): morl / gzip -dc)", "way");
    struct FileRun {
        const CorpusFile* file;
        Bytes gz;
        std::vector<double> whole, streaming, tool;
    };
    std::vector<FileRun> runs;
    for (const CorpusFile& f : corpus) {
        Bytes gz = run_command("gzip -n -c -6", f.data);
        if (gz.empty()) {
            std::fprintf(stderr, "decode: gzip failed on %s\n", f.name.c_str());
            continue;
        }
        runs.push_back({&f, std::move(gz), {}, {}, {}});
    }
    Bytes out, window(kStreamWindow);
    bool ok = true;
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        for (FileRun& fr : runs) {
            out.resize(fr.file->data.size());
            fr.whole.push_back(seconds_of([&] { return decode_whole(fr.gz, out); }, ok));
            if (round == 0 && out != fr.file->data) {
                std::fprintf(stderr, "decode: wrong output for %s\n", fr.file->name.c_str());
                std::exit(1);
            }
            fr.streaming.push_back(
                seconds_of([&] { return decode_streaming(fr.gz, fr.file->data.size(), window); }, ok));
            double tool_seconds = 0;
            const Bytes tool_out = run_command("gzip -dc", fr.gz, &tool_seconds);
            ok = ok && tool_out.size() == fr.file->data.size();
            fr.tool.push_back(tool_seconds);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "decode: a decode failed\n");
        std::exit(1);
    }

    double total_bytes = 0, total_gz = 0, total_whole = 0, total_streaming = 0, total_tool = 0;
    for (const FileRun& fr : runs) {
        const double size = static_cast<double>(fr.file->data.size());
        const double ratio = static_cast<double>(fr.gz.size()) / size;
        const double whole = median(fr.whole), streaming = median(fr.streaming), tool = median(fr.tool);
        total_bytes += size;
        total_gz += static_cast<double>(fr.gz.size());
        total_whole += whole;
        total_streaming += streaming;
        total_tool += tool;
        const double tool_mbps = mb_per_s(size, tool);
        print_row({"decode", fr.file->name, "morl whole", size, ratio, mb_per_s(size, whole),
                   mb_per_s(size, whole) / tool_mbps});
        print_row({"decode", fr.file->name, "morl stream64k", size, ratio, mb_per_s(size, streaming),
                   mb_per_s(size, streaming) / tool_mbps});
        print_row({"decode", fr.file->name, "gzip -dc", size, ratio, tool_mbps, 1.0});
    }
    const double ratio = total_bytes > 0 ? total_gz / total_bytes : 0;
    const double tool_mbps = mb_per_s(total_bytes, total_tool);
    print_row({"decode", "(whole corpus)", "morl whole", total_bytes, ratio, mb_per_s(total_bytes, total_whole),
               mb_per_s(total_bytes, total_whole) / tool_mbps});
    print_row({"decode", "(whole corpus)", "morl stream64k", total_bytes, ratio,
               mb_per_s(total_bytes, total_streaming), mb_per_s(total_bytes, total_streaming) / tool_mbps});
    print_row({"decode", "(whole corpus)", "gzip -dc", total_bytes, ratio, tool_mbps, 1.0});
}

const SectionRegistration registration{"decode", 10, run_decode};

}  // namespace

}  // namespace morl_bench
