// counting_allocator.h - a caller's allocator for stream records that counts
// every block, tracks the live bytes and their peak, catches frees of blocks
// it never gave out, and can refuse one chosen allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "morl.h"

namespace morl_test {

class CountingAllocator {
  public:
    // Refuse the n-th allocation from now on (1 = the next one); 0: never.
    void fail_at(std::size_t n) { fail_at_ = n ? calls_ + n : 0; }

    // Hands the routines to a record, as a caller does before initialising.
    void attach(StreamRecord& record) {
        record.alloc_fn = &CountingAllocator::allocate;
        record.free_fn = &CountingAllocator::release;
        record.alloc_ctx = this;
    }

    std::size_t calls() const { return calls_; }
    std::size_t refused() const { return refused_; }
    std::size_t live_blocks() const { return live_.size(); }
    std::size_t live_bytes() const { return live_bytes_; }
    std::size_t peak_bytes() const { return peak_bytes_; }
    std::size_t largest_block() const { return largest_; }
    std::size_t bad_frees() const { return bad_frees_; }

    void reset_peak() { peak_bytes_ = live_bytes_; }

  private:
    static void* allocate(void* ctx, std::size_t bytes) {
        auto& self = *static_cast<CountingAllocator*>(ctx);
        ++self.calls_;
        if (self.fail_at_ && self.calls_ == self.fail_at_) {
            ++self.refused_;
            return nullptr;
        }
        void* block = std::malloc(bytes ? bytes : 1);
        if (!block) return nullptr;
        self.live_[block] = bytes;
        self.live_bytes_ += bytes;
        if (self.live_bytes_ > self.peak_bytes_) self.peak_bytes_ = self.live_bytes_;
        if (bytes > self.largest_) self.largest_ = bytes;
        return block;
    }

    static void release(void* ctx, void* block) {
        auto& self = *static_cast<CountingAllocator*>(ctx);
        if (!block) return;
        auto found = self.live_.find(block);
        if (found == self.live_.end()) {
            ++self.bad_frees_;
            return;
        }
        self.live_bytes_ -= found->second;
        self.live_.erase(found);
        std::free(block);
    }

    std::size_t calls_ = 0, fail_at_ = 0, refused_ = 0, bad_frees_ = 0;
    std::size_t live_bytes_ = 0, peak_bytes_ = 0, largest_ = 0;
    std::unordered_map<void*, std::size_t> live_;
};

}  // namespace morl_test
