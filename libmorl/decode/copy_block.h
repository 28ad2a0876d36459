// copy_block.h - copying a block between buffers that do not overlap, for
// the decoder's larger copies (output into the history, a decode table's
// front doubled).
#pragma once

#include <cstddef>

namespace morl {

// Copies n bytes between buffers that do not overlap, in 64-byte steps of
// plain vector moves. Not memcpy: for copies of this size the C library's
// memcpy may use the string-move instruction, and the compiler may expand
// it inline as one, which on some processors runs at a fraction of the
// speed for some relative alignments of the two buffers, and starts slowly
// (measured on the benchmark machine: decoding prose through 64 KiB windows
// 11% slower with memcpy for the history).
void copy_block(unsigned char* dst, const unsigned char* src, std::size_t n);

}  // namespace morl
