// morl_bench - measures libmorl on the benchmark corpus beside the system
// gzip tool, in one run, as medians of interleaved runs.
//
// Usage: morl_bench [--corpus DIR] [--runs N] [--csv FILE] [SECTION...]
// The corpus folder defaults to $MORL_CORPUS; sections default to all.
// MORL_CPU_FEATURES (e.g. =portable) restricts the CPU-specific versions the
// library chooses; the first line of output names the chosen ones.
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
#include "cpu_paths.h"

namespace morl_bench {

namespace {

// Drives the benchmark: sections enter a shared list through SectionRegistration objects, and main
// loads the corpus, sorts the list by order number and runs the chosen sections in turn. The
// sections call back into median_seconds and run_command for timings, and into print_header and
// print_row for output. Printed rows are also collected, so the CSV can be written once the last
// section is done. One shared Progress object redraws its status line around the table output.
// Nothing here takes a lock, so the shared lists and the progress state rely on calls from a
// single thread.
struct Section {
    std::string name;
    int order;
    SectionFn run;
};

// The list is built on the first call, so a static registration object in another source file
// finds it ready whatever order the files are initialised in.
std::vector<Section>& sections() {
    static std::vector<Section> list;
    return list;
}

std::vector<Row>& collected_rows() {
    static std::vector<Row> rows;
    return rows;
}

// Progress of a long run, on standard error: a status line redrawn in place
// when standard error is a terminal (cleared before each table row, so the
// table stays clean when both go to the same terminal), otherwise one line
// per section.
struct Progress {
    bool terminal = ::isatty(STDERR_FILENO) == 1;
    // Taken when progress() is first called, which main does after loading the corpus, so the
    // elapsed time leaves loading out.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string section;
    std::size_t section_number = 0, section_count = 0;
    int run = 0, runs = 0;
    // True while a status line stands on the terminal. Only draw() sets it, and only past its
    // terminal check, so clear() sends no escape codes to a redirected standard error.
    bool shown = false;

    void clear() {
        // The carriage return goes back to the first column and the escape sequence erases from
        // there to the end of the line.
        if (shown) std::fputs("\r\033[K", stderr);
        shown = false;
    }
    void draw() {
        if (!terminal || section.empty()) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r\033[K[%zu/%zu %s] %zu rows, %.0f s", section_number, section_count,
                     section.c_str(), collected_rows().size(), elapsed);
        // With a single run, or after print_row has zeroed the counts, there is no run to report
        // and the line ends at the elapsed time.
        if (runs > 1) std::fprintf(stderr, ", timing run %d of %d", run, runs);
        std::fflush(stderr);
        shown = true;
    }
    void begin_section(const std::string& name, std::size_t number, std::size_t count) {
        section = name;
        section_number = number;
        section_count = count;
        if (terminal)
            draw();
        else
            std::fprintf(stderr, "morl_bench: section %s (%zu of %zu)\n", name.c_str(), number, count);
    }
};

Progress& progress() {
    static Progress p;
    return p;
}

std::vector<CorpusFile> load_corpus(const std::string& dir) {
    std::vector<CorpusFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({entry.path().filename().string(),
                         Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    // Directory iteration has no specified order; sorting by name gives the same row order in
    // every run.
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

// Runs the work at least once, even for a count of zero or less. The result is the element at half
// the count: index 2 of 5 sorted times, and also index 2 of 4, the upper of the two middle ones.
double median_seconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < std::max(runs, 1); ++i) {
        progress().run = i + 1;
        progress().runs = runs;
        // Drawn before the clock starts, so that terminal output is not part of the measured time.
        progress().draw();
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Passes input and output through temporary files, since std::system offers no pipes. The time
// covers the shell, the command and its file I/O, but not writing the input file or reading the
// result back.
Bytes run_command(const std::string& command, const Bytes& input, double* seconds) {
    auto dir = std::filesystem::temp_directory_path() / ("morl-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto in_path = dir / "in", out_path = dir / "out";
    {
        // The enclosing block closes the stream, which flushes it; without that the command could
        // read a truncated input.
        std::ofstream in(in_path, std::ios::binary);
        in.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    std::string line = command + " < '" + in_path.string() + "' > '" + out_path.string() + "'";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(line.c_str());
    if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Bytes out;
    // A non-zero status leaves the result empty, which the callers that compress take as failure.
    if (status == 0) {
        std::ifstream in(out_path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return out;
}

void print_header(const std::string& section, const std::string& what_label) {
    progress().clear();
    std::printf("\n== %s\n%-22s %-32s %12s %8s %10s %10s\n", section.c_str(), "file", what_label.c_str(),
                "size", "ratio", "MB/s", "MB/s(2)");
}

void print_row(const Row& row) {
    progress().clear();
    std::printf("%-22s %-32s %12.0f %8.4f %10.2f %10.3f\n", row.file.c_str(), row.what.c_str(), row.size,
                row.ratio, row.mbps, row.mbps2);
    // Standard output is buffered apart from standard error, so the row has to be flushed before
    // the status line is drawn again, or the two could mix on a terminal.
    std::fflush(stdout);
    collected_rows().push_back(row);
    // The timing these counts belonged to is finished once its row is out; zeroing them keeps the
    // redraw from showing a stale run number.
    progress().run = progress().runs = 0;
    progress().draw();
}

}  // namespace morl_bench

int main(int argc, char** argv) {
    using namespace morl_bench;
    Options options;
    // Read before the arguments, so that --corpus overrides the environment.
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
    // Registration order depends on how the program was linked; the order numbers fix the
    // sequence, for example workers (25) before levels (40) before file (60).
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.order < b.order; });
    auto chosen = [&](const Section& s) {
        return options.sections.empty() ||
               std::find(options.sections.begin(), options.sections.end(), s.name) != options.sections.end();
    };
    // Counted ahead of the loop for the "number/count" display. With "file levels" on the command
    // line the count is 2, and levels still runs first, because the loop follows the sorted list
    // and not the arguments.
    const auto count = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), chosen));
    // Which version of each CPU-specific operation the figures measure
    // (MORL_CPU_FEATURES=portable and the like choose others).
    std::printf("CPU paths:");
    for (const morl::CpuChoice& c : morl::cpu_choices()) std::printf(" %s %s;", c.operation, c.path);
    std::printf("\n");
    std::size_t number = 0;
    for (auto& s : list) {
        if (!chosen(s)) continue;
        progress().begin_section(s.name, ++number, count);
        s.run(options, corpus);
    }
    progress().clear();
    if (!options.csv_path.empty()) write_csv(options.csv_path);
    return 0;
}
