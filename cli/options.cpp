// options.cpp - the command line.
#include "options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "report.h"

namespace morl_cli {
namespace {

// Turns the argument vector into an Options value, or ends the program. parse_options walks the
// words from left to right and hands long options to a table of small functions and short ones to
// a switch; both write into the same Options, so for settings that exclude each other the later
// word wins. Help, version and faults exit on the spot, before the words after them are looked at.
// Once the words are used up, an unset thread count is filled in and the quiet setting goes to the
// message code.
[[noreturn]] void usage_error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\nTry `%s --help' for more information.\n", program_name, text.c_str(),
                 program_name);
    std::exit(1);
}

[[noreturn]] void print_help() {
    std::printf(
        "Usage: %s [OPTION]... [FILE]...\n"
        "Compress or decompress FILEs in the gzip format (by default, compress them in place).\n"
        "\n"
        "  -c, --stdout       write on standard output, keep the input files\n"
        "  -d, --decompress   decompress\n"
        "  -f, --force        overwrite outputs, compress links and special files, write to a terminal\n"
        "  -h, --help         show this help and exit\n"
        "  -k, --keep         keep (do not delete) the input files\n"
        "  -l, --list         list compressed size, uncompressed size, ratio and name\n"
        "  -n, --no-name      do not store or restore the original name and time stamp\n"
        "  -N, --name         store or restore the original name and time stamp\n"
        "  -q, --quiet        suppress all warnings\n"
        "  -r, --recursive    operate on the files of directories, recursively\n"
        "  -S, --suffix=SUF   use suffix SUF on compressed files (default .gz)\n"
        "  -t, --test         test the integrity of compressed files\n"
        "  -v, --verbose      name each file and its compression ratio\n"
        "  -V, --version      show the version and exit\n"
        "  -1, --fast         compress faster\n"
        "  -9, --best         compress better\n"
        "  -T, --threads=N    compress on N workers (default: one per online core)\n"
        "      --progress     show progress on standard error\n"
        "      --no-progress  never show progress\n"
        "\n"
        "With no FILE, or when FILE is -, read standard input and write standard output.\n"
        "Exit status: 0 success, 1 error, 2 warning.\n",
        program_name);
    std::exit(0);
}

[[noreturn]] void print_version() {
    std::printf("%s %s\nCompression by libmorl.\n", program_name, MORL_CLI_VERSION);
    std::exit(0);
}

// Builds the number digit by digit: "12" gives 1, then 1 * 10 + 2 = 12. A sign, a space or any
// other character that is not a digit is refused.
int parse_threads(std::string_view text) {
    int value = 0;
    // Six digits at most, so the largest value is 999999 and the sum below cannot overflow an int.
    if (text.empty() || text.size() > 6) usage_error("invalid number of threads: '" + std::string(text) + "'");
    for (char c : text) {
        if (c < '0' || c > '9') usage_error("invalid number of threads: '" + std::string(text) + "'");
        value = value * 10 + (c - '0');
    }
    // Zero is refused here, which leaves 0 in Options::threads free to mean that no count was
    // given.
    if (value < 1) usage_error("number of threads must be at least 1");
    return value;
}

// An empty suffix would match every name and take nothing off, so input and output would share a
// name. One with a slash could never match, since suffixes are compared with the last path
// component, and would move outputs to another folder.
void set_suffix(Options& options, std::string_view text) {
    if (text.empty() || text.find('/') != std::string_view::npos) {
        std::fprintf(stderr, "%s: invalid suffix '%s'\n", program_name, std::string(text).c_str());
        std::exit(1);
    }
    options.suffix = std::string(text);
}

// One row of the table. apply gets the option's value, or an empty view when takes_value is false;
// parse_options checks that a value is there, or is not, before the call.
struct LongOption {
    const char* name;
    bool takes_value;
    void (*apply)(Options&, std::string_view);
};

// Two spellings of one option are two rows, and find_long compares rows, not effects: a prefix
// that fits both would count as ambiguous. Keep the effects in step with the switch in
// apply_short.
const LongOption long_options[] = {
    {"stdout", false, [](Options& o, std::string_view) { o.to_stdout = true; }},
    {"to-stdout", false, [](Options& o, std::string_view) { o.to_stdout = true; }},
    {"decompress", false, [](Options& o, std::string_view) { o.mode = Mode::decompress; }},
    {"uncompress", false, [](Options& o, std::string_view) { o.mode = Mode::decompress; }},
    {"keep", false, [](Options& o, std::string_view) { o.keep = true; }},
    {"force", false, [](Options& o, std::string_view) { o.force = true; }},
    {"test", false, [](Options& o, std::string_view) { o.mode = Mode::test; }},
    {"list", false, [](Options& o, std::string_view) { o.mode = Mode::list; }},
    {"no-name", false, [](Options& o, std::string_view) { o.name = 0; }},
    {"name", false, [](Options& o, std::string_view) { o.name = 1; }},
    {"quiet", false, [](Options& o, std::string_view) { o.quiet = true, o.verbose = 0; }},
    {"silent", false, [](Options& o, std::string_view) { o.quiet = true, o.verbose = 0; }},
    {"verbose", false, [](Options& o, std::string_view) { o.verbose++, o.quiet = false; }},
    {"recursive", false, [](Options& o, std::string_view) { o.recursive = true; }},
    {"suffix", true, set_suffix},
    {"fast", false, [](Options& o, std::string_view) { o.level = 1; }},
    {"best", false, [](Options& o, std::string_view) { o.level = 9; }},
    {"threads", true, [](Options& o, std::string_view v) { o.threads = parse_threads(v); }},
    {"progress", false, [](Options& o, std::string_view) { o.progress = ProgressChoice::on; }},
    {"no-progress", false, [](Options& o, std::string_view) { o.progress = ProgressChoice::off; }},
    {"help", false, [](Options&, std::string_view) { print_help(); }},
    {"version", false, [](Options&, std::string_view) { print_version(); }},
};

// A long option may be shortened to any unambiguous prefix, as gzip allows.
const LongOption& find_long(std::string_view name) {
    // Remembers the one row that starts with the given text. "verb" finds verbose, while "ver"
    // fits verbose and version and ends in an error at the second. An empty name, as in "--=x",
    // fits every row and so is ambiguous too.
    const LongOption* found = nullptr;
    for (const LongOption& option : long_options) {
        std::string_view full = option.name;
        // A name written in full is taken at once, without looking for further rows that start
        // with it.
        if (full == name) return option;
        if (full.starts_with(name)) {
            if (found) usage_error("option '--" + std::string(name) + "' is ambiguous");
            found = &option;
        }
    }
    if (!found) usage_error("unrecognized option '--" + std::string(name) + "'");
    return *found;
}

// Applies one short option; returns true when it took the rest of the word
// (or the next word) as its value.
bool apply_short(Options& o, char c, const char* rest, int& index, int argc, char** argv) {
    // Fetches a value only when an option asks for one. In "-T4" rest is "4"; in "-T 4" rest is
    // empty, so the next word is used, and index, the caller's loop counter, moves on so that the
    // word is not read again as an operand.
    auto value = [&]() -> std::string_view {
        if (*rest) return rest;
        if (index + 1 >= argc) usage_error(std::string("option requires an argument -- '") + c + "'");
        return argv[++index];
    };
    switch (c) {
        case 'c': o.to_stdout = true; break;
        case 'd': o.mode = Mode::decompress; break;
        case 'k': o.keep = true; break;
        case 'f': o.force = true; break;
        case 't': o.mode = Mode::test; break;
        case 'l': o.mode = Mode::list; break;
        case 'n': o.name = 0; break;
        case 'N': o.name = 1; break;
        // Quiet and verbose cancel each other: "-vq" ends quiet with verbose 0, "-qv" not quiet
        // with verbose 1. Repeated v's add up.
        case 'q': o.quiet = true, o.verbose = 0; break;
        case 'v': o.verbose++, o.quiet = false; break;
        case 'r': o.recursive = true; break;
        // Neither this case nor the next needs a break, because both functions exit.
        case 'h': print_help();
        case 'V': print_version();
        case 'S': set_suffix(o, value()); return true;
        case 'T': o.threads = parse_threads(value()); return true;
        default:
            // The digits 1 to 9 are levels, '9' - '0' being 9; a 0 falls through to the error.
            if (c >= '1' && c <= '9') {
                o.level = c - '0';
                break;
            }
            usage_error(std::string("invalid option -- '") + c + "'");
    }
    return false;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options options;
    bool only_operands = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // A lone "-" is an operand, and so is an empty word. After "--" every word is one, even if
        // it starts with a dash.
        if (only_operands || word[0] != '-' || word[1] == '\0') {
            options.operands.emplace_back(word);
        } else if (word[1] == '-' && word[2] == '\0') {
            only_operands = true;
        } else if (word[1] == '-') {
            std::string_view text = word + 2;
            std::size_t equals = text.find('=');
            // Without "=" equals is npos, and substr then takes the whole text. With "threads=4"
            // the name is "threads" and the value starts one past the sign.
            const LongOption& option = find_long(text.substr(0, equals));
            if (option.takes_value) {
                if (equals != std::string_view::npos) {
                    option.apply(options, text.substr(equals + 1));
                } else if (i + 1 < argc) {
                    // The next word is taken as the value whatever it looks like, a leading dash
                    // included.
                    option.apply(options, argv[++i]);
                } else {
                    usage_error(std::string("option '--") + option.name + "' requires an argument");
                }
            } else {
                if (equals != std::string_view::npos)
                    usage_error(std::string("option '--") + option.name + "' doesn't allow an argument");
                option.apply(options, {});
            }
        } else {
            // Walks combined letters: "-dc" applies d, then c. A letter that takes a value ends
            // the walk, since the rest of the word was that value or was empty.
            for (const char* p = word + 1; *p; ++p)
                if (apply_short(options, *p, p + 1, i, argc, argv)) break;
        }
    }
    if (options.threads == 0) {
        long cores = sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf gives -1 when the count is not known; one thread is used then.
        options.threads = cores > 0 ? static_cast<int>(cores) : 1;
    }
    // Done last, when the final choice between quiet and verbose is known.
    set_quiet(options.quiet);
    return options;
}

}  // namespace morl_cli
