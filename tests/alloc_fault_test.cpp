// Allocation failure: whole streams in both directions and every format, run
// once to count their allocations and then once per allocation with that one
// refused. Each run must end in MORL_MEMORY_ERROR, give back every block it
// got, free nothing it did not get, and never crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/counting_allocator.h"
#include "support/stream_runs.h"
#include "support/test_data.h"

using namespace morl_test;

namespace {

const Bytes& plain_data() {
    static const Bytes data = [] {
        Bytes text = generate(DataKind::text, 90000, 7);
        Bytes runs = generate(DataKind::runs, 30000, 8);
        text.insert(text.end(), runs.begin(), runs.end());
        return text;
    }();
    return data;
}

const Bytes& dictionary() {
    static const Bytes data = generate(DataKind::text, 2000, 9);
    return data;
}

// One stream scenario: runs with the allocator and reports its result.
struct Scenario {
    std::string name;
    std::function<int(CountingAllocator&)> run;
};

std::vector<Scenario> encoding_scenarios() {
    std::vector<Scenario> out;
    const int formats[] = {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP};
    for (int format : formats) {
        for (int level : {0, 1, 6, 9}) {
            EncodeRun o;
            o.format = format;
            o.level = level;
            o.retune_midway = level == 6 || level == 1;  // level 1 to 9: links and trees added
            out.push_back({"encode format " + std::to_string(format) + " level " + std::to_string(level) +
                               (o.retune_midway ? " retuned" : ""),
                           [o](CountingAllocator& a) {
                               Bytes packed;
                               return run_encoder(plain_data(), o, packed, &a);
                           }});
        }
    }
    EncodeRun with_dictionary;
    with_dictionary.dictionary = &dictionary();
    out.push_back({"encode with dictionary", [with_dictionary](CountingAllocator& a) {
                       Bytes packed;
                       return run_encoder(plain_data(), with_dictionary, packed, &a);
                   }});
    EncodeRun literals;
    literals.strategy = MORL_STRATEGY_LITERALS_ONLY;
    literals.window_bits = 9;
    out.push_back({"encode literals only, small window", [literals](CountingAllocator& a) {
                       Bytes packed;
                       return run_encoder(plain_data(), literals, packed, &a);
                   }});
    return out;
}

// Chunked on worker threads: every chunk buffer, and the memory a retune
// to the cost parser needs when the next chunk opens, comes from the
// stream's allocator on the calling thread.
std::vector<Scenario> chunked_encoding_scenarios() {
    std::vector<Scenario> out;
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP}) {
        EncodeRun o;
        o.format = format;
        o.workers = 2;
        o.chunk_size = 16 * 1024;
        out.push_back({"encode chunked, format " + std::to_string(format), [o](CountingAllocator& a) {
                           Bytes packed;
                           return run_encoder(plain_data(), o, packed, &a);
                       }});
    }
    EncodeRun retuned;
    retuned.level = 1;
    retuned.retune_midway = true;
    retuned.workers = 3;
    retuned.chunk_size = 16 * 1024;
    retuned.dictionary = &dictionary();
    out.push_back({"encode chunked with dictionary, retuned", [retuned](CountingAllocator& a) {
                       Bytes packed;
                       return run_encoder(plain_data(), retuned, packed, &a);
                   }});
    return out;
}

std::vector<Scenario> decoding_scenarios() {
    std::vector<Scenario> out;
    struct Case {
        std::string name;
        EncodeRun encoding;
        DecodeRun decoding;
    };
    std::vector<Case> cases;
    const int formats[] = {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP};
    for (int format : formats) {
        Case c{"decode format " + std::to_string(format), {}, {}};
        c.encoding.format = c.decoding.format = format;
        cases.push_back(c);
        // Tiny windows: whatever the decoder allocates on the way happens
        // between calls, in states the whole-buffer run never stops in.
        c.name += " in one-byte windows";
        c.decoding.in_chunk = 1;
        c.decoding.out_window = 7;
        cases.push_back(c);
    }
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_GZIP}) {
        Case c{"decode auto-detected format " + std::to_string(format), {}, {}};
        c.encoding.format = format;
        c.decoding.format = MORL_FORMAT_AUTO;
        cases.push_back(c);
    }
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW}) {
        Case c{"decode with dictionary, format " + std::to_string(format), {}, {}};
        c.encoding.format = c.decoding.format = format;
        c.encoding.dictionary = c.decoding.dictionary = &dictionary();
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        Bytes packed;
        if (run_encoder(plain_data(), c.encoding, packed) != MORL_SUCCESS) {
            ADD_FAILURE() << c.name << ": cannot make the stream";
            continue;
        }
        DecodeRun decoding = c.decoding;
        out.push_back({c.name, [packed, decoding](CountingAllocator& a) {
                           Bytes plain;
                           int code = run_decoder(packed, decoding, plain, &a);
                           // A run that reports success must have decoded right.
                           if (code == MORL_SUCCESS && plain != plain_data()) return int{MORL_DATA_ERROR};
                           return code;
                       }});
    }
    return out;
}

void fail_each_allocation(const Scenario& scenario) {
    SCOPED_TRACE(scenario.name);
    CountingAllocator counting;
    ASSERT_EQ(scenario.run(counting), MORL_SUCCESS);
    ASSERT_EQ(counting.live_blocks(), 0u) << "blocks left after a whole stream";
    ASSERT_EQ(counting.bad_frees(), 0u);
    const std::size_t allocations = counting.calls();
    ASSERT_GT(allocations, 0u) << "the stream never used its allocator";

    for (std::size_t n = 1; n <= allocations; ++n) {
        CountingAllocator faulty;
        faulty.fail_at(n);
        const int code = scenario.run(faulty);
        EXPECT_EQ(faulty.refused(), 1u) << "allocation " << n << " of " << allocations << " never came";
        EXPECT_EQ(code, MORL_MEMORY_ERROR) << "allocation " << n << " of " << allocations << " refused";
        EXPECT_EQ(faulty.live_blocks(), 0u) << "leaked after allocation " << n << " was refused";
        EXPECT_EQ(faulty.bad_frees(), 0u) << "freed a block it never got, allocation " << n;
    }
}

}  // namespace

TEST(AllocationFaults, EveryEncoderAllocationCanFail) {
    for (const Scenario& s : encoding_scenarios()) fail_each_allocation(s);
}

// Its own suite: the names with "Workers" are the tests that run worker
// threads, which the i686 emulator run leaves out.
TEST(AllocationFaultsWithWorkers, EveryChunkedEncoderAllocationCanFail) {
    for (const Scenario& s : chunked_encoding_scenarios()) fail_each_allocation(s);
}

TEST(AllocationFaults, EveryDecoderAllocationCanFail) {
    for (const Scenario& s : decoding_scenarios()) fail_each_allocation(s);
}

TEST(AllocationFaults, RefusedInitialiserLeavesNothingToEnd) {
    // A caller may call End on a record whose initialiser failed; it must
    // find no state to free twice.
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP, MORL_FORMAT_AUTO}) {
        SCOPED_TRACE(format);
        CountingAllocator refusing;
        refusing.fail_at(1);
        StreamRecord decoder{};
        refusing.attach(decoder);
        EXPECT_EQ(inflateInitFormat(&decoder, format, 15, MORL_VERSION, sizeof decoder), MORL_MEMORY_ERROR);
        EXPECT_EQ(inflateEnd(&decoder), MORL_STREAM_ERROR);
        if (format == MORL_FORMAT_AUTO) continue;
        StreamRecord encoder{};
        refusing.fail_at(1);
        refusing.attach(encoder);
        EXPECT_EQ(deflateInitFormat(&encoder, 6, format, 15, 0, MORL_VERSION, sizeof encoder), MORL_MEMORY_ERROR);
        EXPECT_EQ(deflateEnd(&encoder), MORL_STREAM_ERROR);
        EXPECT_EQ(refusing.live_blocks(), 0u);
    }
}
