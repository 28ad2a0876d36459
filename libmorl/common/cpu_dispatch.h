// cpu_dispatch.h - the one way the library chooses CPU-specific code.
//
// An operation that has CPU-specific versions lists them in a constexpr
// table, best first, each row naming the CpuFeature bits it needs; the last
// row is the portable version and needs none (checked at compile time):
//
//   constexpr CpuPath<uint32_t(uint32_t, const unsigned char*, std::size_t)> kCrc32Paths[] = {
//   #if MORL_X86
//       {"pclmul", kCpuPclmul | kCpuSse41, crc32_pclmul},
//   #endif
//       {"portable", 0, crc32_portable},
//   };
//   using Crc32Dispatch = CpuDispatch<kCrc32Paths>;
//   ... Crc32Dispatch::call(crc, data, length) ...
//
// call() goes through an atomic function pointer that starts at a resolver:
// the first call picks the first row whose needs cpu_features() meets,
// stores it and runs it; every later call is one relaxed load and an
// indirect call, with no feature test. Racing first calls store the same
// pointer (cpu_features() is fixed per process), so relaxed order suffices.
//
// Adding a path: build it in a file of its own (x86/, or named for the
// feature) with __attribute__((target(...))) - or, when it is the portable
// code compiled for more instructions, as a target-attributed wrapper beside
// it (the decoder's fast loop) - declare it and write its row under
// #if MORL_X86 so that other targets compile it away, and place the row
// above the rows it beats. A feature not yet in CpuFeature gets its bit,
// its detection and its MORL_CPU_FEATURES name in cpu_features.cpp. A new
// operation also gets a line in cpu_paths.cpp (so that the benchmark and the
// tests name its choice) and its tests a place in the cpu_paths_* entries
// of tests/CMakeLists.txt.
//
// Forcing a path: cpu_features() honours MORL_CPU_FEATURES (cpu_features.h),
// so a process started with MORL_CPU_FEATURES=portable runs every
// operation's portable row; CTest runs the unit tests again that way and
// with a middle set. choose(features) tells which row a feature set gets,
// chosen() which row this process uses (the benchmark and tests print it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>

#include "common/cpu_features.h"
#include "common/portable.h"

namespace morl {

// One version of an operation of type Signature (a function type).
template <class Signature>
struct CpuPath {
    using Function = Signature;
    const char* name;  // short, for tests and the benchmark: "portable", "avx2", ...
    uint32_t needs;    // CpuFeature bits that must all be present
    Signature* fn;
};

template <const auto& kPaths,
          class Signature = typename std::remove_cvref_t<decltype(kPaths[0])>::Function>
class CpuDispatch;

template <const auto& kPaths, class R, class... Args>
class CpuDispatch<kPaths, R(Args...)> {
public:
    using Path = CpuPath<R(Args...)>;
    static constexpr std::size_t kCount = std::size(kPaths);
    static_assert(kPaths[kCount - 1].needs == 0, "the last path is the portable one and needs no feature");

    static constexpr std::span<const Path> paths() { return kPaths; }

    // The first row, in order of preference, that `features` can run.
    static constexpr const Path& choose(uint32_t features) {
        for (const Path& p : kPaths)
            if ((features & p.needs) == p.needs) return p;
        return kPaths[kCount - 1];
    }

    // The row this process runs.
    static const Path& chosen() { return choose(cpu_features()); }

    MORL_FORCE_INLINE static R call(Args... args) {
        return slot_.load(std::memory_order_relaxed)(std::forward<Args>(args)...);
    }

private:
    static R first_call(Args... args) {
        R (*const fn)(Args...) = chosen().fn;
        slot_.store(fn, std::memory_order_relaxed);
        return fn(std::forward<Args>(args)...);
    }

    // first_call until the first call has chosen; the chosen row's function after.
    constinit static inline std::atomic<R (*)(Args...)> slot_{&first_call};
};

}  // namespace morl
