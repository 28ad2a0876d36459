// CRC-32 and the stream checksum: known answers, incremental use, every fast
// path against the portable version and against bit-at-a-time references,
// the derived folding constants, and the dispatch tables.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "checksum/checksum.h"
#include "common/cpu_features.h"
#include "morl.h"
#include "support/test_data.h"
#include "checksum/x86/checksum_x86.h"
#include "checksum/x86/crc32_fold_constants.h"

namespace {

using morl::ChecksumFn;
using morl_test::Bytes;

// Independent references: one bit, one byte and one modulo at a time.
uint32_t reference_crc32(uint32_t crc, const unsigned char* data, std::size_t length) {
    uint32_t c = ~crc;
    for (std::size_t i = 0; i < length; ++i) {
        c ^= data[i];
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

uint32_t reference_stream_checksum(uint32_t value, const unsigned char* data, std::size_t length) {
    uint32_t a = value & 0xffff, b = value >> 16;
    for (std::size_t i = 0; i < length; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

struct Version {
    const char* name;
    ChecksumFn fn;
};

// Every version of one checksum that this machine can run, from its dispatch
// table, and the dispatched entry point.
template <class Dispatch>
std::vector<Version> versions(ChecksumFn dispatched) {
    std::vector<Version> usable = {{"dispatched", dispatched}};
    for (const auto& path : Dispatch::paths())
        if (morl::cpu_has(path.needs)) usable.push_back({path.name, path.fn});
    return usable;
}

std::vector<Version> crc32_versions() { return versions<morl::Crc32Dispatch>(morl::crc32); }
std::vector<Version> stream_checksum_versions() {
    return versions<morl::StreamChecksumDispatch>(morl::stream_checksum);
}

const unsigned char* bytes_of(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

TEST(Checksum, KnownAnswers) {
    struct Case {
        const char* text;
        uint32_t stream_checksum;
        uint32_t crc32;
    };
    const Case cases[] = {
        {"", 0x00000001, 0x00000000},
        {"a", 0x00620062, 0xE8B7BE43},
        {"abc", 0x024D0127, 0x352441C2},
        {"Wikipedia", 0x11E60398, 0xADAAC02E},
        {"123456789", 0x091E01DE, 0xCBF43926},
    };
    for (const Case& c : cases) {
        const std::size_t n = std::strlen(c.text);
        for (const Version& v : stream_checksum_versions())
            EXPECT_EQ(v.fn(1, bytes_of(c.text), n), c.stream_checksum) << v.name << " \"" << c.text << '"';
        for (const Version& v : crc32_versions())
            EXPECT_EQ(v.fn(0, bytes_of(c.text), n), c.crc32) << v.name << " \"" << c.text << '"';
        EXPECT_EQ(morlChecksum(1, bytes_of(c.text), n), c.stream_checksum);
        EXPECT_EQ(morlCrc32(0, bytes_of(c.text), n), c.crc32);
    }
}

TEST(Checksum, ExportedFunctionsAcceptNullDataOfLengthZero) {
    EXPECT_EQ(morlChecksum(1, nullptr, 0), 1u);
    EXPECT_EQ(morlChecksum(0x12345678, nullptr, 0), 0x12345678u);
    EXPECT_EQ(morlCrc32(0, nullptr, 0), 0u);
    EXPECT_EQ(morlCrc32(0xCBF43926, nullptr, 0), 0xCBF43926u);
    const unsigned char byte = 'x';
    EXPECT_EQ(morlChecksum(0x00620062, &byte, 0), 0x00620062u);
    EXPECT_EQ(morlCrc32(0xE8B7BE43, &byte, 0), 0xE8B7BE43u);
}

// Splits at every small offset, around the vector widths and the modulo run
// length, and in chunks of every small size, each against the whole.
TEST(Checksum, AnySplitGivesTheValueOfTheWhole) {
    const Bytes data = morl_test::generate(morl_test::DataKind::random, 12000, 7);
    std::vector<std::size_t> splits;
    for (std::size_t s = 0; s <= 200; ++s) splits.push_back(s);
    for (std::size_t width : {256u, 511u, 512u, 513u, 1024u, 5535u, 5536u, 5551u, 5552u, 5553u, 11104u})
        for (std::size_t d = 0; d < 3; ++d) splits.push_back(width + d - 1);

    auto check = [&](const Version& v, uint32_t start, uint32_t whole) {
        for (std::size_t s : splits) {
            const uint32_t first = v.fn(start, data.data(), s);
            ASSERT_EQ(v.fn(first, data.data() + s, data.size() - s), whole) << v.name << " split at " << s;
        }
        for (std::size_t chunk = 1; chunk <= 70; ++chunk) {
            uint32_t value = start;
            for (std::size_t at = 0; at < data.size(); at += chunk)
                value = v.fn(value, data.data() + at, std::min(chunk, data.size() - at));
            ASSERT_EQ(value, whole) << v.name << " chunks of " << chunk;
        }
    };
    const uint32_t whole_sum = reference_stream_checksum(1, data.data(), data.size());
    for (const Version& v : stream_checksum_versions()) check(v, 1, whole_sum);
    const uint32_t whole_crc = reference_crc32(0, data.data(), data.size());
    for (const Version& v : crc32_versions()) check(v, 0, whole_crc);
}

// Random lengths up to past the largest vector loops' set-up, at every
// alignment, from random start values: every version agrees with the
// references.
TEST(Checksum, EveryVersionAgreesOnRandomSlices) {
    const Bytes data = morl_test::generate(morl_test::DataKind::random, 70000 + 64, 11);
    std::mt19937 rng(12345);
    const auto crcs = crc32_versions();
    const auto sums = stream_checksum_versions();
    for (int round = 0; round < 300; ++round) {
        const std::size_t offset = rng() % 64;
        const std::size_t length = round < 100 ? rng() % 600 : rng() % 70001;
        const unsigned char* p = data.data() + offset;
        const uint32_t start_crc = rng();
        const uint32_t start_sum = (rng() % 65521) << 16 | (rng() % 65521);
        const uint32_t want_crc = reference_crc32(start_crc, p, length);
        const uint32_t want_sum = reference_stream_checksum(start_sum, p, length);
        for (const Version& v : crcs)
            ASSERT_EQ(v.fn(start_crc, p, length), want_crc) << v.name << " offset " << offset << " length " << length;
        for (const Version& v : sums)
            ASSERT_EQ(v.fn(start_sum, p, length), want_sum) << v.name << " offset " << offset << " length " << length;
    }
}

// All-0xFF bytes from the largest reduced sums make the biggest intermediate
// sums, where a too long run between modulos would overflow.
TEST(Checksum, AllOnesInputsDoNotOverflowTheSums) {
    const Bytes ones(3 * 5552 + 1000, 0xFF);
    for (uint32_t start : {1u, 0xFFF0FFF0u}) {
        for (std::size_t length : {std::size_t{5552}, std::size_t{5553}, std::size_t{2 * 5552 + 31}, ones.size()}) {
            const uint32_t want = reference_stream_checksum(start, ones.data(), length);
            for (const Version& v : stream_checksum_versions())
                EXPECT_EQ(v.fn(start, ones.data(), length), want) << v.name << " length " << length;
        }
    }
    const Bytes big(1 << 20, 0xFF);
    const uint32_t want_sum = reference_stream_checksum(1, big.data(), big.size());
    for (const Version& v : stream_checksum_versions()) EXPECT_EQ(v.fn(1, big.data(), big.size()), want_sum) << v.name;
    const uint32_t want_crc = reference_crc32(0, big.data(), big.size());
    for (const Version& v : crc32_versions()) EXPECT_EQ(v.fn(0, big.data(), big.size()), want_crc) << v.name;
}

// x^n mod P recomputed another way: the CRC register, started at zero, of
// a message whose first bit is one followed by m - 1 zero bits is
// x^(m - 1 + 32) mod P. Every multiplier has the form x^(8k + 31).
uint32_t x_pow_by_message(unsigned n) {
    EXPECT_EQ(n % 8, 7u);
    Bytes message((n - 31) / 8, 0);
    message[0] = 0x01;
    return ~reference_crc32(~0u, message.data(), message.size());
}

TEST(CrcFoldConstants, MatchTheirRecomputation) {
    using namespace morl::crc_fold;
    for (unsigned distance : {128u, 256u, 512u, 1024u}) {
        const FoldMultipliers m = fold_by(distance);
        EXPECT_EQ(m.first_lane, x_pow_by_message(distance + 31)) << distance;
        EXPECT_EQ(m.second_lane, x_pow_by_message(distance - 33)) << distance;
    }
    EXPECT_EQ(kNarrowTo96, uint64_t{x_pow_by_message(95)} << 32);
    EXPECT_EQ(kNarrowTo64, uint64_t{x_pow_by_message(63)} << 32);

    // mu = floor(x^64 / P): mu * P is x^64 plus a remainder below x^32.
    auto unreflect33 = [](uint64_t r) {
        uint64_t normal = 0;
        for (int i = 0; i <= 32; ++i)
            if ((r >> i) & 1) normal |= uint64_t{1} << (32 - i);
        return normal;
    };
    const uint64_t mu = unreflect33(kBarrettQuotient), p = unreflect33(kPolynomial33);
    EXPECT_EQ(p, 0x104C11DB7u);
    uint64_t product_low = 0, product_high = 0;  // bits 0..63 and 64..127
    for (int i = 0; i <= 32; ++i) {
        if (!((mu >> i) & 1)) continue;
        product_low ^= p << i;
        if (i > 0) product_high ^= p >> (64 - i);
    }
    EXPECT_EQ(product_high, 1u);                          // x^64
    EXPECT_EQ(product_low >> 32, 0u) << std::hex << product_low;  // remainder below x^32
}

// The tables ask for every feature each version uses: a missing bit would
// run a version on a CPU that cannot.
TEST(Checksum, DispatchTablesNameWhatEachVersionNeeds) {
    using namespace morl;
    EXPECT_EQ(Crc32Dispatch::choose(0).fn, &crc32_portable);
    EXPECT_EQ(StreamChecksumDispatch::choose(0).fn, &stream_checksum_portable);
#if MORL_X86
    EXPECT_EQ(Crc32Dispatch::choose(kCpuPclmul | kCpuSse41).fn, &crc32_pclmul);
    EXPECT_EQ(Crc32Dispatch::choose(kCpuPclmul).fn, &crc32_portable);  // also needs SSE4.1
    EXPECT_EQ(Crc32Dispatch::choose(kCpuVpclmul | kCpuPclmul | kCpuSse41).fn, &crc32_pclmul);  // and AVX2
    EXPECT_EQ(StreamChecksumDispatch::choose(kCpuSsse3).fn, &stream_checksum_ssse3);
    EXPECT_EQ(StreamChecksumDispatch::choose(kCpuSsse3 | kCpuAvx2).fn, &stream_checksum_avx2);
#endif
}

}  // namespace
