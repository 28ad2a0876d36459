// checksum.cpp - the exported checksum operations and their dispatch.
//
// Each checksum is called through a function pointer that starts at a
// resolver: the first call picks the fastest version the CPU allows (see
// cpu_features.h), stores it, and every later call goes straight there.
// Racing first calls pick the same version, so a relaxed atomic suffices.
#include <atomic>

#include "checksum/checksum.h"
#include "common/cpu_features.h"
#include "morl.h"
#include "checksum/x86/checksum_x86.h"

namespace morl {

namespace {

constexpr bool all_of(uint32_t features, uint32_t wanted) { return (features & wanted) == wanted; }

}  // namespace

ChecksumFn crc32_for([[maybe_unused]] uint32_t features) {
#if MORL_X86
    if (all_of(features, kCpuVpclmul | kCpuAvx2 | kCpuPclmul | kCpuSse41)) return crc32_vpclmul;
    if (all_of(features, kCpuPclmul | kCpuSse41)) return crc32_pclmul;
#endif
    return crc32_portable;
}

ChecksumFn stream_checksum_for([[maybe_unused]] uint32_t features) {
#if MORL_X86
    if (all_of(features, kCpuAvx2)) return stream_checksum_avx2;
    if (all_of(features, kCpuSsse3)) return stream_checksum_ssse3;
#endif
    return stream_checksum_portable;
}

namespace {

uint32_t resolve_crc32(uint32_t crc, const unsigned char* data, std::size_t length);
uint32_t resolve_stream_checksum(uint32_t value, const unsigned char* data, std::size_t length);

constinit std::atomic<ChecksumFn> crc32_impl{resolve_crc32};
constinit std::atomic<ChecksumFn> stream_checksum_impl{resolve_stream_checksum};

uint32_t resolve_crc32(uint32_t crc, const unsigned char* data, std::size_t length) {
    const ChecksumFn chosen = crc32_for(cpu_features());
    crc32_impl.store(chosen, std::memory_order_relaxed);
    return chosen(crc, data, length);
}

uint32_t resolve_stream_checksum(uint32_t value, const unsigned char* data, std::size_t length) {
    const ChecksumFn chosen = stream_checksum_for(cpu_features());
    stream_checksum_impl.store(chosen, std::memory_order_relaxed);
    return chosen(value, data, length);
}

}  // namespace

uint32_t stream_checksum(uint32_t value, const unsigned char* data, std::size_t length) {
    return stream_checksum_impl.load(std::memory_order_relaxed)(value, data, length);
}

uint32_t crc32(uint32_t crc, const unsigned char* data, std::size_t length) {
    return crc32_impl.load(std::memory_order_relaxed)(crc, data, length);
}

}  // namespace morl

extern "C" {

MORL_API uint32_t morlChecksum(uint32_t value, const unsigned char* data, size_t length) {
    return data ? morl::stream_checksum(value, data, length) : value;
}

MORL_API uint32_t morlCrc32(uint32_t crc, const unsigned char* data, size_t length) {
    return data ? morl::crc32(crc, data, length) : crc;
}

}  // extern "C"
