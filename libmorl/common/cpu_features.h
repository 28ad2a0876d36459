// cpu_features.h - which optional instruction sets this process may use.
//
// Detected once per process (thread-safely) and then fixed. The environment
// variable MORL_CPU_FEATURES, read at that one detection, can restrict the
// set so that tests and the benchmark can run the portable or a middle path
// in a fresh process:
//   MORL_CPU_FEATURES=portable          no optional instruction set at all
//   MORL_CPU_FEATURES=ssse3,pclmul      only these (and only if present)
// Unset or empty leaves the detected set as it is. Code that has a
// CPU-specific version is chosen through cpu_dispatch.h, which asks here.
#pragma once

#include <cstdint>

namespace morl {

// One bit per instruction set that some fast path of the library uses.
enum CpuFeature : uint32_t {
    kCpuSsse3 = 1u << 0,
    kCpuSse41 = 1u << 1,
    kCpuPclmul = 1u << 3,    // 64-bit carry-less multiply on 128-bit vectors
    kCpuAvx2 = 1u << 4,      // includes the OS saving the 256-bit registers
    kCpuBmi2 = 1u << 5,
    kCpuVpclmul = 1u << 6,   // carry-less multiply on 256-bit vectors
    kCpuSse2 = 1u << 7,      // always there on x86-64, not on every i686
};

// The features this process may use: detected and restricted on first call,
// the same value ever after.
uint32_t cpu_features();

inline bool cpu_has(uint32_t wanted) { return (cpu_features() & wanted) == wanted; }

// The pieces of cpu_features(), for tests: what this CPU and OS support, and
// the restriction an override text (null: none) makes to a detected set.
uint32_t detect_cpu_features();
uint32_t restrict_cpu_features(uint32_t detected, const char* override_text);

}  // namespace morl
