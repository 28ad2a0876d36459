// fuzz_input.h - what the fuzz targets share: drawing parameters from the
// front of the fuzzer's input, window sizes that reach down to one byte, and
// the abort that turns a broken promise of the library into a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "morl.h"

namespace morl_fuzz {

using Bytes = std::vector<unsigned char>;

// Reads parameters from the front of the input; once it runs dry every draw
// gives 0, so short inputs still make a valid (if plain) run.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    // A value in [low, high].
    int in_range(int low, int high) { return low + static_cast<int>(u16() % (high - low + 1)); }
    // Up to `most` bytes, fewer when the input ends first.
    Bytes bytes(size_t most) {
        size_t n = most < size_ ? most : size_;
        Bytes out(data_, data_ + n);
        data_ += n;
        size_ -= n;
        return out;
    }
    Bytes rest() { return bytes(size_); }
    size_t left() const { return size_; }

  private:
    const uint8_t* data_;
    size_t size_;
};

// A heap block of exactly `size` bytes, or a copy of `data` in one of exactly
// its size (a byte when empty), freed with the object: under the sanitizer
// any access past the end traps (malloc(0) gives a block of no bytes).
class ExactBlock {
  public:
    explicit ExactBlock(size_t size) : bytes_(static_cast<unsigned char*>(std::malloc(size))) {}
    explicit ExactBlock(const Bytes& data) : ExactBlock(data.empty() ? 1 : data.size()) {
        if (!data.empty()) std::memcpy(bytes_, data.data(), data.size());
    }
    ~ExactBlock() { std::free(bytes_); }
    ExactBlock(const ExactBlock&) = delete;
    ExactBlock& operator=(const ExactBlock&) = delete;
    unsigned char* get() const { return bytes_; }

  private:
    unsigned char* bytes_;
};

// A window size drawn from one byte: mostly tiny (1 to 16 bytes, so that the
// careful edges of every state run), sometimes mid-sized, sometimes whole.
inline uint32_t window_size(uint8_t code, uint32_t whole) {
    uint32_t size;
    if (code < 128)
        size = 1 + code % 16;
    else if (code < 240)
        size = 1 + (code - 128u) * 37;
    else
        size = whole;
    return size == 0 ? 1 : size;
}

// Reports a broken promise and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "morl fuzz finding: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

#define MORL_FUZZ_CHECK(condition, ...)                                                  \
    do {                                                                                 \
        if (!(condition)) ::morl_fuzz::fail("check failed: " #condition __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

}  // namespace morl_fuzz
