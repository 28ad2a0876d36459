// A C++ program using the installed library through <morl.h>.
#include <morl.h>

#include <cstdio>
#include <cstring>
#include <string_view>

int main() {
    constexpr std::string_view text = "Wikipedia";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (std::strcmp(morlVersionText(), MORL_VERSION) != 0) return 1;
    if (morlChecksum(1, bytes, text.size()) != 0x11E60398u) return 2;
    if (morlCrc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9) != 0xCBF43926u) return 3;
    std::printf("C++ consumer: libmorl %s\n", morlVersionText());
    return 0;
}
