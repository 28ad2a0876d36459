// checksum.h - CRC-32 and the stream checksum: the portable versions, the
// tables of versions the CPU dispatch chooses from, and the dispatched
// entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checksum/x86/checksum_x86.h"
#include "common/cpu_dispatch.h"

namespace morl {

constexpr uint32_t kChecksumModulus = 65521;

using ChecksumSignature = uint32_t(uint32_t value, const unsigned char* data, std::size_t length);
using ChecksumFn = ChecksumSignature*;

// Portable versions: always built, and the last row of each table.
uint32_t stream_checksum_portable(uint32_t value, const unsigned char* data, std::size_t length);
uint32_t crc32_portable(uint32_t crc, const unsigned char* data, std::size_t length);

// Every version, best first, with the features it needs (cpu_dispatch.h).
inline constexpr CpuPath<ChecksumSignature> kCrc32Paths[] = {
#if MORL_X86
    {"vpclmul", kCpuVpclmul | kCpuAvx2 | kCpuPclmul | kCpuSse41, crc32_vpclmul},
    {"pclmul", kCpuPclmul | kCpuSse41, crc32_pclmul},
#endif
    {"portable", 0, crc32_portable},
};
inline constexpr CpuPath<ChecksumSignature> kStreamChecksumPaths[] = {
#if MORL_X86
    {"avx2", kCpuAvx2, stream_checksum_avx2},
    {"ssse3", kCpuSsse3, stream_checksum_ssse3},
#endif
    {"portable", 0, stream_checksum_portable},
};
using Crc32Dispatch = CpuDispatch<kCrc32Paths>;
using StreamChecksumDispatch = CpuDispatch<kStreamChecksumPaths>;

// The dispatched versions: the best the CPU (and MORL_CPU_FEATURES) allows.
uint32_t stream_checksum(uint32_t value, const unsigned char* data, std::size_t length);
uint32_t crc32(uint32_t crc, const unsigned char* data, std::size_t length);

// Joining (checksum_join.cpp): the value over A followed by B from the
// values over A and over B alone (each started afresh) and B's length, in
// O(log length_b) for CRC-32 and O(1) for the stream checksum. Chunks
// checksummed apart, on different threads say, join to the whole's value.
uint32_t crc32_join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);
uint32_t stream_checksum_join(uint32_t sum_a, uint32_t sum_b, uint64_t length_b);

}  // namespace morl
