/*
 * Supplies test bytes from corpus files found through an environment variable, from seeded
 * generators, and from files read or written whole. A missing corpus becomes an empty list, while
 * a file that cannot be opened throws. generate keeps no state between calls, so kind, size and
 * seed alone decide its result. A TempDir owns its directory until destruction, so paths taken
 * from it must not be used after that.
 */
#include "support/test_data.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "morl.h"

namespace morl_test {

std::optional<std::filesystem::path> corpus_dir() {
    const char* dir = std::getenv("MORL_CORPUS");
    if (!dir || !*dir || !std::filesystem::is_directory(dir)) return std::nullopt;
    return std::filesystem::path(dir);
}

std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    auto dir = corpus_dir();
    if (!dir) return files;
    for (const auto& entry : std::filesystem::directory_iterator(*dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration has no set order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

bool sanitizer_build() { return (morlBuildFlags() & MORL_BUILD_SANITIZERS) != 0; }

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

const char* data_kind_name(DataKind kind) {
    switch (kind) {
        case DataKind::random: return "random";
        case DataKind::runs: return "runs";
        case DataKind::text: return "text";
        case DataKind::small_deltas: return "small_deltas";
        case DataKind::zeros: return "zeros";
    }
    return "?";
}

Bytes generate(DataKind kind, std::size_t size, uint32_t seed) {
    // The standard fixes this engine's sequence, and the draws use plain % instead of
    // distributions, whose results differ between libraries. Adding or reordering a draw changes
    // the bytes a seed gives.
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    switch (kind) {
        case DataKind::random:
            while (out.size() < size) out.push_back(static_cast<unsigned char>(rng()));
            break;
        case DataKind::runs:
            while (out.size() < size) {
                auto byte = static_cast<unsigned char>(rng() % 4);
                // Runs last 1 to 300 bytes, cut off at size; neighbours may draw the same value
                // and merge.
                std::size_t run = 1 + rng() % 300;
                for (std::size_t i = 0; i < run && out.size() < size; ++i) out.push_back(byte);
            }
            break;
        case DataKind::text: {
            static const char* const words[] = {
                "the ", "stream ", "of ", "bytes ", "compresses ", "well ", "when ", "words ",
                "repeat, ", "and ", "a ", "window ", "remembers ", "them.\n", "Lines ", "end ",
                "here; ", "others ", "carry ", "on ", "longer ", "than ", "before. "};
            while (out.size() < size) {
                const char* w = words[rng() % std::size(words)];
                for (; *w && out.size() < size; ++w) out.push_back(static_cast<unsigned char>(*w));
            }
            break;
        }
        case DataKind::small_deltas: {
            // A slowly wandering signal: each byte differs from the last by a
            // small amount, as sampled measurements do.
            int value = 128;
            while (out.size() < size) {
                // The cast comes before the subtraction so that steps can be negative: 0..6
                // becomes -3..3. From 254, a step of 3 gives 257, clamped to 255.
                value += static_cast<int>(rng() % 7) - 3;
                value = std::clamp(value, 0, 255);
                out.push_back(static_cast<unsigned char>(value));
            }
            break;
        }
        case DataKind::zeros:
            out.assign(size, 0);
            break;
    }
    return out;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morl-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern has to be a writable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace morl_test
