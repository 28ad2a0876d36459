// naming.h - the names gzip gives outputs: "x" compresses to "x.gz";
// decompressing takes off the suffix (-S's first, then gzip's own list),
// with ".tgz" and ".taz" becoming ".tar".
#pragma once

#include <optional>
#include <string>

namespace morl_cli {

// True when `path` already ends in the compressed suffix `suffix`.
bool has_compressed_suffix(const std::string& path, const std::string& suffix);

// The name `path` decompresses to, or nothing for an unknown suffix.
std::optional<std::string> decompressed_name(const std::string& path, const std::string& suffix);

// The last component of `path`.
std::string base_name(const std::string& path);
// `path` without its last component ("" for a bare name, "/" kept).
std::string directory_part(const std::string& path);

// A name stored in a member header, made safe as a file name in the input's
// folder: its last component only, never "", "." or "..".
std::optional<std::string> stored_name_as_file(const std::string& stored);

}  // namespace morl_cli
