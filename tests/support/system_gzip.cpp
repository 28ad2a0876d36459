/*
 * Exchanges bytes with the gzip command through the shell, using input and output files in a
 * temporary directory made for each call.
 */
#include "support/system_gzip.h"

#include <cstdlib>
#include <string>

namespace morl_test {

bool system_gzip_available() {
    // Static, so the shell probe runs once per process.
    static const bool available = std::system("gzip --version >/dev/null 2>&1") == 0;
    return available;
}

std::optional<Bytes> run_system_gzip(const std::string& args, const Bytes& input) {
    TempDir dir;
    auto in_path = dir / "in";
    auto out_path = dir / "out";
    write_file(in_path, input);
    std::string command = "gzip " + args + " < '" + in_path.string() + "' > '" + out_path.string() +
                          "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return read_file(out_path);
}

}  // namespace morl_test
