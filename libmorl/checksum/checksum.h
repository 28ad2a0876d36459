// checksum.h - CRC-32 and the stream checksum, with run-time chosen fast
// paths and the portable versions they must agree with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morl {

constexpr uint32_t kChecksumModulus = 65521;

// Portable versions: always built, and what the dispatch falls back to.
uint32_t stream_checksum_portable(uint32_t value, const unsigned char* data, std::size_t length);
uint32_t crc32_portable(uint32_t crc, const unsigned char* data, std::size_t length);

// The dispatched versions (the fastest the CPU supports).
uint32_t stream_checksum(uint32_t value, const unsigned char* data, std::size_t length);
uint32_t crc32(uint32_t crc, const unsigned char* data, std::size_t length);

// The versions the dispatch picks for a set of CPU features (cpu_features.h);
// the dispatched functions use them with cpu_features().
using ChecksumFn = uint32_t (*)(uint32_t, const unsigned char*, std::size_t);
ChecksumFn stream_checksum_for(uint32_t features);
ChecksumFn crc32_for(uint32_t features);

}  // namespace morl
