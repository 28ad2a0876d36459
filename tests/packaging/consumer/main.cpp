// A C++ program using the installed library through <morl.h>: checksums and
// a one-call round trip.
#include <morl.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

// Each check has its own exit code, so the status tells which one failed.
int main() {
    constexpr std::string_view text = "Wikipedia";
    if (std::strcmp(morlVersionText(), MORL_VERSION) != 0) return 1;
    // The low half, 0x0398 = 920, is the starting 1 plus the nine byte values, 919.
    if (morlChecksum(1, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0x11E60398u) return 2;
    // Length 9 leaves out the literal's terminating zero.
    if (morlCrc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9) != 0xCBF43926u) return 3;

    std::vector<unsigned char> data(100000);
    // The five-character pattern shifts up by one every 5000 bytes: byte 5001 is 'o' + 1 = 'p'.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>("morl "[i % 5] + i / 5000);
    const auto size = static_cast<uint32_t>(data.size());
    std::vector<unsigned char> packed(compressBound(size));
    // Goes in as the room in packed and comes back as the compressed length that uncompress reads.
    auto packed_size = static_cast<uint32_t>(packed.size());
    if (compress(packed.data(), &packed_size, data.data(), size) != MORL_SUCCESS) return 4;
    std::vector<unsigned char> back(data.size());
    uint32_t back_size = size;
    if (uncompress(back.data(), &back_size, packed.data(), packed_size) != MORL_SUCCESS || back != data) return 5;

    std::printf("C++ consumer: libmorl %s, %u bytes -> %u and back\n", morlVersionText(), size, packed_size);
    return 0;
}
