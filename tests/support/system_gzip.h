// system_gzip.h - the system gzip tool as an outside peer: it writes .gz data
// that our decoder must read and reads .gz data that our encoder writes.
#pragma once

#include <string>

#include "support/test_data.h"

namespace morl_test {

// True when a gzip command is on PATH; suites skip their interop cases
// otherwise.
bool system_gzip_available();

// Runs `gzip ARGS` with `input` on standard input; returns its standard
// output, or nothing when the tool exits non-zero.
std::optional<Bytes> run_system_gzip(const std::string& args, const Bytes& input);

}  // namespace morl_test
