// levels_section.cpp - the "levels" section, the data of the benchmark chart
// (scripts/bench-chart.py): the whole corpus compressed at each level 1 to 9
// by libmorl (one call per file, gzip format) and by the system gzip tool
// (`gzip -N`), and each result decompressed again by the side that made it
// (inflate, `gzip -dc`). One row per side and level, corpus totals: ratio is
// input / output, MB/s the compression speed (of input), MB/s(2) the
// decompression speed (of output). Each figure is the median of the runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "morl.h"

namespace morl_bench {

namespace {

// Compresses `data` into `out` (resized to fit) as one gzip member; false on
// failure.
bool compress_member(const Bytes& data, int level, Bytes& out) {
    StreamRecord r{};
    if (deflateInitFormat(&r, level, MORL_FORMAT_GZIP, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof r) !=
        MORL_SUCCESS)
        return false;
    out.resize(deflateBound(&r, static_cast<uint32_t>(data.size())));
    r.in_ptr = data.data();
    r.in_avail = static_cast<uint32_t>(data.size());
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    const int rc = deflate(&r, MORL_FLUSH_FINISH);
    out.resize(r.out_total);
    deflateEnd(&r);
    return rc == MORL_STREAM_END;
}

bool decompress_member(const Bytes& gz, Bytes& out) {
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

[[noreturn]] void fail(const char* what, const std::string& file, int level) {
    std::fprintf(stderr, "levels: %s failed on %s at level %d\n", what, file.c_str(), level);
    std::exit(1);
}

// The median of `runs` timings that `time_one` reports.
template <class TimeOne>
double median_of(int runs, TimeOne time_one) {
    std::vector<double> times;
    for (int i = 0; i < std::max(runs, 1); ++i) times.push_back(time_one());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void run_levels(const Options& options, const std::vector<CorpusFile>& corpus) {
    print_header("levels (whole corpus; ratio = input/output; MB/s: compress, MB/s(2): decompress)", "side");
    for (int level = 1; level <= 9; ++level) {
        double input = 0, morl_out = 0, morl_c = 0, morl_d = 0, gzip_out = 0, gzip_c = 0, gzip_d = 0;
        for (const CorpusFile& f : corpus) {
            input += static_cast<double>(f.data.size());
            Bytes packed, back(f.data.size());
            morl_c += median_seconds(options.runs, [&] {
                if (!compress_member(f.data, level, packed)) fail("compression", f.name, level);
            });
            morl_d += median_seconds(options.runs, [&] {
                if (!decompress_member(packed, back)) fail("decompression", f.name, level);
            });
            if (back != f.data) fail("round trip", f.name, level);
            morl_out += static_cast<double>(packed.size());

            const std::string compress_command = "gzip -n -c -" + std::to_string(level);
            Bytes tool_packed;
            gzip_c += median_of(options.runs, [&] {
                double seconds = 0;
                tool_packed = run_command(compress_command, f.data, &seconds);
                if (tool_packed.empty()) fail("gzip", f.name, level);
                return seconds;
            });
            gzip_d += median_of(options.runs, [&] {
                double seconds = 0;
                if (run_command("gzip -dc", tool_packed, &seconds).size() != f.data.size())
                    fail("gzip -dc", f.name, level);
                return seconds;
            });
            gzip_out += static_cast<double>(tool_packed.size());
        }
        const std::string suffix = " -" + std::to_string(level);
        print_row({"levels", "(whole corpus)", "morl" + suffix, input, input / morl_out, mb_per_s(input, morl_c),
                   mb_per_s(input, morl_d)});
        print_row({"levels", "(whole corpus)", "gzip" + suffix, input, input / gzip_out, mb_per_s(input, gzip_c),
                   mb_per_s(input, gzip_d)});
    }
}

const SectionRegistration registration{"levels", 40, run_levels};

}  // namespace

}  // namespace morl_bench
