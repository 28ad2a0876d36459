// gzfile_position.cpp - positions in uncompressed bytes: gzseek, gztell and
// gzrewind. A writer only moves forward (by writing zeros); a reader moves
// forward by decoding and dropping, and back within the data it still holds
// or else by decoding again from the start.
#include <climits>

#include "gzfile/gzfile.h"

namespace morl::gz {

namespace {

constexpr int kFromStart = 0;
constexpr int kFromCurrent = 1;

// Positions are 64-bit inside; where `long` is narrower, one that does not
// fit is reported as -1 rather than cut.
long as_long(int64_t position) { return position > LONG_MAX ? -1 : static_cast<long>(position); }

int64_t current_position(const GzFile* file) {
    return file->reading() ? reader_position(file) : file->position;
}

long seek_writer(GzFile* file, int64_t target) {
    if (target < file->position) {
        set_error(file, MORL_STREAM_ERROR, "gzseek: a file being written cannot move back");
        return -1;
    }
    if (!writer_append_zeros(file, static_cast<uint64_t>(target - file->position))) return -1;
    return as_long(file->position);
}

long seek_reader(GzFile* file, int64_t target) {
    ReaderState& r = file->reader;
    // Pushed-back bytes are forgotten: the data is read from the file again.
    r.push_back_count = 0;
    r.hit_end = false;
    const int64_t buffered_end = r.output_start + static_cast<int64_t>(r.output_length);
    if (target >= r.output_start && target <= buffered_end) {
        r.output_next = static_cast<std::size_t>(target - r.output_start);
        return as_long(target);
    }
    int64_t from = r.output_start + static_cast<int64_t>(r.output_next);
    if (target < from) {
        if (!reader_restart(file)) return -1;
        from = 0;
    }
    // A target past the end of the data stops at the end.
    if (reader_skip(file, static_cast<uint64_t>(target - from)) < 0) return -1;
    return as_long(reader_position(file));
}

}  // namespace

}  // namespace morl::gz

using namespace morl::gz;

extern "C" {

MORL_API long gzseek(GzFile* file, long offset, int origin) {
    if (!file) return -1;
    if (file->error.sticky) return -1;
    int64_t target = 0;
    if (origin == kFromStart) {
        target = offset;
    } else if (origin == kFromCurrent) {
        if (__builtin_add_overflow(current_position(file), int64_t{offset}, &target)) target = -1;
    } else {
        set_error(file, MORL_STREAM_ERROR, "gzseek: origin must be 0 (start) or 1 (current)");
        return -1;
    }
    if (target < 0) {
        set_error(file, MORL_STREAM_ERROR, "gzseek: position before the start");
        return -1;
    }
    if (target > LONG_MAX) {
        set_error(file, MORL_STREAM_ERROR, "gzseek: position beyond what a long holds");
        return -1;
    }
    return file->reading() ? seek_reader(file, target) : seek_writer(file, target);
}

MORL_API long gztell(GzFile* file) {
    if (!file) return -1;
    return as_long(current_position(file));
}

MORL_API int gzrewind(GzFile* file) {
    if (!file) return -1;
    if (file->writing()) return gzseek(file, 0, kFromStart) == 0 ? 0 : -1;
    return reader_restart(file) ? 0 : -1;
}

}  // extern "C"
