// naming.cpp - output names.
#include "naming.h"

#include <array>
#include <utility>

namespace morl_cli {
namespace {

// Derives output names by plain string work on paths, without touching the file system. Suffixes
// are tested on the last component only, and the folder part is put back in front unchanged. A
// suffix must be shorter than the name it ends, so a name that is nothing but a suffix does not
// match.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// gzip's suffixes, each with what replaces it.
constexpr std::array<std::pair<const char*, const char*>, 7> known_suffixes{{
    {".gz", ""}, {"-gz", ""}, {".z", ""}, {"-z", ""}, {"_z", ""}, {".tgz", ".tar"}, {".taz", ".tar"},
}};

}  // namespace

bool has_compressed_suffix(const std::string& path, const std::string& suffix) {
    return ends_with(base_name(path), suffix);
}

std::optional<std::string> decompressed_name(const std::string& path, const std::string& suffix) {
    // The suffix must leave a name: ".gz" alone names nothing.
    std::string base = base_name(path);
    // For "a/b.tgz" base is "b.tgz" and stem "a/"; with suffix ".gz" the table's ".tgz" matches
    // and gives "a/b.tar".
    std::string stem = path.substr(0, path.size() - base.size());
    if (ends_with(base, suffix)) return stem + base.substr(0, base.size() - suffix.size());
    for (const auto& [end, replacement] : known_suffixes)
        if (ends_with(base, end)) return stem + base.substr(0, base.size() - std::string(end).size()) + replacement;
    return std::nullopt;
}

std::string base_name(const std::string& path) {
    // A path ending in a slash yields an empty name, which matches no suffix and is refused by
    // stored_name_as_file.
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directory_part(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::optional<std::string> stored_name_as_file(const std::string& stored) {
    std::string name = base_name(stored);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

}  // namespace morl_cli
