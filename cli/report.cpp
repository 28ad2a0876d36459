// report.cpp - messages and the exit status.
#include "report.h"

#include <cstdio>
#include <cstring>

namespace morl_cli {
namespace {
// Prints messages and keeps, in two plain variables shared by the whole program, the quiet setting
// and the exit status they lead to.
bool quiet_mode = false;
int status = 0;

void print(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program_name, text.c_str());
}
}  // namespace

void set_quiet(bool quiet) { quiet_mode = quiet; }

void error(const std::string& text) {
    print(text);
    // Set without a test, so an error replaces an earlier 2; warnings write only over 0.
    status = 1;
}

void warning(const std::string& text) {
    // Quiet drops the text alone; the status still changes.
    if (!quiet_mode) print(text);
    if (status == 0) status = 2;
}

void notice(const std::string& text) {
    if (!quiet_mode) print(text);
}

void loud_warning(const std::string& text) {
    print(text);
    note_warning();
}

void note_warning() {
    if (status == 0) status = 2;
}

void system_error(const std::string& name, int errno_value) { error(name + ": " + std::strerror(errno_value)); }

int exit_status() { return status; }

}  // namespace morl_cli
