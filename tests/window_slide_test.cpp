// The window slide's entry drop: every version this machine can run drops
// each entry by the slide's distance and turns those below it into 0, for
// any count (whole vectors and the rest).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "encode/window_slide.h"

namespace {

TEST(WindowSlide, EveryVersionDropsEachEntryAndClearsThoseBelow) {
    std::mt19937 rng(2718);
    for (const auto& path : morl::DropPositionsDispatch::paths()) {
        if (!morl::cpu_has(path.needs)) continue;
        for (const uint32_t by : {512u, 4096u, 32768u})
            for (uint32_t count = 0; count <= 40; ++count) {
                // The edges first (0, just below, at and above the drop, the
                // largest entry), then random ones.
                std::vector<uint16_t> entries = {0, static_cast<uint16_t>(by - 1), static_cast<uint16_t>(by),
                                                 static_cast<uint16_t>(by + 1), 65535};
                entries.resize(count);
                for (uint32_t i = std::min<uint32_t>(count, 5); i < count; ++i)
                    entries[i] = static_cast<uint16_t>(rng());
                std::vector<uint16_t> want = entries;
                for (uint16_t& e : want) e = e >= by ? static_cast<uint16_t>(e - by) : uint16_t{0};
                path.fn(entries.data(), count, by);
                EXPECT_EQ(entries, want) << path.name << " count " << count << " by " << by;
            }
    }
}

}  // namespace
