// encode_section.cpp - the "encode" and "small" sections.
//
// encode: each corpus file compressed by libmorl at levels 1 to 9 (gzip
// members, one deflate call with ample room) and decoded back by libmorl,
// beside the peers present (peers.h: libdeflate 1, 6, 9, 12 in-process;
// igzip 0-3 and gzip 1, 6, 9 as processes) on the same files in the same
// run; rounds are interleaved and each figure is the median of its rounds.
// Rows: size, ratio (compressed / original), compress MB/s, decompress MB/s
// (of uncompressed data), per file and for the whole corpus; then rows
// "morl -L/peer -M" whose columns are the size ratio, the compress-speed
// ratio and the decompress-speed ratio, for the pairs that matter (each peer
// level against morl's same level, and morl -2 against libdeflate -1), per
// file and for the whole corpus.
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
#include "peers.h"

namespace morl_bench {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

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

bool decompress_member(const unsigned char* gz, std::size_t gz_size, unsigned char* out, std::size_t size) {
    StreamRecord r{};
    if (inflateInitFormat(&r, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof r) != MORL_SUCCESS) return false;
    r.in_ptr = gz;
    r.in_avail = static_cast<uint32_t>(gz_size);
    r.out_ptr = out;
    r.out_avail = static_cast<uint32_t>(size);
    const int rc = inflate(&r, MORL_FLUSH_FINISH);
    inflateEnd(&r);
    return rc == MORL_STREAM_END && r.out_total == size;
}

namespace {

struct Measure {
    std::vector<double> compress, decompress;
    std::size_t packed = 0;
};

void fail(const char* what, const std::string& file) {
    std::fprintf(stderr, "encode: %s on %s\n", what, file.c_str());
    std::exit(1);
}

// libmorl at `level`, as a coder beside the peers.
Coder morl_coder(int level) {
    Coder c;
    c.family = "morl";
    c.level = level;
    c.name = "morl -" + std::to_string(level);
    c.compress = [level](const Bytes& in, Bytes& out, double& seconds) {
        Packed packed{std::move(out), 0};
        const auto start = std::chrono::steady_clock::now();
        const bool ok = compress_member(in.data(), in.size(), level, packed);
        seconds = seconds_since(start);
        out = std::move(packed.bytes);
        out.resize(packed.size);
        return ok;
    };
    c.decompress = [](const Bytes& gz, Bytes& out, double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = decompress_member(gz.data(), gz.size(), out.data(), out.size());
        seconds = seconds_since(start);
        return ok;
    };
    return c;
}

// The comparisons printed: each peer level against morl's same level (igzip
// -0 against morl -1), and morl -2 against libdeflate -1.
std::vector<std::pair<int, std::size_t>> comparisons(const std::vector<Coder>& coders) {
    std::vector<std::pair<int, std::size_t>> pairs;  // (morl level, coder index)
    for (std::size_t k = 0; k < coders.size(); ++k) {
        const Coder& c = coders[k];
        if (c.family == "morl") continue;
        if (c.level <= 9) pairs.push_back({std::max(c.level, 1), k});
        if (c.family == "libdeflate" && c.level == 1) pairs.push_back({2, k});
    }
    return pairs;
}

void run_encode(const Options& options, const std::vector<CorpusFile>& corpus) {
    print_header("encode (gzip members; MB/s: compress; MB/s(2): decompress; morl/peer rows: size ratio, "
                 "compress-speed ratio, decompress-speed ratio)",
                 "who");
    constexpr int kLevels = 9;
    std::vector<Coder> coders;
    for (int level = 1; level <= kLevels; ++level) coders.push_back(morl_coder(level));
    for (Coder& c : peer_coders()) coders.push_back(std::move(c));
    // [coder][file]
    std::vector<std::vector<Measure>> measures(coders.size(), std::vector<Measure>(corpus.size()));
    Bytes packed, plain;
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        std::fprintf(stderr, "encode: round %d of %d\n", round + 1, std::max(options.runs, 1));
        for (std::size_t k = 0; k < coders.size(); ++k) {
            for (std::size_t i = 0; i < corpus.size(); ++i) {
                const CorpusFile& f = corpus[i];
                Measure& m = measures[k][i];
                double seconds = 0;
                if (!coders[k].compress(f.data, packed, seconds)) fail((coders[k].name + " failed").c_str(), f.name);
                m.compress.push_back(seconds);
                m.packed = packed.size();
                plain.assign(f.data.size(), 0);
                if (!coders[k].decompress(packed, plain, seconds))
                    fail((coders[k].name + " decompression failed").c_str(), f.name);
                m.decompress.push_back(seconds);
                if (round == 0 && plain != f.data) fail((coders[k].name + ": wrong round trip").c_str(), f.name);
            }
        }
    }
    // Median seconds per coder and file, and their sums over the corpus.
    struct Summary {
        double packed = 0, compress = 0, decompress = 0;
    };
    std::vector<std::vector<Summary>> per_file(coders.size(), std::vector<Summary>(corpus.size()));
    std::vector<Summary> whole(coders.size());
    double total = 0;
    for (const CorpusFile& f : corpus) total += static_cast<double>(f.data.size());
    for (std::size_t k = 0; k < coders.size(); ++k)
        for (std::size_t i = 0; i < corpus.size(); ++i) {
            const Measure& m = measures[k][i];
            Summary s{static_cast<double>(m.packed), median(m.compress), median(m.decompress)};
            per_file[k][i] = s;
            whole[k].packed += s.packed;
            whole[k].compress += s.compress;
            whole[k].decompress += s.decompress;
        }
    auto print_coder = [](const std::string& file, const Coder& c, const Summary& s, double size) {
        print_row({"encode", file, c.name, s.packed, s.packed / size, mb_per_s(size, s.compress),
                   mb_per_s(size, s.decompress)});
    };
    auto print_comparison = [&](const std::string& file, int level, std::size_t k, const Summary& m,
                                const Summary& p) {
        print_row({"encode", file, "morl -" + std::to_string(level) + "/" + coders[k].name, m.packed,
                   m.packed / p.packed, p.compress / m.compress, p.decompress / m.decompress});
    };
    const auto pairs = comparisons(coders);
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const double size = static_cast<double>(corpus[i].data.size());
        for (std::size_t k = 0; k < coders.size(); ++k) print_coder(corpus[i].name, coders[k], per_file[k][i], size);
        for (auto [level, k] : pairs)
            print_comparison(corpus[i].name, level, k, per_file[level - 1][i], per_file[k][i]);
    }
    for (std::size_t k = 0; k < coders.size(); ++k) print_coder("(whole corpus)", coders[k], whole[k], total);
    for (auto [level, k] : pairs) print_comparison("(whole corpus)", level, k, whole[level - 1], whole[k]);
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
        if (!decompress_member(packed.bytes.data(), packed.size, plain.data(), n)) fail("decompress failed", f.name);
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
