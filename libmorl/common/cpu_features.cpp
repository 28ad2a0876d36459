// cpu_features.cpp - CPUID-based detection, resolved once per process.
#include "common/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/portable.h"

#if MORL_X86
#include <cpuid.h>
#endif

namespace morl {

namespace {

struct FeatureName {
    const char* name;
    uint32_t bit;
};

constexpr FeatureName kFeatureNames[] = {
    {"sse2", kCpuSse2},     {"ssse3", kCpuSsse3}, {"sse4.1", kCpuSse41},
    {"pclmul", kCpuPclmul}, {"avx2", kCpuAvx2},   {"bmi2", kCpuBmi2},    {"vpclmul", kCpuVpclmul},
};

// Set beside the features once they are known, so that 0 means "not yet".
constexpr uint32_t kResolved = 1u << 31;

#if MORL_X86
// The register state the OS saves on a context switch (XCR0); AVX code is
// only safe when it saves the SSE and AVX halves (bits 1 and 2).
uint64_t os_saved_state() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}
#endif

}  // namespace

uint32_t detect_cpu_features() {
    uint32_t features = 0;
#if MORL_X86
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    if (edx & bit_SSE2) features |= kCpuSse2;
    if (ecx & bit_SSSE3) features |= kCpuSsse3;
    if (ecx & bit_SSE4_1) features |= kCpuSse41;
    if (ecx & bit_PCLMUL) features |= kCpuPclmul;
    const bool avx_usable = (ecx & bit_OSXSAVE) && (ecx & bit_AVX) && (os_saved_state() & 6) == 6;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        if (ebx & bit_BMI2) features |= kCpuBmi2;
        if (avx_usable && (ebx & bit_AVX2)) features |= kCpuAvx2;
        if (avx_usable && (ecx & bit_VPCLMULQDQ)) features |= kCpuVpclmul;
    }
#endif
    return features;
}

uint32_t restrict_cpu_features(uint32_t detected, const char* override_text) {
    if (!override_text || !*override_text) return detected;
    if (std::strcmp(override_text, "portable") == 0) return 0;
    // A comma-separated list of names: keep only those (unknown names keep nothing).
    uint32_t allowed = 0;
    const char* p = override_text;
    while (*p) {
        const char* end = std::strchr(p, ',');
        const std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        for (const FeatureName& f : kFeatureNames)
            if (std::strlen(f.name) == len && std::memcmp(f.name, p, len) == 0) allowed |= f.bit;
        p += len;
        if (*p == ',') ++p;
    }
    return detected & allowed;
}

uint32_t cpu_features() {
    // Racing first callers compute the same value; whichever store wins, all
    // agree, so a relaxed atomic is enough.
    static std::atomic<uint32_t> resolved{0};
    uint32_t value = resolved.load(std::memory_order_relaxed);
    if (MORL_UNLIKELY(value == 0)) {
        value = kResolved | restrict_cpu_features(detect_cpu_features(), std::getenv("MORL_CPU_FEATURES"));
        resolved.store(value, std::memory_order_relaxed);
    }
    return value & ~kResolved;
}

}  // namespace morl
