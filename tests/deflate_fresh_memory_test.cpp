// The encoder never lets memory it has not written decide anything: streams
// whose allocations arrive filled with different patterns write the same
// bytes, also when retunes move a stream between the single-probe level,
// the chain levels and the cost levels (each reads the hash chains that
// the others left behind), and between the cost levels' chains and trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "morl.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

// Hands out blocks filled with one byte, as a heap that reuses memory might.
struct FillingAllocator {
    unsigned char fill;

    static void* allocate(void* ctx, std::size_t bytes) {
        void* p = std::malloc(bytes);
        if (p) std::memset(p, static_cast<const FillingAllocator*>(ctx)->fill, bytes);
        return p;
    }
    static void release(void*, void* block) { std::free(block); }
};

// Encodes `data` in 5000-byte windows, retuning through `levels` one window
// after another, with the stream's blocks allocated by `allocator`.
Bytes encode_with(const Bytes& data, const std::vector<int>& levels, FillingAllocator& allocator) {
    StreamRecord r{};
    r.alloc_fn = &FillingAllocator::allocate;
    r.free_fn = &FillingAllocator::release;
    r.alloc_ctx = &allocator;
    EXPECT_EQ(deflateInitFormat(&r, levels.front(), MORL_FORMAT_RAW, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION,
                                sizeof r),
              MORL_SUCCESS);
    Bytes out(morlEncodeBound(MORL_FORMAT_RAW, data.size()) + 1024);
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    constexpr std::size_t kWindow = 5000;
    for (std::size_t at = 0, step = 0; at < data.size(); at += kWindow, ++step) {
        if (step > 0) {
            EXPECT_EQ(deflateRetune(&r, levels[step % levels.size()], MORL_STRATEGY_DEFAULT), MORL_SUCCESS);
        }
        r.in_ptr = data.data() + at;
        r.in_avail = static_cast<uint32_t>(std::min(kWindow, data.size() - at));
        EXPECT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
        EXPECT_EQ(r.in_avail, 0u);
    }
    EXPECT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    out.resize(r.out_total);
    deflateEnd(&r);
    return out;
}

TEST(DeflateFreshMemory, AllocationPatternsNeverChangeTheStream) {
    const Bytes text = generate(DataKind::text, 300000, 7);
    // 8 and 9 read each other's matches: level 8's hash chains as trees,
    // level 9's trees as chains.
    const std::vector<std::vector<int>> schedules = {{1}, {2}, {1, 6}, {1, 2, 3}, {1, 9, 2, 8}, {6, 1}, {8, 9}, {9, 8}};
    for (const auto& levels : schedules) {
        std::string what = "levels";
        for (int level : levels) {
            what += ' ';
            what += std::to_string(level);
        }
        FillingAllocator zeros{0x00}, ones{0xff}, mixed{0x5a};
        const Bytes expected = encode_with(text, levels, zeros);
        EXPECT_TRUE(encode_with(text, levels, ones) == expected) << what << ": 0xff-filled memory";
        EXPECT_TRUE(encode_with(text, levels, mixed) == expected) << what << ": 0x5a-filled memory";
        Bytes back(text.size());
        size_t used = 0, produced = 0;
        ASSERT_EQ(morlDecode(MORL_FORMAT_RAW, expected.data(), expected.size(), back.data(), back.size(), &used,
                             &produced),
                  MORL_SUCCESS)
            << what;
        EXPECT_TRUE(produced == text.size() && back == text) << what << ": decoded other bytes";
    }
}

}  // namespace
}  // namespace morl_test
