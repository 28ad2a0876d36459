// checksum.cpp - the exported checksum operations, each called through its
// CPU dispatch (checksum.h, cpu_dispatch.h).
#include "checksum/checksum.h"

#include "morl.h"

namespace morl {

uint32_t stream_checksum(uint32_t value, const unsigned char* data, std::size_t length) {
    return StreamChecksumDispatch::call(value, data, length);
}

uint32_t crc32(uint32_t crc, const unsigned char* data, std::size_t length) {
    return Crc32Dispatch::call(crc, data, length);
}

}  // namespace morl

extern "C" {

MORL_API uint32_t morlChecksum(uint32_t value, const unsigned char* data, size_t length) {
    return data ? morl::stream_checksum(value, data, length) : value;
}

MORL_API uint32_t morlCrc32(uint32_t crc, const unsigned char* data, size_t length) {
    return data ? morl::crc32(crc, data, length) : crc;
}

}  // extern "C"
