// encode_buffer.h - one-call compression of a whole buffer of any size_t
// length (morlEncode), with the window size as a parameter so that tests can
// cross many window boundaries with little data.
#pragma once

#include <cstddef>

namespace morl::encoder {

// morlEncode, feeding the encoder windows of at most window_limit bytes
// (1 .. kMaxBufferWindow) of input and of output room.
int encode_buffer(int format, int level, const unsigned char* source, std::size_t source_len,
                  unsigned char* dest, std::size_t dest_room, std::size_t* dest_len,
                  std::size_t window_limit);

}  // namespace morl::encoder
