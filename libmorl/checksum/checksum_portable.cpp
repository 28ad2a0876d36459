// checksum_portable.cpp - the portable CRC-32 (slicing by eight) and stream
// checksum (sums with deferred modulo).
#include <array>

#include "checksum/checksum.h"
#include "common/portable.h"

namespace morl {

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected

// kCrcTables[k][b]: the CRC of byte b followed by k zero bytes. Table 0 is
// the classic byte-at-a-time table; 1..7 let eight bytes go per step.
constexpr std::array<std::array<uint32_t, 256>, 8> make_crc_tables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int i = 0; i < 8; ++i) c = (c >> 1) ^ (kCrcPolynomial & (0u - (c & 1)));
        tables[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xff];
    return tables;
}

constexpr auto kCrcTables = make_crc_tables();

// The largest number of bytes whose sums cannot overflow 32 bits before a
// modulo is needed, starting from sums below the modulus:
// 255 n (n + 1) / 2 + (n + 1) (65521 - 1) < 2^32 holds up to n = 5552.
constexpr std::size_t kBytesPerModulo = 5552;

}  // namespace

uint32_t crc32_portable(uint32_t crc, const unsigned char* data, std::size_t length) {
    uint32_t c = ~crc;
    while (length >= 8) {
        const uint32_t lo = load_le32(data) ^ c;
        const uint32_t hi = load_le32(data + 4);
        c = kCrcTables[7][lo & 0xff] ^ kCrcTables[6][(lo >> 8) & 0xff] ^
            kCrcTables[5][(lo >> 16) & 0xff] ^ kCrcTables[4][lo >> 24] ^
            kCrcTables[3][hi & 0xff] ^ kCrcTables[2][(hi >> 8) & 0xff] ^
            kCrcTables[1][(hi >> 16) & 0xff] ^ kCrcTables[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    while (length--) c = (c >> 8) ^ kCrcTables[0][(c ^ *data++) & 0xff];
    return ~c;
}

uint32_t stream_checksum_portable(uint32_t value, const unsigned char* data, std::size_t length) {
    uint32_t a = value & 0xffff;
    uint32_t b = value >> 16;
    while (length > 0) {
        std::size_t run = length < kBytesPerModulo ? length : kBytesPerModulo;
        length -= run;
        for (; run >= 4; run -= 4, data += 4) {
            a += data[0]; b += a;
            a += data[1]; b += a;
            a += data[2]; b += a;
            a += data[3]; b += a;
        }
        for (; run > 0; --run) {
            a += *data++;
            b += a;
        }
        a %= kChecksumModulus;
        b %= kChecksumModulus;
    }
    return (b << 16) | a;
}

}  // namespace morl
