// main.cpp - morl, the command: gzip's everyday command line over libmorl.
#include <unistd.h>

#include "file_job.h"
#include "options.h"
#include "report.h"
#include "safe_output.h"

int main(int argc, char** argv) {
    using namespace morl_cli;
    const Options options = parse_options(argc, argv);
    install_signal_handlers();
    Jobs jobs(options);
    if (options.operands.empty()) jobs.run_stdin();
    for (const std::string& operand : options.operands) jobs.run_operand(operand);
    jobs.finish();
    return exit_status();
}
