// Choosing CPU-specific code: the MORL_CPU_FEATURES override, the dispatch
// mechanism on a made-up operation (which row a feature set gets; calls reach
// the chosen row with their arguments, references included), and the
// library's operations in a process with the override set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "common/cpu_dispatch.h"
#include "common/cpu_features.h"
#include "cpu_paths.h"

namespace {

using morl::CpuPath;

// Each version adds its own tag to the value behind the reference, so a call
// shows both which version ran and that the reference reached it.
int add_wide(int& value, int step) { return value += 1000 * step; }
int add_narrow(int& value, int step) { return value += 100 * step; }
int add_portable(int& value, int step) { return value += step; }

constexpr CpuPath<int(int&, int)> kMadeUpPaths[] = {
    {"wide", morl::kCpuAvx2 | morl::kCpuBmi2, add_wide},
    {"narrow", morl::kCpuSsse3, add_narrow},
    {"portable", 0, add_portable},
};
using MadeUp = morl::CpuDispatch<kMadeUpPaths>;

TEST(CpuDispatch, ChoosesTheFirstRowTheFeaturesMeet) {
    using namespace morl;
    struct Case {
        uint32_t features;
        const char* want;
    };
    const Case cases[] = {
        {0, "portable"},
        {kCpuAvx2, "portable"},                          // a row needs all of its bits
        {kCpuSsse3, "narrow"},
        {kCpuAvx2 | kCpuBmi2, "wide"},
        {kCpuAvx2 | kCpuBmi2 | kCpuSsse3, "wide"},       // the earlier row wins
        {kCpuSse2 | kCpuSsse3 | kCpuAvx2, "narrow"},
    };
    for (const Case& c : cases) EXPECT_STREQ(MadeUp::choose(c.features).name, c.want) << c.features;
    static_assert(MadeUp::choose(0).fn == add_portable, "choose() is usable at compile time");
    EXPECT_EQ(MadeUp::paths().size(), 3u);
}

TEST(CpuDispatch, CallsRunTheChosenRowFromTheFirstCallOn) {
    const MadeUp::Path& chosen = MadeUp::chosen();
    EXPECT_EQ(&chosen, &MadeUp::choose(morl::cpu_features()));
    int value = 0;
    int expected = 0;
    for (int step = 1; step <= 3; ++step) {  // the first call resolves, the rest go straight there
        int alone = expected;
        expected = chosen.fn(alone, step);
        EXPECT_EQ(MadeUp::call(value, step), expected) << chosen.name << " call " << step;
        EXPECT_EQ(value, expected) << "the reference argument reached the version";
    }
}

TEST(CpuFeatures, OverrideTextRestrictsTheDetectedSet) {
    using namespace morl;
    const uint32_t all =
        kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuPclmul | kCpuAvx2 | kCpuBmi2 | kCpuVpclmul;
    struct Case {
        uint32_t detected;
        const char* text;
        uint32_t want;
    };
    const Case cases[] = {
        {all, nullptr, all},
        {all, "", all},
        {all, "portable", 0},
        {all, "ssse3,pclmul", kCpuSsse3 | kCpuPclmul},
        {all, "sse4.1,,vpclmul", kCpuSse41 | kCpuVpclmul},
        {kCpuSsse3, "ssse3,avx2", kCpuSsse3},  // never more than detected
        {all, "avx", 0},                       // names match whole
        {all, "bogus", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(restrict_cpu_features(c.detected, c.text), c.want) << (c.text ? c.text : "(null)");
}

// Holds in any process; CTest runs it again with the override set (and the
// test below in a fresh process of its own). Prints the choices, so that a
// test log shows which versions ran.
TEST(CpuFeatures, ProcessUsesTheRestrictedSet) {
    const char* text = std::getenv("MORL_CPU_FEATURES");
    const uint32_t features = morl::cpu_features();
    EXPECT_EQ(features, morl::restrict_cpu_features(morl::detect_cpu_features(), text));
    const bool portable = text && std::string(text) == "portable";
    if (portable) {
        EXPECT_EQ(features, 0u);
    }
    std::printf("MORL_CPU_FEATURES=%s:", text ? text : "(unset)");
    for (const morl::CpuChoice& c : morl::cpu_choices()) {
        std::printf(" %s %s;", c.operation, c.path);
        if (portable) {
            EXPECT_STREQ(c.path, "portable") << c.operation;
        }
    }
    std::printf("\n");
}

TEST(CpuFeatures, PortableOverrideReachesAFreshProcess) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) GTEST_SKIP() << "cannot find this test program";
    self[n] = '\0';
    const std::string command = std::string("MORL_CPU_FEATURES=portable '") + self +
                                "' --gtest_filter=CpuFeatures.ProcessUsesTheRestrictedSet:Checksum.KnownAnswers"
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // 126/127: the shell cannot start this program, as under an emulator
    // that the kernel does not know of.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        GTEST_SKIP() << "cannot start a fresh process of this program here";
    EXPECT_EQ(status, 0) << command;
}

}  // namespace
