// buffer_windows.h - whole buffers of any size_t length fed to a stream
// record, whose windows count in 32 bits, one window at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace morl {

// The largest window the whole-buffer operations give a record. Any size up
// to UINT32_MAX would do; a power of two keeps the windows aligned.
constexpr std::size_t kMaxBufferWindow = std::size_t{1} << 31;

// The part of a buffer not yet given to a record window. The window itself
// (pointer and count) lives in the record, which advances the pointer
// through the buffer; the next window starts where the last one ended.
struct BufferRest {
    std::size_t left;
    std::size_t window_limit;  // 1 .. kMaxBufferWindow

    // True when the window (`avail` bytes left in it) is used up and more of
    // the buffer is left for the next one.
    bool can_refill(uint32_t avail) const { return avail == 0 && left > 0; }
    // True when the window is used up and nothing is left to open.
    bool exhausted(uint32_t avail) const { return avail == 0 && left == 0; }

    // Opens the next window when the current one is used up.
    void refill(uint32_t& avail) {
        if (!can_refill(avail)) return;
        const std::size_t n = std::min(left, window_limit);
        avail = static_cast<uint32_t>(n);
        left -= n;
    }
};

}  // namespace morl
