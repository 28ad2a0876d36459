// cpu_paths.h - which version of each CPU-specific operation this process
// runs (cpu_dispatch.h), for the benchmark's report and for the tests that
// force the portable versions. Every dispatched operation has a line here.
#pragma once

#include <array>
#include <cstddef>

namespace morl {

struct CpuChoice {
    const char* operation;
    const char* path;  // the chosen row's name: "portable", "avx2", ...
};

inline constexpr std::size_t kCpuOperations = 4;

std::array<CpuChoice, kCpuOperations> cpu_choices();

}  // namespace morl
