// stream_totals.cpp - the exact 64-bit totals of a stream of either
// direction, which the record's 32-bit words cannot hold past 4 GiB.
#include "common/stream_state.h"
#include "morl.h"

extern "C" {

MORL_API int morlStreamTotals(const StreamRecord* record, uint64_t* in_total, uint64_t* out_total) {
    const MorlState* state = morl::any_owned_state(record);
    if (!state) return MORL_STREAM_ERROR;
    if (in_total) *in_total = state->totals.in;
    if (out_total) *out_total = state->totals.out;
    return MORL_SUCCESS;
}

}  // extern "C"
