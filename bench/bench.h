// bench.h - what the benchmark's sections share: the corpus, timing as the
// median of interleaved runs, and the table printer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morl_bench {

using Bytes = std::vector<unsigned char>;

struct CorpusFile {
    std::string name;
    Bytes data;
};

struct Options {
    std::string corpus_dir;
    int runs = 5;                 // timed runs per measurement; the median counts
    std::vector<std::string> sections;  // empty: all
    std::string csv_path;         // when set, rows are also written here as CSV
};

// Seconds taken by `work`, the median of `runs` runs.
double median_seconds(int runs, const std::function<void()>& work);

// Megabytes (10^6 bytes) per second.
inline double mb_per_s(double bytes, double seconds) {
    return seconds > 0 ? bytes / seconds / 1e6 : 0.0;
}

// Runs a shell command with `input` on standard input, returns its standard
// output (used for the system gzip baseline). Empty on failure.
Bytes run_command(const std::string& command, const Bytes& input, double* seconds = nullptr);

// A compressed member: `bytes` only grows, so that the timed calls do not
// pay for zero-filling it again on every file.
struct Packed {
    Bytes bytes;
    std::size_t size = 0;
};

// One gzip member of `data` at `level` into `out`, by one deflate call with
// room for the bound.
bool compress_member(const unsigned char* data, std::size_t size, int level, Packed& out);

// One gzip member of `gz_size` bytes decoded by one inflate call given all of
// it and `size` bytes of room; true when it ends having filled exactly that.
bool decompress_member(const unsigned char* gz, std::size_t gz_size, unsigned char* out, std::size_t size);

// One row of a section's table, printed aligned and collected for CSV.
struct Row {
    std::string section, file, what;
    double size = 0, ratio = 0, mbps = 0, mbps2 = 0;
};
void print_row(const Row& row);
void print_header(const std::string& section, const std::string& what_label);

// A section of the benchmark (decode, encode, checksum, ...), each in its own
// file, registering itself with a namespace-scope SectionRegistration:
//   static const SectionRegistration reg{"decode", 10, run_decode};
using SectionFn = void (*)(const Options&, const std::vector<CorpusFile>&);
struct SectionRegistration {
    SectionRegistration(const char* name, int order, SectionFn run);
};

}  // namespace morl_bench
