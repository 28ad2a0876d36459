// test_data.h - data the suites share: the benchmark corpus (when MORL_CORPUS
// names its folder), generated inputs, and files on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morl_test {

using Bytes = std::vector<unsigned char>;

// The corpus folder from MORL_CORPUS, or nothing when unset or missing.
std::optional<std::filesystem::path> corpus_dir();

// Every regular file of the corpus, sorted by name; empty without a corpus.
std::vector<std::filesystem::path> corpus_files();

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& data);

// True in a sanitizer build, where suites use corpus slices and generated
// data instead of whole-corpus sweeps.
bool sanitizer_build();

// Kinds of generated data, each deterministic for a given seed.
enum class DataKind { random, runs, text, small_deltas, zeros };
const char* data_kind_name(DataKind kind);
Bytes generate(DataKind kind, std::size_t size, uint32_t seed);

// A fresh, empty temporary directory, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace morl_test
