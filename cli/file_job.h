// file_job.h - what the command does with each operand: the checks gzip
// makes before touching a file (type, links, suffix, an existing output),
// the pipeline into a safe output, the metadata, the removal of the input
// after success, and the -v, -t and -l reports.
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>

#include "coding.h"
#include "compress.h"
#include "decompress.h"
#include "listing.h"
#include "options.h"

namespace morl_cli {

class Jobs {
public:
    explicit Jobs(const Options& options);
    // A file or folder named on the command line ("-": standard input).
    void run_operand(const std::string& operand);
    // Standard input to standard output (or checked, or listed).
    void run_stdin();
    // After the last operand: the -l totals.
    void finish();

private:
    // in_folder: met while walking a folder (-r), not named by the user.
    void run_path(const std::string& path, bool in_folder);
    void run_folder(const std::string& path);
    void run_file(const std::string& path, const struct stat& info, bool in_folder);
    // Runs the pipeline of the mode from in_fd to out_fd (-1: no output),
    // with progress; `stored_name` goes into a compressed member header.
    CodingResult code(int in_fd, int out_fd, const std::string& label, const struct stat& info,
                      const std::string& stored_name);
    void report_verbose(const std::string& name, const CodingResult& result, const std::string& destination);
    // Whether the output may be written at `destination`: refused when it is
    // the input itself, asked on a terminal or refused when it exists.
    bool may_replace(const std::string& destination, const std::string& input, const struct stat& input_info);

    const Options& options_;
    Listing listing_;
    // Made at the first file each codes, kept for the rest.
    std::optional<Compressor> compressor_;
    std::optional<Decompressor> decompressor_;
};

}  // namespace morl_cli
