// stream_state.h - what every stream's private state shares: which direction
// it runs, which record owns it, and the allocator it was created with.
//
// A record's `state` word points to one of these. Checking the kind and the
// owner on every call turns a record used with the wrong operation, a copied
// record, or one used after its End call into MORL_STREAM_ERROR instead of
// undefined behaviour.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "morl.h"

namespace morl {

enum class StreamKind : uint32_t { compressing = 0x636f6d70u, decompressing = 0x6465636fu };

// The allocator a stream was opened with, captured at initialisation so that
// release uses the same pair even if the caller changes the record's fields.
struct Allocator {
    MorlAllocFn alloc_fn = nullptr;
    MorlFreeFn free_fn = nullptr;
    void* ctx = nullptr;

    static Allocator from_record(const StreamRecord& record) {
        return Allocator{record.alloc_fn, record.free_fn, record.alloc_ctx};
    }
    void* allocate(std::size_t bytes) const;
    void release(void* block) const;

    // Constructs a T in memory from this allocator; null on failure.
    template <class T, class... Args>
    T* create(Args&&... args) const {
        void* memory = allocate(sizeof(T));
        return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
    }
    template <class T>
    void destroy(T* object) const {
        if (!object) return;
        object->~T();
        release(object);
    }
};

// A stream's input taken and output written, in 64 bits: the record's
// 32-bit totals wrap past 4 GiB, these do not (morlStreamTotals reads them).
// Each direction adds to them where it adds to the record's totals.
struct StreamTotals {
    uint64_t in = 0;
    uint64_t out = 0;
};

}  // namespace morl

// The common head of both directions' states.
struct MorlState {
    morl::StreamKind kind;
    StreamRecord* owner;
    morl::Allocator allocator;
    morl::StreamTotals totals;
};

namespace morl {

// The record's state if it is an open stream of `kind` owned by `record`.
inline MorlState* owned_state(StreamRecord* record, StreamKind kind) {
    if (!record || !record->state) return nullptr;
    MorlState* state = record->state;
    if (state->kind != kind || state->owner != record) return nullptr;
    return state;
}

// The record's state if it is an open stream of either direction owned by
// `record`.
inline const MorlState* any_owned_state(const StreamRecord* record) {
    if (!record || !record->state) return nullptr;
    const MorlState* state = record->state;
    if (state->kind != StreamKind::compressing && state->kind != StreamKind::decompressing) return nullptr;
    return state->owner == record ? state : nullptr;
}

// Refuses a call for a bad argument or state: the record's message says
// which (when there is a record to hold it), and the result is
// MORL_STREAM_ERROR. `why` is a static text.
inline int refuse(StreamRecord* record, const char* why) {
    if (record) record->message = why;
    return MORL_STREAM_ERROR;
}
// Refusals both directions make.
inline constexpr const char* kWindowWithoutAddress = "in_avail or out_avail without an address";
inline constexpr const char* kUnknownFlush = "unknown flush mode";

// Initialisers' shared checks: MORL_SUCCESS or the code to return.
int check_init_arguments(StreamRecord* record, const char* version, int record_size);

}  // namespace morl
