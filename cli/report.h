// report.h - messages on standard error and the exit status they add up to:
// 0 success, 2 when a warning was given, 1 once any error was (an error
// outranks a warning).
#pragma once

#include <string>

namespace morl_cli {

// Set once from the options: -q silences warnings, -v adds notes.
void set_quiet(bool quiet);

// "morl: TEXT" and the status becomes at least 1.
void error(const std::string& text);
// "morl: TEXT" unless quiet, and the status becomes 2 unless already 1.
void warning(const std::string& text);
// "morl: TEXT" unless quiet; the status stays (gzip counts a file that
// already has the suffix as no fault).
void notice(const std::string& text);
// As warning, printed even with -q (gzip does so for an output it would not overwrite).
void loud_warning(const std::string& text);
// The status becomes 2 unless already 1, with the message given elsewhere.
void note_warning();
// "NAME: strerror(errno_value)" as an error.
void system_error(const std::string& name, int errno_value);

int exit_status();

// The program's name in messages.
inline constexpr const char* program_name = "morl";

}  // namespace morl_cli
