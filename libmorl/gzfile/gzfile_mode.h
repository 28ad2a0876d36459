// gzfile_mode.h - the mode text of gzopen and gzfdopen, parsed into what the
// file layer needs: the direction, how to open the file, and the encoder's
// level and strategy.
#pragma once

#include "morl.h"

namespace morl::gz {

enum class Direction { read, write };

struct Mode {
    Direction direction = Direction::read;
    bool append = false;     // "a": add a member after what the file holds
    bool exclusive = false;  // "x": fail when the file already exists
    int level = MORL_LEVEL_DEFAULT;
    int strategy = MORL_STRATEGY_DEFAULT;
};

// Parses `text`: exactly one of 'r', 'w', 'a'; then, in any order, 'b'
// (ignored: files are always binary), a level digit, a strategy letter ('f'
// filtered, 'h' literals only, 'R' run-length, 'F' fixed codes) and 'x'
// (create only, writing). A later digit or letter of the same kind replaces
// an earlier one. Returns false for anything else (null, empty, no direction,
// two directions, 'x' with 'r', '+' or an unknown character).
bool parse_mode(const char* text, Mode* mode);

// The open(2) flags for a parsed mode.
int open_flags(const Mode& mode);

}  // namespace morl::gz
