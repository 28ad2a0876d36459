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

// Joining (checksum_join.cpp): the value over A followed by B from the
// values over A and over B alone (each started afresh) and B's length, in
// O(log length_b) for CRC-32 and O(1) for the stream checksum. Chunks
// checksummed apart, on different threads say, join to the whole's value.
uint32_t crc32_join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);
uint32_t stream_checksum_join(uint32_t sum_a, uint32_t sum_b, uint64_t length_b);

}  // namespace morl
