// Resource bounds: what a stream says about itself never makes the decoder
// allocate more than its state and its window, a stream that expands a thousandfold decodes through a small
// window with no more memory than a short one, and uncompress never writes
// past the room it was given nor reads past its source (buffers placed
// against an unmapped page).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/inflate.h"
#include "support/counting_allocator.h"
#include "support/stream_runs.h"
#include "support/test_data.h"

using namespace morl_test;

namespace {

// Peak memory of decoding `stream` (whatever the outcome) through small
// windows.
std::size_t decoding_peak(const Bytes& stream, int format, int window_bits = 15, int* code = nullptr) {
    CountingAllocator counting;
    DecodeRun options;
    options.format = format;
    options.window_bits = window_bits;
    options.out_window = 4096;
    Bytes out;
    const int result = run_decoder(stream, options, out, &counting);
    if (code) *code = result;
    EXPECT_EQ(counting.live_blocks(), 0u);
    return counting.peak_bytes();
}

Bytes encoded(const Bytes& plain, int format, int level = 9, int window_bits = 15) {
    EncodeRun options;
    options.format = format;
    options.level = level;
    options.window_bits = window_bits;
    Bytes packed;
    EXPECT_EQ(run_encoder(plain, options, packed), MORL_SUCCESS);
    return packed;
}

// Streams whose headers or block descriptions make large claims: huge stored
// lengths, gzip fields that say they run on for 64 KiB, windows larger than
// allowed, code-length tables that ask for every symbol.
std::vector<std::pair<std::string, Bytes>> hostile_streams(int format) {
    std::vector<std::pair<std::string, Bytes>> out;
    Bytes head;
    if (format == MORL_FORMAT_WRAPPED) head = {0x78, 0x9c};
    if (format == MORL_FORMAT_GZIP) head = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    auto with_head = [&](Bytes body) {
        body.insert(body.begin(), head.begin(), head.end());
        return body;
    };
    out.push_back({"stored block of 65535 bytes, cut short", with_head({0x00, 0xff, 0xff, 0x00, 0x00, 'x'})});
    out.push_back({"dynamic block asking for every code", with_head({0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})});
    out.push_back({"random bytes", with_head(generate(DataKind::random, 5000, 1))});
    if (format == MORL_FORMAT_WRAPPED) {
        out.push_back({"header claiming a 64 KiB window", {0x88, 0x98, 0x03, 0x00}});
        out.push_back({"header asking for a dictionary", {0x78, 0xbb, 0x12, 0x34, 0x56, 0x78, 0x03, 0x00}});
    }
    if (format == MORL_FORMAT_GZIP) {
        Bytes extra = {0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 3, 0xff, 0xff};
        Bytes filler = generate(DataKind::random, 3000, 2);
        extra.insert(extra.end(), filler.begin(), filler.end());
        out.push_back({"extra field of 65535 bytes, cut short", extra});
        Bytes name = {0x1f, 0x8b, 8, 8 | 16, 0, 0, 0, 0, 0, 3};
        Bytes long_name(100000, 'n');
        name.insert(name.end(), long_name.begin(), long_name.end());
        out.push_back({"name of 100000 bytes without its end", name});
    }
    return out;
}

// A block of `room` bytes that ends exactly where an unmapped page begins:
// the first byte past it faults.
class GuardedBlock {
  public:
    explicit GuardedBlock(std::size_t room) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (room + page - 1) / page * page + page;
        base_ = static_cast<unsigned char*>(
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) throw std::runtime_error("mmap failed");
        if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
        data_ = base_ + mapped_ - page - room;
    }
    ~GuardedBlock() { munmap(base_, mapped_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    unsigned char* data() { return data_; }

  private:
    unsigned char* base_;
    unsigned char* data_;
    std::size_t mapped_;
};

}  // namespace

TEST(ResourceBounds, DecodingNeverAllocatesMoreThanItsStateAndWindow) {
    // The decoder's whole cost is its state and a history of the window it
    // was allowed: a real stream that uses every feature reaches that, and
    // nothing a hostile stream claims may push past it.
    const Bytes plain = generate(DataKind::text, 300000, 5);
    for (int window_bits : {9, 15}) {
        const std::size_t limit = sizeof(morl::InflateState) + (std::size_t{1} << window_bits);
        for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP}) {
            SCOPED_TRACE("format " + std::to_string(format) + " window bits " + std::to_string(window_bits));
            int code = 0;
            EXPECT_LE(decoding_peak(encoded(plain, format, 9, window_bits), format, window_bits, &code), limit);
            EXPECT_EQ(code, MORL_SUCCESS);
            for (const auto& [name, stream] : hostile_streams(format)) {
                EXPECT_LE(decoding_peak(stream, format, window_bits), limit) << name;
                if (format != MORL_FORMAT_RAW) {
                    EXPECT_LE(decoding_peak(stream, MORL_FORMAT_AUTO, window_bits), limit) << name;
                }
            }
        }
    }
}

TEST(ResourceBounds, ThousandfoldExpansionDecodesInBoundedMemory) {
    // 64 MiB of zeros with a few marks packs to well under a thousandth of
    // its size; decoding it through a 64 KiB window must allocate once, at
    // the start, and no more than a short stream needs.
    Bytes plain(64u << 20, 0);
    for (std::size_t i = 0; i < plain.size(); i += 1u << 20) plain[i] = static_cast<unsigned char>(i >> 20);
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_GZIP}) {
        SCOPED_TRACE(format);
        const Bytes packed = encoded(plain, format);
        ASSERT_LT(packed.size() * 1000, plain.size());
        const std::size_t short_peak = decoding_peak(encoded(Bytes(100000, 0), format), format);

        CountingAllocator counting;
        StreamRecord record{};
        counting.attach(record);
        ASSERT_EQ(inflateInitFormat(&record, format, 15, MORL_VERSION, sizeof record), MORL_SUCCESS);
        record.in_ptr = packed.data();
        record.in_avail = static_cast<uint32_t>(packed.size());
        std::vector<unsigned char> window(1u << 16);
        std::size_t produced = 0, calls_after_first = 0;
        bool same = true;
        int code = MORL_SUCCESS;
        for (int call = 0; code == MORL_SUCCESS; ++call) {
            record.out_ptr = window.data();
            record.out_avail = static_cast<uint32_t>(window.size());
            code = inflate(&record, MORL_FLUSH_NONE);
            const std::size_t n = window.size() - record.out_avail;
            same &= std::memcmp(window.data(), plain.data() + produced, n) == 0;
            produced += n;
            if (call == 0) calls_after_first = counting.calls();
        }
        EXPECT_EQ(code, MORL_STREAM_END);
        EXPECT_EQ(produced, plain.size());
        EXPECT_TRUE(same);
        EXPECT_EQ(counting.calls(), calls_after_first) << "the decoder kept allocating";
        EXPECT_LE(counting.peak_bytes(), short_peak);
        EXPECT_EQ(inflateEnd(&record), MORL_SUCCESS);
        EXPECT_EQ(counting.live_blocks(), 0u);
    }
}

TEST(ResourceBounds, UncompressStaysInsideItsBuffers) {
    for (const DataKind kind : {DataKind::text, DataKind::random, DataKind::zeros}) {
        SCOPED_TRACE(data_kind_name(kind));
        const Bytes plain = generate(kind, 3000, 4);
        const Bytes packed = encoded(plain, MORL_FORMAT_WRAPPED, 6);
        GuardedBlock source(packed.size());
        std::memcpy(source.data(), packed.data(), packed.size());
        // Every room from nothing to a little more than enough, each block
        // ending at the guard page.
        for (std::size_t room = 0; room <= plain.size() + 3; room += room < 16 || room + 16 > plain.size() ? 1 : 97) {
            GuardedBlock dest(room);
            uint32_t length = static_cast<uint32_t>(room);
            const int code = uncompress(dest.data(), &length, source.data(), static_cast<uint32_t>(packed.size()));
            if (room < plain.size()) {
                EXPECT_EQ(code, MORL_BUFFER_ERROR) << "room " << room;
            } else {
                ASSERT_EQ(code, MORL_SUCCESS) << "room " << room;
                EXPECT_EQ(length, plain.size());
                EXPECT_EQ(std::memcmp(dest.data(), plain.data(), plain.size()), 0);
            }
        }
        // Every truncation of the source, each ending at the guard page: a
        // cut stream is bad data, never a success, and never read past.
        for (std::size_t cut = 0; cut < packed.size(); cut += cut < 16 || cut + 16 > packed.size() ? 1 : 53) {
            GuardedBlock part(cut);
            std::memcpy(part.data(), packed.data(), cut);
            Bytes dest(plain.size() + 10);
            uint32_t length = static_cast<uint32_t>(dest.size());
            EXPECT_EQ(uncompress(dest.data(), &length, part.data(), static_cast<uint32_t>(cut)), MORL_DATA_ERROR)
                << "cut at " << cut;
        }
    }
}

// The encoder's memory figures that morl.h states, in KiB: what a stream
// allocates through the caller's allocator at these settings. A change of
// the encoder's sizes fails here until the header says the new figures.
TEST(ResourceBounds, EncoderMemoryIsWhatTheHeaderSays) {
    struct Figure {
        int level, strategy, window_bits;
        double kib;
    };
    const Figure kFigures[] = {
        {6, MORL_STRATEGY_DEFAULT, 15, 312},  // "about 312 KiB with a 32 KiB window"
        {6, MORL_STRATEGY_DEFAULT, 9, 19},    // "(19 KiB with window_bits 9)"
        {9, MORL_STRATEGY_DEFAULT, 15, 312 + 124},  // "levels 8 and 9 and the filtered strategy add about 124 KiB"
        {8, MORL_STRATEGY_DEFAULT, 15, 312 + 124},
        {1, MORL_STRATEGY_FILTERED, 15, 312 + 124},
        {1, MORL_STRATEGY_DEFAULT, 15, 312 - 64},  // "level 1 holds 64 KiB less"
        {1, MORL_STRATEGY_DEFAULT, 9, 19 - 1},     // "(1 KiB with window_bits 9)"
        {9, MORL_STRATEGY_DEFAULT, 9, 19 + 61},  // "(61 KiB with window_bits 9)"
    };
    const Bytes plain = generate(DataKind::text, 200000, 1);
    for (const Figure& f : kFigures) {
        CountingAllocator counting;
        EncodeRun options;
        options.level = f.level;
        options.strategy = f.strategy;
        options.window_bits = f.window_bits;
        Bytes packed;
        ASSERT_EQ(run_encoder(plain, options, packed, &counting), MORL_SUCCESS);
        EXPECT_EQ(counting.live_blocks(), 0u);
        // Rounded as the header rounds, with room for other word sizes.
        const double kib = static_cast<double>(counting.peak_bytes()) / 1024;
        EXPECT_NEAR(kib, f.kib, std::max(1.0, f.kib / 50))
            << "level " << f.level << " strategy " << f.strategy << " window bits " << f.window_bits;
    }
}
