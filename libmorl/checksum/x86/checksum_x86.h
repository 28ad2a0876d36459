// checksum_x86.h - the x86 fast paths of the checksums. Each has the
// signature and result of its portable version in checksum.h and may only be
// called when the CPU has the features its row in checksum.h's tables names
// (noted beside each here).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/portable.h"

#if MORL_X86

namespace morl {

uint32_t crc32_pclmul(uint32_t crc, const unsigned char* data, std::size_t length);   // pclmul, sse4.1
uint32_t crc32_vpclmul(uint32_t crc, const unsigned char* data, std::size_t length);  // + vpclmul, avx2

uint32_t stream_checksum_ssse3(uint32_t value, const unsigned char* data, std::size_t length);  // ssse3
uint32_t stream_checksum_avx2(uint32_t value, const unsigned char* data, std::size_t length);   // avx2

}  // namespace morl

#endif
