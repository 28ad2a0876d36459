// buffer_section.cpp - the "buffer" section: the whole-buffer calls
// (morlEncode, morlDecode) against the streaming calls given everything at
// once (deflateInitFormat, one FINISH call, deflateEnd; inflateInitFormat,
// one inflate call, inflateEnd), gzip members of the corpus files at levels
// 1, 6 and 9, whole and in 16 KiB and 1 KiB pieces (where the cost of each
// call's setup shows). Rounds are interleaved; each figure is the median of
// its rounds. Rows: whole-corpus size ratio and MB/s of uncompressed data,
// compress and decompress; and a buffer/stream row with the ratio of the
// compressed sizes and each speed of the whole-buffer calls in % of the
// streaming calls' (above 100: the whole-buffer calls are faster).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "morl.h"

namespace morl_bench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

[[noreturn]] void fail(const char* what, const std::string& file) {
    std::fprintf(stderr, "buffer: %s on %s\n", what, file.c_str());
    std::exit(1);
}

// One way of compressing into `out` (room for the bound) and back.
struct Way {
    const char* name;
    bool (*encode)(const unsigned char* data, std::size_t size, int level, Bytes& out, std::size_t& packed);
    bool (*decode)(const unsigned char* packed, std::size_t size, unsigned char* out, std::size_t room);
};

bool buffer_encode(const unsigned char* data, std::size_t size, int level, Bytes& out, std::size_t& packed) {
    return morlEncode(MORL_FORMAT_GZIP, level, data, size, out.data(), out.size(), &packed) == MORL_SUCCESS;
}

bool buffer_decode(const unsigned char* packed, std::size_t size, unsigned char* out, std::size_t room) {
    std::size_t used = 0, made = 0;
    return morlDecode(MORL_FORMAT_GZIP, packed, size, out, room, &used, &made) == MORL_SUCCESS && made == room;
}

bool stream_encode(const unsigned char* data, std::size_t size, int level, Bytes& out, std::size_t& packed) {
    StreamRecord r{};
    if (deflateInitFormat(&r, level, MORL_FORMAT_GZIP, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof r) !=
        MORL_SUCCESS)
        return false;
    r.in_ptr = data;
    r.in_avail = static_cast<uint32_t>(size);
    r.out_ptr = out.data();
    r.out_avail = static_cast<uint32_t>(out.size());
    const int rc = deflate(&r, MORL_FLUSH_FINISH);
    deflateEnd(&r);
    packed = r.out_total;
    return rc == MORL_STREAM_END;
}

constexpr Way kWays[] = {{"buffer", buffer_encode, buffer_decode}, {"stream", stream_encode, decompress_member}};
constexpr int kLevels[] = {1, 6, 9};
constexpr std::size_t kPieces[] = {0, 16 * 1024, 1024};  // 0: whole files
constexpr std::size_t kPieceRegion = 2u << 20;            // bytes of each file cut into pieces

struct Timing {
    std::vector<double> encode, decode;
    double packed_bytes = 0;
};

void run_buffer(const Options& options, const std::vector<CorpusFile>& corpus) {
    print_header("buffer (gzip members; MB/s: compress; MB/s(2): decompress; buffer/stream rows: speeds in %)",
                 "way");
    constexpr std::size_t kWayCount = std::size(kWays), kLevelCount = std::size(kLevels);
    constexpr std::size_t kPieceCount = std::size(kPieces);
    // [piece][level][way]
    Timing timing[kPieceCount][kLevelCount][kWayCount];
    double plain_bytes[kPieceCount] = {};
    Bytes packed, plain;
    for (int round = 0; round < std::max(options.runs, 1); ++round) {
        std::fprintf(stderr, "buffer: round %d of %d\n", round + 1, std::max(options.runs, 1));
        for (std::size_t p = 0; p < kPieceCount; ++p)
            for (std::size_t l = 0; l < kLevelCount; ++l)
                for (std::size_t k = 0; k < kWayCount; ++k) {
                    // Each round starts with another way, so that neither
                    // always runs on what the other left in the caches.
                    const std::size_t w = (k + static_cast<std::size_t>(round)) % kWayCount;
                    double encode_seconds = 0, decode_seconds = 0, bytes = 0, packed_bytes = 0;
                    for (const CorpusFile& f : corpus) {
                        const std::size_t region = kPieces[p] ? std::min(f.data.size(), kPieceRegion) : f.data.size();
                        const std::size_t piece = kPieces[p] ? kPieces[p] : std::max<std::size_t>(region, 1);
                        const std::size_t bound = morlEncodeBound(MORL_FORMAT_GZIP, piece);
                        if (packed.size() < bound) packed.resize(bound);
                        if (plain.size() < piece) plain.resize(piece);
                        for (std::size_t at = 0; at < region; at += piece) {
                            const std::size_t n = std::min(piece, region - at);
                            std::size_t packed_size = 0;
                            auto start = Clock::now();
                            if (!kWays[w].encode(f.data.data() + at, n, kLevels[l], packed, packed_size))
                                fail("compress failed", f.name);
                            encode_seconds += seconds_since(start);
                            packed_bytes += static_cast<double>(packed_size);
                            start = Clock::now();
                            if (!kWays[w].decode(packed.data(), packed_size, plain.data(), n))
                                fail("decompress failed", f.name);
                            decode_seconds += seconds_since(start);
                            if (round == 0 && !std::equal(plain.begin(), plain.begin() + static_cast<long>(n),
                                                          f.data.begin() + static_cast<long>(at)))
                                fail("wrong round trip", f.name);
                        }
                        bytes += static_cast<double>(region);
                    }
                    plain_bytes[p] = bytes;
                    timing[p][l][w].encode.push_back(encode_seconds);
                    timing[p][l][w].decode.push_back(decode_seconds);
                    timing[p][l][w].packed_bytes = packed_bytes;
                }
    }
    static const char* const piece_names[] = {"(whole files)", "(16 KiB pieces)", "(1 KiB pieces)"};
    for (std::size_t p = 0; p < kPieceCount; ++p)
        for (std::size_t l = 0; l < kLevelCount; ++l) {
            const std::string level = " -" + std::to_string(kLevels[l]);
            double encode_mbps[kWayCount], decode_mbps[kWayCount];
            const Timing* t = timing[p][l];
            for (std::size_t w = 0; w < kWayCount; ++w) {
                encode_mbps[w] = mb_per_s(plain_bytes[p], median(t[w].encode));
                decode_mbps[w] = mb_per_s(plain_bytes[p], median(t[w].decode));
                print_row({"buffer", piece_names[p], kWays[w].name + level, t[w].packed_bytes,
                           t[w].packed_bytes / plain_bytes[p], encode_mbps[w], decode_mbps[w]});
            }
            print_row({"buffer", piece_names[p], "buffer/stream" + level, t[0].packed_bytes,
                       t[0].packed_bytes / t[1].packed_bytes, 100 * encode_mbps[0] / encode_mbps[1],
                       100 * decode_mbps[0] / decode_mbps[1]});
        }
}

const SectionRegistration registration{"buffer", 12, run_buffer};

}  // namespace

}  // namespace morl_bench
