// The CPU dispatch mechanism on a made-up operation: which row a feature set
// gets, and that calls reach the row this process chose, with their
// arguments (references included) passed through.
#include <gtest/gtest.h>

#include <string>

#include "common/cpu_dispatch.h"
#include "common/cpu_features.h"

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

}  // namespace
