/*
 * Starts the self-test program as a child with its two output streams sent to files, waits for it
 * to end and returns the texts with the exit status. The command line begins with the emulator
 * words, if there are some, and these also decide whether the settings travel as -E options or in
 * the child's environment. The expected transcript is kept here as well, so that tests can compare
 * a run with all of it or with its first lines.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "morl.h"
#include "support/test_data.h"

namespace morl_program_test {

namespace {

std::string read_text(const std::filesystem::path& path) {
    auto bytes = morl_test::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Splits the configured command at '|' and drops empty words, so "a||b" gives "a" and "b". An
// empty setting gives no words, which run_program takes to mean that the program runs directly.
std::vector<std::string> emulator() {
    std::vector<std::string> words;
    const std::string list = MORL_PROGRAM_EMULATOR;  // words between '|'
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = std::min(list.find('|', start), list.size());
        if (end > start) words.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

ProgramRun run_program(const std::filesystem::path& directory, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
    morl_test::TempDir capture;
    const auto out_path = capture / "stdout";
    const auto err_path = capture / "stderr";

    // Where the program needs an emulator (a cross build), the emulator runs
    // it and passes it the environment settings, which must not reach the
    // emulator itself (a preloaded module of the target would not load there).
    // qemu's -E splits its value at commas; no setting here has one.
    std::vector<std::string> argv_text = emulator();
    const bool emulated = !argv_text.empty();
    if (emulated)
        for (const auto& [name, value] : environment) argv_text.insert(argv_text.end(), {"-E", name + "=" + value});
    argv_text.push_back(MORL_SELFTEST_PROGRAM);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of argv_text, so that vector must not change from here
    // until the child is started. The same holds for envp and env_text.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Without an emulator the settings replace any of the same name.
    auto overridden = [&](const std::string& entry) {
        // The "=" belongs to the comparison: without it a setting of MORL_FAULT would also remove
        // an inherited MORL_FAULT_TRACE.
        for (const auto& setting : environment)
            if (entry.rfind(setting.first + "=", 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (emulated || !overridden(*e)) env_text.push_back(*e);
    if (!emulated)
        for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Spawned rather than forked: an emulator (qemu-user) copes with it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added, so both files are opened
    // before it changes directory.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so zero is the one result that means a child
    // exists to wait for.
    if (spawned != 0) throw std::runtime_error("cannot start " + argv_text[0]);
    int wait_status = 0;
    if (waitpid(child, &wait_status, 0) != child) throw std::runtime_error("waitpid failed");

    ProgramRun run;
    // Read after the wait, when the program has ended and its output is complete.
    run.out = read_text(out_path);
    run.err = read_text(err_path);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

const std::vector<std::string>& passing_transcript() {
    static const std::vector<std::string> lines = [] {
        char version_line[128];
        std::snprintf(version_line, sizeof version_line,
                      "morl version 1.2.3 = 0x1230, compile flags = 0x%lx\n", morlBuildFlags());
        return std::vector<std::string>{
            version_line,
            "uncompress(): hello, hello!\n",
            "gzread(): hello, hello!\n",
            "gzgets() after gzseek:  hello!\n",
            "inflate(): hello, hello!\n",
            "large_inflate(): OK\n",
            "after inflateSync(): hello, hello!\n",
            "inflate with dictionary: hello, hello!\n",
        };
    }();
    return lines;
}

std::string transcript_lines(std::size_t count) {
    std::string text;
    // A count beyond the transcript gives all of it, and zero gives an empty text.
    for (std::size_t i = 0; i < count && i < passing_transcript().size(); ++i) text += passing_transcript()[i];
    return text;
}

}  // namespace morl_program_test
