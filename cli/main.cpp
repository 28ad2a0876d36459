// main.cpp - morl, the command: gzip's everyday command line over libmorl.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "file_job.h"
#include "options.h"
#include "report.h"
#include "safe_output.h"

int main(int argc, char** argv) {
    using namespace morl_cli;
    const Options options = parse_options(argc, argv);
    install_signal_handlers();
    // Compressed data is not for a terminal, whether named with -c or not
    // (gzip writes it there for -c FILE: an oversight, not a feature).
    const bool to_terminal = options.to_stdout || options.operands.empty() ||
                             std::find(options.operands.begin(), options.operands.end(), "-") != options.operands.end();
    if (options.mode == Mode::compress && !options.force && to_terminal && isatty(STDOUT_FILENO)) {
        error("compressed data not written to a terminal. Use -f to force compression.\nFor help, type: " +
              std::string(program_name) + " -h");
        return exit_status();
    }
    Jobs jobs(options);
    if (options.operands.empty()) jobs.run_stdin();
    for (const std::string& operand : options.operands) jobs.run_operand(operand);
    jobs.finish();
    return exit_status();
}
