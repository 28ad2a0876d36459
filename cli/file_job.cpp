// file_job.cpp - one operand at a time, gzip's conventions first.
#include "file_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "compress.h"
#include "decompress.h"
#include "naming.h"
#include "report.h"
#include "safe_output.h"

namespace morl_cli {
namespace {

// Carries each operand from its name to a finished or refused result. A path enters run_path,
// which settles suffix, links and type, then goes either to run_folder, which feeds each entry
// back into run_path, or to run_file, which opens the input, picks the destination and codes it.
// Standard input skips the path checks. Both routes meet in code(), which picks the compressor or
// decompressor by mode, and in report_outcome, whose false result stops everything that would
// follow. The coders and the listing are shared by all operands, so finish() must come last.
bool writes_output(Mode mode) { return mode == Mode::compress || mode == Mode::decompress; }

// Owns one descriptor, so each early return in run_file closes the input. A negative value stands
// for a failed open and is not closed. Copies are deleted because two owners would close the same
// number twice, and the second close could hit a file opened since.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string percent_text(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.1f%%", percent);
    return text;
}

// The member header's time: the input's, when it fits the 32-bit field.
uint32_t header_time(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return 0;  // a pipe's time says nothing of the data
    // 0 means no time here, as the listing and the -N restore also read it. A time outside 1 to
    // 4294967295 becomes 0 rather than wrapping to a false date.
    if (info.st_mtime <= 0 || static_cast<uint64_t>(info.st_mtime) > UINT32_MAX) return 0;
    return static_cast<uint32_t>(info.st_mtime);
}

// Reports how a pipeline ended; true when its output may be kept.
bool report_outcome(const CodingResult& result, const std::string& input, const std::string& output) {
    switch (result.outcome) {
        case Outcome::ok:
            // Garbage after the last member only warns: the decoded members were sound, so the
            // output is still kept.
            if (result.trailing_garbage) warning(input + ": decompression OK, trailing garbage ignored");
            return true;
        case Outcome::read_failed:
            system_error(input, result.error);
            break;
        case Outcome::write_failed:
            // The reader of a pipe went away: nothing to say, as with SIGPIPE.
            if (result.error == EPIPE) std::exit(1);
            // Standard output may already have taken part of the data, so only a file destination
            // gets the promise that nothing was written.
            error(output + ": " + std::strerror(result.error) +
                  (output == "stdout" ? std::string() : "; nothing written, " + input + " left as it was"));
            break;
        case Outcome::not_gzip:
            error(input + ": not in gzip format");
            break;
        case Outcome::truncated:
            error(input + ": unexpected end of file");
            break;
        case Outcome::bad_data:
            error(input + ": " + result.detail);
            break;
        case Outcome::no_memory:
            error(input + ": out of memory");
            break;
    }
    return false;
}

// The stored name gzip -N restores, read from the member header at the
// start of a regular file without moving its offset.
std::optional<MemberHeader> peek_header(int fd) {
    // The later decode reads from this same descriptor and needs the member's first byte, which is
    // why a plain read would not do here.
    std::vector<unsigned char> start(64 * 1024);
    ssize_t got = ::pread(fd, start.data(), start.size(), 0);
    // An empty file and a failed read both count as no stored header; the name then comes from the
    // suffix alone.
    if (got <= 0) return std::nullopt;
    return header_at(start.data(), static_cast<std::size_t>(got));
}

}  // namespace

// Only a reference to the options is kept, so they must outlive this object.
Jobs::Jobs(const Options& options) : options_(options), listing_(options.verbose > 0, options.quiet) {}

void Jobs::run_operand(const std::string& operand) {
    if (operand == "-")
        run_stdin();
    else
        run_path(operand, false);
}

void Jobs::finish() {
    if (options_.mode == Mode::list) listing_.finish();
}

void Jobs::run_stdin() {
    const Options& o = options_;
    if (o.mode != Mode::compress && isatty(STDIN_FILENO) && !o.force) {
        error("compressed data not read from a terminal. Use -f to force decompression.\nFor help, type: " +
              std::string(program_name) + " -h");
        return;
    }
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) return system_error("stdin", errno);
    // Standard input has no file name, so the stored name is empty and has_name stays false in the
    // header.
    CodingResult result = code(STDIN_FILENO, writes_output(o.mode) ? STDOUT_FILENO : -1, "stdin", info, {});
    if (!report_outcome(result, "stdin", "stdout")) return;
    if (o.mode == Mode::list) listing_.row(result, "stdout", info.st_mtime);
    // gzip's -v for standard input: " OK" when testing, the ratio when
    // compressing, nothing when decompressing.
    if (o.mode == Mode::test && o.verbose) std::fprintf(stderr, " OK\n");
    if (o.mode == Mode::compress && o.verbose) report_verbose("", result, "");
}

CodingResult Jobs::code(int in_fd, int out_fd, const std::string& label, const struct stat& info,
                        const std::string& stored_name) {
    const Options& o = options_;
    // Quiet switches off both flags, even an explicit on; the automatic choice also needs stderr
    // to be a terminal. st_size is a length to count towards only for a regular file, so other
    // inputs pass 0.
    Progress progress(o.progress == ProgressChoice::on && !o.quiet,
                      o.progress == ProgressChoice::automatic && !o.quiet && isatty(STDERR_FILENO), label,
                      S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0);
    if (o.mode == Mode::compress) {
        MemberHeader header;
        if (o.store_name()) {
            header.mtime = header_time(info);
            header.has_name = !stored_name.empty();
            header.name = stored_name;
        }
        if (!compressor_) compressor_.emplace(o.level, o.threads);
        return compressor_->run(in_fd, out_fd, header, progress);
    }
    // gzip -d -c -f passes what is not gzip through unchanged.
    bool pass_through = o.mode == Mode::decompress && o.force && out_fd == STDOUT_FILENO;
    // Test and list come this way too, with out_fd -1, so pass-through stays off for them.
    if (!decompressor_) decompressor_.emplace();
    return decompressor_->run(in_fd, out_fd, pass_through, progress);
}

void Jobs::report_verbose(const std::string& name, const CodingResult& result, const std::string& destination) {
    const bool compressing = options_.mode == Mode::compress;
    uint64_t plain = compressing ? result.bytes_in : result.bytes_out;
    uint64_t packed = compressing ? result.bytes_out : result.bytes_in;
    // Framing is left out of the ratio, and the guard keeps the unsigned subtraction from
    // wrapping. With 1000 plain bytes and 420 packed, 20 of them framing, 400 remain and the line
    // shows 60.0%.
    packed = packed > result.framing_bytes ? packed - result.framing_bytes : 0;
    std::string line = percent_text(saved_percent(plain, packed));
    if (!name.empty()) {
        line = name + ":\t" + line;
        if (options_.to_stdout)
            line += " -- replaced with stdout";
        else
            line += (options_.keep ? " -- created " : " -- replaced with ") + destination;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Jobs::run_path(const std::string& path, bool in_folder) {
    const Options& o = options_;
    std::string actual = path;
    struct stat info {};
    if (::lstat(actual.c_str(), &info) != 0) {
        // The second lstat may overwrite errno; the report is about the name as given, so its own
        // error is kept.
        int saved = errno;
        // gzip -d x finds x.gz.
        bool found = false;
        // The suffix is tried only when the name does not exist; another error, such as a denied
        // folder, is reported as it is.
        if (saved == ENOENT && o.mode != Mode::compress && !has_compressed_suffix(path, o.suffix)) {
            actual = path + o.suffix;
            found = ::lstat(actual.c_str(), &info) == 0;
        }
        if (!found) return system_error(path, saved);
    }
    const bool file_output = writes_output(o.mode) && !o.to_stdout;
    if (S_ISLNK(info.st_mode)) {
        // In place, a link is followed only with -f (as gzip; -c reads through it).
        if (file_output && !o.force) return error(actual + " is a symbolic link -- ignored");
        // From here info describes the target, not the link. The type checks below need that, and
        // so does run_file, which compares this inode with the one it opens.
        if (::stat(actual.c_str(), &info) != 0) return system_error(actual, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        if (o.recursive) return run_folder(actual);
        return warning(actual + " is a directory -- ignored");
    }
    if (!S_ISREG(info.st_mode) && file_output && !o.force)
        return warning(actual + " is not a directory or a regular file - ignored");
    run_file(actual, info, in_folder);
}

void Jobs::run_folder(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return system_error(path, errno);
    std::vector<std::string> names;
    // All names are gathered and the folder closed before any is processed. Outputs created during
    // the work are thus not picked up as new entries, and deep nesting does not hold a folder open
    // per level.
    while (const dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    for (const std::string& name : names) run_path(prefix + name, true);
}

bool Jobs::may_replace(const std::string& destination, const std::string& input, const struct stat& input_info) {
    struct stat existing {};
    // lstat, not stat, so a link whose target is gone still counts as an existing destination.
    if (::lstat(destination.c_str(), &existing) != 0) return true;
    // gzip -f would write over its own input through a second link and lose it.
    if (existing.st_dev == input_info.st_dev && existing.st_ino == input_info.st_ino) {
        error(destination + " is the same file as " + input + " -- not overwritten");
        return false;
    }
    // This comes after the same-file test on purpose: -f allows replacing another file, but not
    // the input itself.
    if (options_.force) return true;
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: %s already exists; do you wish to overwrite (y or n)? ", program_name,
                     destination.c_str());
        std::fflush(stderr);
        char answer[64] = "";
        // Only the first character counts, so "yes" is accepted; end of input or an empty line is
        // a refusal.
        if (std::fgets(answer, sizeof answer, stdin) && (answer[0] == 'y' || answer[0] == 'Y')) return true;
        std::fprintf(stderr, "\tnot overwritten\n");
        note_warning();
        return false;
    }
    loud_warning(destination + " already exists;\tnot overwritten");
    return false;
}

void Jobs::run_file(const std::string& path, const struct stat& info, bool in_folder) {
    const Options& o = options_;
    const bool file_output = writes_output(o.mode) && !o.to_stdout;
    if (file_output && !o.force) {
        // Inside a folder (-r), gzip passes over such files without a word.
        if (o.mode == Mode::compress && has_compressed_suffix(path, o.suffix))
            return in_folder ? void() : notice(path + " already has " + o.suffix + " suffix -- unchanged");
        // Coding in place removes just this name; the others would go on holding the old data. A
        // link count of 3 reports 2 other links.
        if (info.st_nlink > 1) {
            auto others = static_cast<unsigned long>(info.st_nlink - 1);
            return warning(path + " has " + std::to_string(others) + " other link" + (others > 1 ? "s" : "") +
                           " -- file ignored");
        }
    }
    std::string destination;
    if (file_output) {
        if (o.mode == Mode::compress) {
            destination = path + o.suffix;
        } else {
            std::optional<std::string> name = decompressed_name(path, o.suffix);
            if (!name) return in_folder ? void() : warning(path + ": unknown suffix -- ignored");
            destination = *name;
        }
    }
    // Without -f a file output must not come from a link, so O_NOFOLLOW makes the open fail if one
    // took the path's place after run_path looked. O_NOCTTY keeps a terminal device from becoming
    // the controlling terminal.
    int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (file_output && !o.force ? O_NOFOLLOW : 0);
    Descriptor input(::open(path.c_str(), flags));
    if (input.get() < 0) return system_error(path, errno);
    struct stat opened {};
    if (::fstat(input.get(), &opened) != 0) return system_error(path, errno);
    // The type and link checks were made on info. A different device or inode means the path now
    // names another file that never passed them.
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        return error(path + ": changed while being opened -- ignored");

    std::optional<MemberHeader> stored;
    if (o.mode == Mode::decompress && o.restore_name() && S_ISREG(opened.st_mode)) stored = peek_header(input.get());
    // The stored name replaces only the last part of the destination, which stays in the input's
    // folder. If it gives no usable file name, the one from the suffix stands. This must precede
    // may_replace, which has to judge the final destination.
    if (file_output && stored && stored->has_name) {
        if (std::optional<std::string> name = stored_name_as_file(stored->name))
            destination = directory_part(path) + *name;
    }
    if (file_output && !may_replace(destination, path, opened)) return;

    TempOutput temp;
    int out_fd = o.to_stdout && writes_output(o.mode) ? STDOUT_FILENO : -1;
    struct stat out_info {};
    // With output appended to the input itself, reading would run into bytes just written. Only
    // regular files are compared, as a terminal may rightly be both ends.
    if (out_fd == STDOUT_FILENO && ::fstat(out_fd, &out_info) == 0 && S_ISREG(out_info.st_mode) &&
        out_info.st_dev == opened.st_dev && out_info.st_ino == opened.st_ino)
        return error(path + ": input and standard output are the same file");
    if (file_output) {
        if (!temp.create(destination, path)) return system_error(destination, errno);
        out_fd = temp.fd();
    }
    CodingResult result = code(input.get(), out_fd, path, opened, base_name(path));
    if (!report_outcome(result, path, file_output ? destination : "stdout")) return;

    if (o.mode == Mode::list) {
        std::optional<std::string> shown = decompressed_name(path, o.suffix);
        return listing_.row(result, shown ? *shown : path, opened.st_mtime);
    }
    if (o.mode == Mode::test) {
        if (o.verbose) std::fprintf(stderr, "%s:\t OK\n", path.c_str());
        return;
    }
    if (file_output) {
        FileMetadata meta = metadata_of(opened);
        // A stored time of 0 means the member has none, so the input's own time stays.
        if (stored && stored->mtime != 0) meta.mtime = timespec{static_cast<time_t>(stored->mtime), 0};
        if (!temp.commit(meta))
            return error(destination + ": " + std::strerror(errno) + "; nothing written, " + path +
                         " left as it was");
        // The input goes last, once commit() has succeeded, so a failure before this point leaves
        // it in place. For a link followed with -f, unlink removes the link and not its target.
        if (!o.keep && ::unlink(path.c_str()) != 0) return system_error(path, errno);
    }
    if (o.verbose) report_verbose(path, result, destination);
}

}  // namespace morl_cli
