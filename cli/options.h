// options.h - the command line, read as gzip reads it: combined short
// options (-dc, -9k), long options with "=" or a separate argument, "--"
// ending the options, "-" naming standard input.
#pragma once

#include <string>
#include <vector>

namespace morl_cli {

enum class Mode { compress, decompress, test, list };
enum class ProgressChoice { automatic, on, off };

struct Options {
    Mode mode = Mode::compress;
    bool to_stdout = false;
    bool keep = false;
    bool force = false;
    bool quiet = false;
    int verbose = 0;
    bool recursive = false;
    // -N / -n; unset means gzip's defaults: store name and time when
    // compressing, do not restore them when decompressing.
    int name = -1;
    std::string suffix = ".gz";
    int level = 6;
    int threads = 0;  // 0: one per online core
    ProgressChoice progress = ProgressChoice::automatic;
    std::vector<std::string> operands;

    bool store_name() const { return name != 0; }
    bool restore_name() const { return name == 1; }
};

// Reads argv. Prints help or version and exits 0 for -h and -V; prints the
// fault and exits 1 for a bad command line.
Options parse_options(int argc, char** argv);

}  // namespace morl_cli
