// morl_bench - measures libmorl on the benchmark corpus beside the system
// gzip tool, in one run, as medians of interleaved runs.
//
// Usage: morl_bench [--corpus DIR] [--runs N] [--csv FILE] [SECTION...]
// The corpus folder defaults to $MORL_CORPUS; sections default to all.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

#include "bench.h"

namespace morl_bench {

namespace {

struct Section {
    std::string name;
    int order;
    SectionFn run;
};

std::vector<Section>& sections() {
    static std::vector<Section> list;
    return list;
}

std::vector<Row>& collected_rows() {
    static std::vector<Row> rows;
    return rows;
}

std::vector<CorpusFile> load_corpus(const std::string& dir) {
    std::vector<CorpusFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({entry.path().filename().string(),
                         Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return files;
}

void write_csv(const std::string& path) {
    std::ofstream out(path);
    out << "section,file,what,size,ratio,mbps,mbps2\n";
    for (const Row& r : collected_rows())
        out << r.section << ',' << r.file << ',' << r.what << ',' << r.size << ',' << r.ratio << ','
            << r.mbps << ',' << r.mbps2 << '\n';
}

}  // namespace

SectionRegistration::SectionRegistration(const char* name, int order, SectionFn run) {
    sections().push_back({name, order, run});
}

double median_seconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < std::max(runs, 1); ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

Bytes run_command(const std::string& command, const Bytes& input, double* seconds) {
    auto dir = std::filesystem::temp_directory_path() / ("morl-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto in_path = dir / "in", out_path = dir / "out";
    {
        std::ofstream in(in_path, std::ios::binary);
        in.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    std::string line = command + " < '" + in_path.string() + "' > '" + out_path.string() + "'";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(line.c_str());
    if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Bytes out;
    if (status == 0) {
        std::ifstream in(out_path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return out;
}

void print_header(const std::string& section, const std::string& what_label) {
    std::printf("\n== %s\n%-22s %-14s %12s %8s %10s %10s\n", section.c_str(), "file", what_label.c_str(),
                "size", "ratio", "MB/s", "MB/s(2)");
}

void print_row(const Row& row) {
    std::printf("%-22s %-14s %12.0f %8.4f %10.1f %10.1f\n", row.file.c_str(), row.what.c_str(), row.size,
                row.ratio, row.mbps, row.mbps2);
    std::fflush(stdout);
    collected_rows().push_back(row);
}

}  // namespace morl_bench

int main(int argc, char** argv) {
    using namespace morl_bench;
    Options options;
    if (const char* env = std::getenv("MORL_CORPUS")) options.corpus_dir = env;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--corpus" && i + 1 < argc) options.corpus_dir = argv[++i];
        else if (arg == "--runs" && i + 1 < argc) options.runs = std::atoi(argv[++i]);
        else if (arg == "--csv" && i + 1 < argc) options.csv_path = argv[++i];
        else if (arg == "--help" || arg == "-h") {
            std::printf("usage: morl_bench [--corpus DIR] [--runs N] [--csv FILE] [SECTION...]\nsections:");
            for (auto& s : sections()) std::printf(" %s", s.name.c_str());
            std::printf("\n");
            return 0;
        } else options.sections.push_back(arg);
    }
    if (options.corpus_dir.empty() || !std::filesystem::is_directory(options.corpus_dir)) {
        std::fprintf(stderr, "morl_bench: no corpus folder (use --corpus DIR or set MORL_CORPUS)\n");
        return 2;
    }
    auto corpus = load_corpus(options.corpus_dir);
    auto& list = sections();
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.order < b.order; });
    for (auto& s : list) {
        if (!options.sections.empty() &&
            std::find(options.sections.begin(), options.sections.end(), s.name) == options.sections.end())
            continue;
        s.run(options, corpus);
    }
    if (!options.csv_path.empty()) write_csv(options.csv_path);
    return 0;
}
