// program_run.h - runs the built morl_selftest as a child process in a
// chosen directory and captures what it prints and how it ends.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morl_program_test {

struct ProgramRun {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; -1 when the program did not exit normally
};

// The emulator command that runs the program (a cross build), or nothing.
std::vector<std::string> emulator();

// Runs the program with `args` in `directory`, with `environment` (NAME,
// VALUE pairs) added to this process's environment.
ProgramRun run_program(const std::filesystem::path& directory, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& environment = {});

// The lines of a passing run, each with its line end; the version line
// carries this build's flags.
const std::vector<std::string>& passing_transcript();

// The first `count` lines of the passing run, joined.
std::string transcript_lines(std::size_t count);

}  // namespace morl_program_test
