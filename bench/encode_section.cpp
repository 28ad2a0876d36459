// encode_section.cpp - the "encode" and "small" sections.
//
// encode: each corpus file compressed by libmorl at levels 1 to 9 (gzip
// members, one deflate call with ample room) and decoded back by libmorl,
// beside `gzip -N -n` and `gzip -dc` on the same files in the same run;
// rounds are interleaved and each figure is the median of its rounds. Rows:
// size, ratio (compressed / original), compress MB/s, decompress MB/s (of
// uncompressed data); whole-corpus rows per level, and a morl/gzip row whose
// columns are the size ratio, the compress-speed ratio and the decompress-
// speed ratio.
//
// small: 16 KiB and 1 KiB slices of the corpus files, each compressed at
// level 6 through a fresh deflateInit ... deflateEnd and decoded back through
// a fresh inflateInit ... inflateEnd, against whole files the same way. The
// last column is the cost per byte relative to whole files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "morl.h"

namespace morl_bench {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A compressed member: `bytes` only grows, so that the timed calls do not
// pay for zero-filling it again on every file.
struct Packed {
    Bytes bytes;
    std::size_t size = 0;
};

// One gzip member of `data` at `level` into `out`.
bool compress_member(const unsigned char* data, std::size_t size, int level, Packed& out) {
    StreamRecord r{};
    if (deflateInitFormat(&r, level, MORL_FORMAT_GZIP, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof r) !=
        MORL_SUCCESS)
        return false;
    const uint32_t bound = deflateBound(&r, static_cast<uint32_t>(size));
    if (out.bytes.size() < bound) out.bytes.resize(bound);
    r.in_ptr = data;
    r.in_avail = static_cast<uint32_t>(size);
    r.out_ptr = out.bytes.data();
    r.out_avail = bound;
    const int rc = deflate(&r, MORL_FLUSH_FINISH);
    deflateEnd(&r);
    out.size = r.out_total;
    return rc == MORL_STREAM_END;
}

bool decompress_member(const Packed& gz, unsigned char* out, std::size_t size) {
    StreamRecord r{};
    if (inflateInitFormat(&r, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof r) != MORL_SUCCESS) return false;
    r.in_ptr = gz.bytes.data();
    r.in_avail = static_cast<uint32_t>(gz.size);
    r.out_ptr = out;
    r.out_avail = static_cast<uint32_t>(size);
    const int rc = inflate(&r, MORL_FLUSH_FINISH);
    inflateEnd(&r);
    return rc == MORL_STREAM_END && r.out_total == size;
}

struct Measure {
    std::vector<double> compress, decompress;
    std::size_t packed = 0;
};

void fail(const char* what, const std::string& file) {
    std::fprintf(stderr, "encode: %s on %s\n", what, file.c_str());
    std::exit(1);
}

void run_encode(const Options& options, const std::vector<CorpusFile>& corpus) {
    print_header("encode (gzip members; MB/s: compress; MB/s(2): decompress; morl/gzip rows: size ratio, "
                 "compress-speed ratio, decompress-speed ratio)",
                 "who");
    constexpr int kLevels = 9;
    // [level][file]
    std::vector<std::vector<Measure>> morl(kLevels + 1, std::vector<Measure>(corpus.size()));
    std::vector<std::vector<Measure>> tool(kLevels + 1, std::vector<Measure>(corpus.size()));
    Packed packed;
    Bytes plain;
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        std::fprintf(stderr, "encode: round %d of %d\n", round + 1, std::max(options.runs, 1));
        for (int level = 1; level <= kLevels; ++level) {
            for (std::size_t i = 0; i < corpus.size(); ++i) {
                const CorpusFile& f = corpus[i];
                auto start = std::chrono::steady_clock::now();
                if (!compress_member(f.data.data(), f.data.size(), level, packed)) fail("compress failed", f.name);
                morl[level][i].compress.push_back(seconds_since(start));
                morl[level][i].packed = packed.size;
                plain.resize(f.data.size());
                start = std::chrono::steady_clock::now();
                if (!decompress_member(packed, plain.data(), plain.size())) fail("decompress failed", f.name);
                morl[level][i].decompress.push_back(seconds_since(start));
                if (round == 0 && plain != f.data) fail("wrong round trip", f.name);

                double seconds = 0;
                const Bytes gz = run_command("gzip -n -c -" + std::to_string(level), f.data, &seconds);
                if (gz.empty() && !f.data.empty()) fail("gzip failed", f.name);
                tool[level][i].compress.push_back(seconds);
                tool[level][i].packed = gz.size();
                const Bytes back = run_command("gzip -dc", gz, &seconds);
                if (back.size() != f.data.size()) fail("gzip -dc failed", f.name);
                tool[level][i].decompress.push_back(seconds);
            }
        }
    }
    for (int level = 1; level <= kLevels; ++level) {
        const std::string morl_name = "morl -" + std::to_string(level);
        const std::string tool_name = "gzip -" + std::to_string(level);
        double total = 0, morl_packed = 0, tool_packed = 0, mc = 0, md = 0, tc = 0, td = 0;
        for (std::size_t i = 0; i < corpus.size(); ++i) {
            const double size = static_cast<double>(corpus[i].data.size());
            const Measure& m = morl[level][i];
            const Measure& t = tool[level][i];
            const double m_c = median(m.compress), m_d = median(m.decompress);
            const double t_c = median(t.compress), t_d = median(t.decompress);
            print_row({"encode", corpus[i].name, morl_name, static_cast<double>(m.packed),
                       static_cast<double>(m.packed) / size, mb_per_s(size, m_c), mb_per_s(size, m_d)});
            print_row({"encode", corpus[i].name, tool_name, static_cast<double>(t.packed),
                       static_cast<double>(t.packed) / size, mb_per_s(size, t_c), mb_per_s(size, t_d)});
            total += size;
            morl_packed += static_cast<double>(m.packed);
            tool_packed += static_cast<double>(t.packed);
            mc += m_c;
            md += m_d;
            tc += t_c;
            td += t_d;
        }
        print_row({"encode", "(whole corpus)", morl_name, morl_packed, morl_packed / total, mb_per_s(total, mc),
                   mb_per_s(total, md)});
        print_row({"encode", "(whole corpus)", tool_name, tool_packed, tool_packed / total, mb_per_s(total, tc),
                   mb_per_s(total, td)});
        print_row({"encode", "(whole corpus)", "morl/gzip -" + std::to_string(level), morl_packed,
                   morl_packed / tool_packed, tc / mc, td / md});
    }
}

const SectionRegistration encode_registration{"encode", 20, run_encode};

// ---------------------------------------------------------------- small

constexpr std::size_t kSliceRegion = 2u << 20;  // bytes of each file cut into slices
constexpr int kSmallLevel = 6;

// Round trips of `size`-byte pieces (0: whole) of `data`; returns the seconds
// taken and adds the compressed bytes to *packed_total.
double round_trips(const CorpusFile& f, std::size_t size, Packed& packed, Bytes& plain, double* packed_total) {
    const std::size_t region = size ? std::min(f.data.size(), kSliceRegion) : f.data.size();
    const std::size_t piece = size ? size : region;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < region; at += piece) {
        const std::size_t n = std::min(piece, region - at);
        if (!compress_member(f.data.data() + at, n, kSmallLevel, packed)) fail("compress failed", f.name);
        if (plain.size() < n) plain.resize(n);
        if (!decompress_member(packed, plain.data(), n)) fail("decompress failed", f.name);
        *packed_total += static_cast<double>(packed.size);
    }
    return seconds_since(start);
}

void run_small(const Options& options, const std::vector<CorpusFile>& corpus) {
    print_header("small (level 6 round trips, fresh streams; MB/s of data; MB/s(2): cost per byte / whole files')",
                 "pieces");
    const std::size_t sizes[] = {0, 16 * 1024, 1024};
    const char* names[] = {"whole files", "16 KiB slices", "1 KiB slices"};
    std::vector<double> seconds[3];
    double bytes[3] = {}, packed_bytes[3] = {};
    Packed packed;
    Bytes plain;
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        double round_seconds[3] = {};
        for (int k = 0; k < 3; ++k) {
            double packed_total = 0, total = 0;
            for (const CorpusFile& f : corpus) {
                round_seconds[k] += round_trips(f, sizes[k], packed, plain, &packed_total);
                total += static_cast<double>(sizes[k] ? std::min(f.data.size(), kSliceRegion) : f.data.size());
            }
            bytes[k] = total;
            packed_bytes[k] = packed_total;
            seconds[k].push_back(round_seconds[k]);
        }
    }
    const double whole_cost = median(seconds[0]) / bytes[0];
    for (int k = 0; k < 3; ++k) {
        const double s = median(seconds[k]);
        print_row({"small", "(corpus)", names[k], bytes[k], packed_bytes[k] / bytes[k], mb_per_s(bytes[k], s),
                   (s / bytes[k]) / whole_cost});
    }
}

const SectionRegistration small_registration{"small", 21, run_small};

}  // namespace

}  // namespace morl_bench
