// decode_buffer.h - one-call decompression of one stream from a whole buffer
// of any size_t length (morlDecode), with the window size as a parameter so
// that tests can cross many window boundaries with little data.
#pragma once

#include <cstddef>

namespace morl {

// morlDecode, feeding the decoder windows of at most window_limit bytes
// (1 .. kMaxBufferWindow) of input and of output room.
int decode_buffer(int format, const unsigned char* source, std::size_t source_len, unsigned char* dest,
                  std::size_t dest_room, std::size_t* source_used, std::size_t* dest_len,
                  std::size_t window_limit);

}  // namespace morl
