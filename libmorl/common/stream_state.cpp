// stream_state.cpp - allocation through the caller's routines or our own, and
// the argument checks every initialiser makes.
#include "common/stream_state.h"

#include <cstdlib>
#include <cstring>

namespace morl {

void* Allocator::allocate(std::size_t bytes) const {
    if (bytes == 0) bytes = 1;
    return alloc_fn ? alloc_fn(ctx, bytes) : std::malloc(bytes);
}

void Allocator::release(void* block) const {
    if (!block) return;
    if (free_fn)
        free_fn(ctx, block);
    else
        std::free(block);
}

int check_init_arguments(StreamRecord* record, const char* version, int record_size) {
    // Nothing is written to a record of another layout.
    if (!version || version[0] != MORL_VERSION[0] || record_size != int{sizeof(StreamRecord)})
        return MORL_VERSION_ERROR;
    if (!record) return MORL_STREAM_ERROR;
    // A caller's allocator comes as a pair: mixing theirs with ours would free
    // blocks through the wrong routine.
    if ((record->alloc_fn == nullptr) != (record->free_fn == nullptr))
        return refuse(record, "alloc_fn and free_fn must be set together");
    return MORL_SUCCESS;
}

}  // namespace morl
