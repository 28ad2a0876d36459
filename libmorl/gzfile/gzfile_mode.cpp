// gzfile_mode.cpp - mode texts of the file layer.
#include <fcntl.h>

#include "gzfile/gzfile_mode.h"

namespace morl::gz {

namespace {

// Returns -1 for a letter that names no strategy, which parse_mode tests with >= 0. Case matters:
// 'f' and 'F' choose different strategies.
int strategy_for_letter(char letter) {
    switch (letter) {
        case 'f': return MORL_STRATEGY_FILTERED;
        case 'h': return MORL_STRATEGY_LITERALS_ONLY;
        case 'R': return MORL_STRATEGY_RUN_LENGTH;
        case 'F': return MORL_STRATEGY_FIXED_CODES;
        default: return -1;
    }
}

}  // namespace

bool parse_mode(const char* text, Mode* mode) {
    if (!text || !mode) return false;
    // Filled in locally and copied out only on success, so a refused text leaves the caller's Mode
    // untouched.
    Mode parsed;
    bool have_direction = false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == 'r' || c == 'w' || c == 'a') {
            if (have_direction) return false;
            have_direction = true;
            parsed.direction = c == 'r' ? Direction::read : Direction::write;
            parsed.append = c == 'a';
        } else if (c >= '0' && c <= '9') {
            // Each digit stands alone: "w16" gives level 6, not 16.
            parsed.level = c - '0';
        } else if (strategy_for_letter(c) >= 0) {
            parsed.strategy = strategy_for_letter(c);
        } else if (c == 'x') {
            parsed.exclusive = true;
        } else if (c != 'b') {
            return false;
        }
    }
    if (!have_direction) return false;
    // Checked after the loop because 'x' may come before the direction, as in "xr".
    if (parsed.exclusive && parsed.direction == Direction::read) return false;
    *mode = parsed;
    return true;
}

int open_flags(const Mode& mode) {
    if (mode.direction == Direction::read) return O_RDONLY;
    // O_CREAT is set for both 'w' and 'a', and O_EXCL needs it to have a defined effect.
    int flags = O_WRONLY | O_CREAT;
    flags |= mode.append ? O_APPEND : O_TRUNC;
    if (mode.exclusive) flags |= O_EXCL;
    return flags;
}

}  // namespace morl::gz
