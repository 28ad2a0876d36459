// version.cpp - the library's version text, build flags and result texts.
#include <climits>
#include <cstdint>

#include "morl.h"

namespace {

// Two-bit size field of the build flags: 0: 2 bytes, 1: 4, 2: 8, 3: other.
constexpr unsigned long size_code(unsigned long bytes) {
    return bytes == 2 ? 0 : bytes == 4 ? 1 : bytes == 8 ? 2 : 3;
}

#ifdef NDEBUG
// NDEBUG is also the macro that turns the standard assert off, so this flag follows the
// assertions.
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Asked in a nested #if because a preprocessor without __has_feature could not parse the call,
// even behind a defined() test on the same line.
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

constexpr unsigned long build_flags() {
    // With 8-byte pointers and 8-byte long: 1 | 2 << 2 | 2 << 4 = 41, plus 256 in a debug build.
    return size_code(sizeof(uint32_t)) | size_code(sizeof(void*)) << 2 | size_code(sizeof(long)) << 4 |
           (kDebugBuild ? MORL_BUILD_DEBUG : 0) | (kSanitizerBuild ? MORL_BUILD_SANITIZERS : 0);
}

}  // namespace

extern "C" {

MORL_API const char* morlVersionText(void) { return MORL_VERSION; }

MORL_API unsigned long morlBuildFlags(void) { return build_flags(); }

MORL_API const char* morlResultText(int code) {
    switch (code) {
// Makes one case per entry of the list, so two entries with the same value would not compile.
#define MORL_RESULT_TEXT_CASE_(name, value, text) \
    case value:                                 \
        return text;
        MORL_RESULT_CODES(MORL_RESULT_TEXT_CASE_)
#undef MORL_RESULT_TEXT_CASE_
    }
    // Reached by values outside the list, such as 3 or -7, so the result is never null.
    return "unknown result code";
}

}  // extern "C"
