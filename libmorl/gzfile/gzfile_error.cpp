// gzfile_error.cpp - the handle's last error: a code and a text kept in the
// handle (the system's reason included), so gzlasterror can hand out a
// library-owned text that stays valid until the next operation on the file.
#include <cstdio>
#include <cstring>

#include "gzfile/gzfile.h"

namespace morl::gz {

namespace {

bool is_sticky(int code) {
    return code == MORL_FILE_ERROR || code == MORL_DATA_ERROR || code == MORL_BUFFER_ERROR ||
           code == MORL_MEMORY_ERROR;
}

// strerror_r comes in two shapes; this takes either.
[[maybe_unused]] const char* reason_text(int result, const char* buffer) { return result == 0 ? buffer : "unknown error"; }
[[maybe_unused]] const char* reason_text(const char* result, const char*) { return result; }

}  // namespace

int record_error(GzFile* file, int code, const char* what, const char* detail, bool sticky) {
    ErrorState& error = file->error;
    // A sticky error is the one worth reporting: later ones are its echoes.
    if (error.sticky) return code;
    error.code = code;
    error.sticky = sticky;
    if (detail)
        std::snprintf(error.text, sizeof error.text, "%s: %s", what, detail);
    else
        std::snprintf(error.text, sizeof error.text, "%s", what);
    return code;
}

int set_error_detail(GzFile* file, int code, const char* what, const char* detail) {
    return record_error(file, code, what, detail, is_sticky(code));
}

int set_error(GzFile* file, int code, const char* text) { return set_error_detail(file, code, text, nullptr); }

int set_system_error(GzFile* file, const char* what, int errnum, bool sticky) {
    char buffer[128] = {};
    const char* reason = reason_text(strerror_r(errnum, buffer, sizeof buffer), buffer);
    return record_error(file, MORL_FILE_ERROR, what, reason, sticky);
}

void clear_error(GzFile* file) { file->error = ErrorState{}; }

bool wrong_direction(GzFile* file, Direction way) {
    if (file->mode.direction == way) return false;
    set_error(file, MORL_STREAM_ERROR,
              way == Direction::read ? "file not open for reading" : "file not open for writing");
    return true;
}

}  // namespace morl::gz

extern "C" MORL_API const char* gzlasterror(GzFile* file, int* code) {
    if (!file) {
        if (code) *code = MORL_STREAM_ERROR;
        return "no file handle";
    }
    if (code) *code = file->error.code;
    return file->error.code == MORL_SUCCESS ? "" : file->error.text;
}
