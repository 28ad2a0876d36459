// Joining checksums: the join of A's and B's values is the value of A
// followed by B, for short and long B, and for lengths past 2^32 where the
// data cannot be checksummed in a test.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "checksum/checksum.h"
#include "morl.h"
#include "support/test_data.h"

namespace {

using morl_test::Bytes;

struct Kind {
    const char* name;
    morl::ChecksumFn whole;
    uint32_t (*join)(uint32_t, uint32_t, uint64_t);
    uint32_t start;  // the value of no data
};

const Kind kKinds[] = {
    {"crc32", morl::crc32, morl::crc32_join, 0},
    {"stream checksum", morl::stream_checksum, morl::stream_checksum_join, 1},
};

constexpr std::size_t kPiece = std::size_t{1} << 20;

// Random bytes, and all-0xFF bytes, whose stream checksum sums run nearest
// the modulus.
std::vector<std::pair<const char*, Bytes>> data_sets() {
    return {{"random", morl_test::generate(morl_test::DataKind::random, 2 * kPiece + 100, 5)},
            {"ones", Bytes(2 * kPiece + 100, 0xFF)}};
}

TEST(ChecksumJoin, EqualsTheValueOfTheConcatenation) {
    std::vector<std::pair<std::size_t, std::size_t>> splits = {
        {0, 0},     {0, 1},         {1, 0},         {1, 1},         {3, 5},     {100, 1},
        {0, 5552},  {7, 5553},      {65520, 65521}, {1, 65522},     {1, 65536}, {kPiece, kPiece},
        {1000, kPiece - 1},         {kPiece + 99, kPiece + 1},
    };
    std::mt19937 rng(99);
    for (int i = 0; i < 40; ++i) splits.emplace_back(rng() % (kPiece + 1), rng() % (kPiece + 1));

    for (const auto& [data_name, data] : data_sets()) {
        for (const Kind& k : kKinds) {
            for (const auto& [length_a, length_b] : splits) {
                const uint32_t a = k.whole(k.start, data.data(), length_a);
                const uint32_t b = k.whole(k.start, data.data() + length_a, length_b);
                const uint32_t whole = k.whole(k.start, data.data(), length_a + length_b);
                ASSERT_EQ(k.join(a, b, length_b), whole)
                    << k.name << ", " << data_name << ", A " << length_a << " bytes, B " << length_b;
            }
        }
    }
}

// B is a piece repeated `whole_pieces` times and then the first `rest` bytes
// of it. The reference builds A followed by B one piece at a time, each a
// join with a short length that the test above checks against the data; the
// join under test takes B's length in one go.
TEST(ChecksumJoin, LongLengthsAgreeWithJoiningPieceByPiece) {
    const Bytes piece = morl_test::generate(morl_test::DataKind::random, kPiece, 17);
    const Bytes head = morl_test::generate(morl_test::DataKind::random, 777, 18);
    const uint64_t lengths[] = {
        (uint64_t{1} << 32) - 1, uint64_t{1} << 32, (uint64_t{1} << 32) + 1,
        uint64_t{65521} << 16,  // a multiple of the stream checksum's modulus
        (uint64_t{1} << 33) - 1, uint64_t{1} << 33,
    };
    for (const Kind& k : kKinds) {
        const uint32_t piece_value = k.whole(k.start, piece.data(), piece.size());
        const uint32_t a = k.whole(k.start, head.data(), head.size());
        for (uint64_t length : lengths) {
            const uint64_t whole_pieces = length / kPiece;
            const auto rest = static_cast<std::size_t>(length % kPiece);
            const uint32_t rest_value = k.whole(k.start, piece.data(), rest);
            uint32_t b = k.start, a_then_b = a;
            for (uint64_t i = 0; i < whole_pieces; ++i) {
                b = k.join(b, piece_value, kPiece);
                a_then_b = k.join(a_then_b, piece_value, kPiece);
            }
            b = k.join(b, rest_value, rest);
            a_then_b = k.join(a_then_b, rest_value, rest);
            EXPECT_EQ(k.join(a, b, length), a_then_b) << k.name << ", B " << length << " bytes";
        }
    }
}

TEST(ChecksumJoin, ExportedOperationsJoinKnownAnswers) {
    const auto* text = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(morlCrc32Join(morlCrc32(0, text, 4), morlCrc32(0, text + 4, 5), 5), 0xCBF43926u);
    EXPECT_EQ(morlChecksumJoin(morlChecksum(1, text, 4), morlChecksum(1, text + 4, 5), 5), 0x091E01DEu);
}

}  // namespace
