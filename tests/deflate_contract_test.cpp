// The streaming encoder's promises to callers: one-byte windows, taking all
// input while output room remains, input inside the output window, full
// flush points, stored-only level 0, preset dictionaries, matches into
// history another parser left, ending unfinished streams, parameter changes
// that need output room, and bad calls.
#include <gtest/gtest.h>

#include <cstring>

#include "morl.h"
#include "support/deflate_driver.h"
#include "support/deflate_reader.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

const unsigned char kHello[] = "hello, hello!";  // 14 bytes with the zero
const unsigned char kHelloDictionary[] = "hello";  // 6 bytes with the zero

Bytes hello() { return Bytes(kHello, kHello + sizeof kHello); }

TEST(DeflateContract, OneByteWindowsMakeProgressEveryCall) {
    for (int level : {-1, 0, 1, 9}) {
        StreamRecord r{};
        ASSERT_EQ(deflateInit(&r, level, MORL_VERSION, sizeof r), MORL_SUCCESS);
        unsigned char packed[200];
        r.in_ptr = kHello;
        r.out_ptr = packed;
        while (r.in_total != sizeof kHello && r.out_total < sizeof packed) {
            r.in_avail = 1;
            r.out_avail = 1;
            const uint32_t before = r.in_total + r.out_total;
            ASSERT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
            ASSERT_GT(r.in_total + r.out_total, before);
        }
        int rc;
        do {
            r.out_avail = 1;
            const uint32_t before = r.out_total;
            rc = deflate(&r, MORL_FLUSH_FINISH);
            if (rc == MORL_SUCCESS) {
                ASSERT_EQ(r.out_total, before + 1);
            }
        } while (rc == MORL_SUCCESS && r.out_total < sizeof packed);
        ASSERT_EQ(rc, MORL_STREAM_END) << "level " << level;
        ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
        const auto decoded = read_stream(Bytes(packed, packed + r.out_total), MORL_FORMAT_WRAPPED);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.data, hello());
    }
}

TEST(DeflateContract, NoneCallTakesAllInputWhileRoomRemains) {
    // 40,000 mostly-zero bytes into 40,000 bytes of room at level 1, then a
    // level and strategy change, input read from the output buffer itself,
    // another change and a single finishing call.
    Bytes plain(40000, 0);
    std::memcpy(plain.data(), kHello, sizeof kHello);
    Bytes packed(40000, 0);
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, 1, MORL_VERSION, sizeof r), MORL_SUCCESS);
    r.out_ptr = packed.data();
    r.out_avail = static_cast<uint32_t>(packed.size());
    r.in_ptr = plain.data();
    r.in_avail = static_cast<uint32_t>(plain.size());
    ASSERT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    ASSERT_EQ(r.in_avail, 0u);
    deflateRetune(&r, 0, 0);
    // The second piece lies where output is being written: what is read is
    // whatever the buffer holds at the moment of reading.
    r.in_ptr = packed.data();
    r.in_avail = static_cast<uint32_t>(packed.size() / 2);
    ASSERT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    ASSERT_EQ(r.in_avail, 0u);
    deflateRetune(&r, 9, 1);
    r.in_ptr = plain.data();
    r.in_avail = static_cast<uint32_t>(plain.size());
    ASSERT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
    const auto decoded = read_stream(Bytes(packed.begin(), packed.begin() + r.out_total), MORL_FORMAT_WRAPPED);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.data.size(), 100000u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), decoded.data.begin()));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), decoded.data.begin() + 60000));
}

TEST(DeflateContract, InputOverlappingOutputAtEveryLevel) {
    for (int level = 0; level <= 9; ++level) {
        Bytes buffer = generate(DataKind::text, 60000, 5);
        StreamRecord r{};
        ASSERT_EQ(deflateInitFormat(&r, level, MORL_FORMAT_RAW, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
        r.in_ptr = buffer.data();
        r.in_avail = 30000;
        r.out_ptr = buffer.data() + 7;  // writes run just behind the reads
        r.out_avail = 30000;
        const int rc = deflate(&r, MORL_FLUSH_FINISH);
        ASSERT_TRUE(rc == MORL_STREAM_END || rc == MORL_SUCCESS) << rc;
        const uint32_t taken = r.in_total;
        const Bytes packed(buffer.begin() + 7, buffer.begin() + 7 + r.out_total);
        ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
        if (rc != MORL_STREAM_END) continue;  // level 0 may not fit: nothing more to check
        const auto decoded = read_deflate(packed);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.data.size(), taken) << "level " << level;
    }
}

TEST(DeflateContract, FullFlushLeavesAResumablePoint) {
    for (int level : {1, 6, 9}) {
        // The text after the flush repeats the text before it, so a match
        // back across the point would be tempting.
        const Bytes text = generate(DataKind::text, 5000, 9);
        Bytes input = text;
        input.insert(input.end(), text.begin(), text.end());
        StreamRecord r{};
        ASSERT_EQ(deflateInit(&r, level, MORL_VERSION, sizeof r), MORL_SUCCESS);
        Bytes packed(20000);
        r.out_ptr = packed.data();
        r.out_avail = static_cast<uint32_t>(packed.size());
        r.in_ptr = input.data();
        r.in_avail = 5000;
        ASSERT_EQ(deflate(&r, MORL_FLUSH_FULL), MORL_SUCCESS);
        const uint32_t point = r.out_total;
        ASSERT_GE(point, 6u);
        EXPECT_EQ(0, std::memcmp(packed.data() + point - 4, "\x00\x00\xff\xff", 4));
        r.in_avail = 5000;
        ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
        packed.resize(r.out_total);
        ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
        // Decoding from the point alone, with no history, gives the rest.
        Bytes tail(packed.begin() + point, packed.end() - 4);
        const auto resumed = read_deflate(tail);
        ASSERT_TRUE(resumed.ok) << "level " << level << ": " << resumed.error;
        EXPECT_EQ(resumed.data, text);
        const auto whole = read_stream(packed, MORL_FORMAT_WRAPPED);
        ASSERT_TRUE(whole.ok) << whole.error;
        EXPECT_EQ(whole.data, input);
    }
}

TEST(DeflateContract, DamageBeforeAFullFlushIsSkippedAndCaughtAtTheTrailer) {
    // The library's own decoder skips to the flush point, decodes the rest
    // and then finds that the checksum, which covers everything, fails.
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, MORL_LEVEL_DEFAULT, MORL_VERSION, sizeof r), MORL_SUCCESS);
    unsigned char packed[200];
    r.in_ptr = kHello;
    r.in_avail = 3;
    r.out_ptr = packed;
    r.out_avail = sizeof packed;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FULL), MORL_SUCCESS);
    packed[3] = static_cast<unsigned char>(packed[3] + 1);
    r.in_avail = sizeof kHello - 3;
    const int rc = deflate(&r, MORL_FLUSH_FINISH);
    ASSERT_TRUE(rc == MORL_STREAM_END || rc == MORL_SUCCESS);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
    const uint32_t packed_len = r.out_total;

    StreamRecord d{};
    unsigned char plain[100] = {};
    d.in_ptr = packed;
    d.in_avail = 2;
    ASSERT_EQ(inflateInit(&d, MORL_VERSION, sizeof d), MORL_SUCCESS);
    d.out_ptr = plain;
    d.out_avail = sizeof plain;
    inflate(&d, MORL_FLUSH_NONE);
    d.in_avail = packed_len - 2;
    ASSERT_EQ(inflateSync(&d), MORL_SUCCESS);
    EXPECT_EQ(inflate(&d, MORL_FLUSH_FINISH), MORL_DATA_ERROR);
    ASSERT_EQ(inflateEnd(&d), MORL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(plain), reinterpret_cast<const char*>(kHello + 3));
}

TEST(DeflateContract, LevelZeroWritesStoredBlocksOnly) {
    for (const DataKind kind : {DataKind::zeros, DataKind::text, DataKind::random}) {
        EncodeSettings settings;
        settings.level = 0;
        const Bytes data = generate(kind, 200000, 1);
        for (const Schedule& schedule : {Schedule{}, Schedule{4, 5000, true, false}}) {
            const auto encoded = encode(data, settings, schedule);
            ASSERT_TRUE(encoded.ok) << encoded.error;
            const auto decoded = read_stream(encoded.out, MORL_FORMAT_WRAPPED);
            ASSERT_TRUE(decoded.ok) << decoded.error;
            EXPECT_EQ(decoded.data, data);
            EXPECT_EQ(decoded.symbols.fixed_blocks + decoded.symbols.dynamic_blocks, 0u);
            EXPECT_EQ(decoded.symbols.stored_bytes, data.size());
        }
    }
}

TEST(DeflateContract, DictionaryStreamNeedsItsDictionary) {
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, 9, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(deflateSetDictionary(&r, kHelloDictionary, sizeof kHelloDictionary), MORL_SUCCESS);
    const uint32_t id = r.check_value;
    EXPECT_EQ(id, morlChecksum(1, kHelloDictionary, sizeof kHelloDictionary));
    Bytes packed(40000);
    r.out_ptr = packed.data();
    r.out_avail = static_cast<uint32_t>(packed.size());
    r.in_ptr = kHello;
    r.in_avail = sizeof kHello;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);  // one call
    packed.resize(r.out_total);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);

    const Bytes dictionary(kHelloDictionary, kHelloDictionary + sizeof kHelloDictionary);
    ASSERT_GE(packed.size(), 6u);
    EXPECT_TRUE(packed[1] & 0x20);
    const uint32_t header_id = uint32_t{packed[2]} << 24 | uint32_t{packed[3]} << 16 | uint32_t{packed[4]} << 8 | packed[5];
    EXPECT_EQ(header_id, id);
    const auto with = read_stream(packed, MORL_FORMAT_WRAPPED, dictionary);
    ASSERT_TRUE(with.ok) << with.error;
    EXPECT_EQ(with.data, hello());
    EXPECT_GT(with.symbols.matches, 0u) << "the dictionary was not used";
    // Without the dictionary the matches reach before the start.
    const auto without = read_deflate(packed, 6);
    EXPECT_FALSE(without.ok && without.data == hello());
    const Bytes other = {'w', 'o', 'r', 'l', 'd', 0};
    const auto wrong = read_deflate(packed, 6, other);
    EXPECT_FALSE(wrong.ok && wrong.data == hello());

    // The library's decoder asks for it by its identifier and refuses others.
    for (const Bytes* offered : {&dictionary, &other}) {
        StreamRecord d{};
        unsigned char plain[100] = {};
        d.in_ptr = packed.data();
        d.in_avail = static_cast<uint32_t>(packed.size());
        ASSERT_EQ(inflateInit(&d, MORL_VERSION, sizeof d), MORL_SUCCESS);
        d.out_ptr = plain;
        d.out_avail = sizeof plain;
        ASSERT_EQ(inflate(&d, MORL_FLUSH_NONE), MORL_NEEDS_DICTIONARY);
        EXPECT_EQ(d.check_value, id);
        const int loaded = inflateLoadDictionary(&d, offered->data(), static_cast<uint32_t>(offered->size()));
        if (offered == &dictionary) {
            ASSERT_EQ(loaded, MORL_SUCCESS);
            EXPECT_EQ(inflate(&d, MORL_FLUSH_NONE), MORL_STREAM_END);
            EXPECT_EQ(Bytes(plain, plain + d.out_total), hello());
        } else {
            EXPECT_EQ(loaded, MORL_DATA_ERROR);
        }
        ASSERT_EQ(inflateEnd(&d), MORL_SUCCESS);
    }
}

TEST(DeflateContract, DictionaryRules) {
    StreamRecord r{};
    ASSERT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    EXPECT_EQ(deflateSetDictionary(&r, kHelloDictionary, 6), MORL_STREAM_ERROR);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);

    // Raw: no identifier in the stream, but it is reported.
    ASSERT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_RAW, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    ASSERT_EQ(deflateSetDictionary(&r, kHelloDictionary, 6), MORL_SUCCESS);
    EXPECT_EQ(r.check_value, morlChecksum(1, kHelloDictionary, 6));
    unsigned char out[100];
    r.in_ptr = kHello;
    r.in_avail = sizeof kHello;
    r.out_ptr = out;
    r.out_avail = sizeof out;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    EXPECT_EQ(deflateSetDictionary(&r, kHelloDictionary, 6), MORL_STREAM_ERROR);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
    const auto decoded = read_deflate(Bytes(out, out + r.out_total), 0, Bytes(kHelloDictionary, kHelloDictionary + 6));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data, hello());
}

// Raw stream: `dictionary` preset (none when empty) at level `from`, then
// `first` at that level, a retune to `to`, and `second` at the new level.
Bytes compress_across_retune(const Bytes& dictionary, int from, const Bytes& first, int to, const Bytes& second) {
    StreamRecord r{};
    EXPECT_EQ(deflateInitFormat(&r, from, MORL_FORMAT_RAW, 15, 0, MORL_VERSION, sizeof r), MORL_SUCCESS);
    if (!dictionary.empty()) {
        EXPECT_EQ(deflateSetDictionary(&r, dictionary.data(), static_cast<uint32_t>(dictionary.size())), MORL_SUCCESS);
    }
    Bytes packed(2 * (first.size() + second.size()) + 1000);
    r.out_ptr = packed.data();
    r.out_avail = static_cast<uint32_t>(packed.size());
    if (!first.empty()) {
        r.in_ptr = first.data();
        r.in_avail = static_cast<uint32_t>(first.size());
        EXPECT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    }
    EXPECT_EQ(deflateRetune(&r, to, 0), MORL_SUCCESS);
    r.in_ptr = second.data();
    r.in_avail = static_cast<uint32_t>(second.size());
    EXPECT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    packed.resize(r.out_total);
    EXPECT_EQ(deflateEnd(&r), MORL_SUCCESS);
    return packed;
}

// Every parser finds matches in the history it takes over, whichever
// parser (or the dictionary) put it in: the parsers key their hash heads
// differently (the single-probe parser by 6 bytes, the chains by 4, the
// cost parser's trees by 3), and random bytes match only where they repeat.
TEST(DeflateContract, MatchesReachHistoryLeftByAnotherParserOrTheDictionary) {
    const Bytes history = generate(DataKind::random, 8000, 11), none;
    struct Case {
        const char* name;
        bool dictionary;  // the history is the dictionary, else the first part of the data
        int from, to;
    };
    const Case cases[] = {
        {"dictionary at level 1", true, 1, 1},   {"dictionary at level 6, then level 1", true, 6, 1},
        {"dictionary at level 1, then level 2", true, 1, 2}, {"level 6, then level 1", false, 6, 1},
        {"level 9, then level 1", false, 9, 1},  {"level 2, then level 1", false, 2, 1},
        {"level 1, then level 2", false, 1, 2},  {"level 1, then level 6", false, 1, 6},
    };
    for (const Case& c : cases) {
        const Bytes packed = c.dictionary ? compress_across_retune(history, c.from, none, c.to, history)
                                          : compress_across_retune(none, c.from, history, c.to, history);
        const auto decoded = read_deflate(packed, 0, c.dictionary ? history : none);
        ASSERT_TRUE(decoded.ok) << c.name << ": " << decoded.error;
        Bytes expected = c.dictionary ? none : history;
        expected.insert(expected.end(), history.begin(), history.end());
        EXPECT_EQ(decoded.data, expected) << c.name;
        // The repeat goes out as matches; a literal or so may be left where
        // a parse starts or ends. The first part, random, goes out stored or
        // as literals, in blocks of its own (a retune ends the block).
        const auto unmatched = static_cast<long>(decoded.symbols.literals + decoded.symbols.stored_bytes);
        EXPECT_LT(unmatched - static_cast<long>(c.dictionary ? 0 : history.size()), 100) << c.name;
    }
}

TEST(DeflateContract, EndingAnUnfinishedStreamSucceeds) {
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, 6, MORL_VERSION, sizeof r), MORL_SUCCESS);
    const Bytes data = generate(DataKind::text, 100000, 2);
    unsigned char out[10];
    r.in_ptr = data.data();
    r.in_avail = static_cast<uint32_t>(data.size());
    r.out_ptr = out;
    r.out_avail = sizeof out;
    EXPECT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_SUCCESS);  // room ran out
    const uint32_t total = r.out_total;
    EXPECT_EQ(deflateEnd(&r), MORL_SUCCESS);
    EXPECT_EQ(r.out_total, total);
    EXPECT_EQ(r.state, nullptr);
}

TEST(DeflateContract, RetuneAsksForRoomAndLosesNothing) {
    // Random data fills the symbol buffer, so a block waits in the encoder
    // for output room when the changes come.
    const Bytes data = generate(DataKind::random, 50000, 4);
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, 6, MORL_VERSION, sizeof r), MORL_SUCCESS);
    Bytes packed;
    unsigned char room[10];
    r.in_ptr = data.data();
    r.in_avail = static_cast<uint32_t>(data.size());
    r.out_ptr = room;
    r.out_avail = sizeof room;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_SUCCESS);
    ASSERT_EQ(r.in_avail, 0u);
    packed.insert(packed.end(), room, room + (sizeof room - r.out_avail));
    // Parameter changes with one byte of room: each either completes or asks
    // for more room, and the stream stays whole.
    int asked = 0;
    for (int step = 0; step < 4; ++step) {
        const int level = step % 2 ? 1 : 9, strategy = step == 2 ? 4 : 0;
        int rc;
        for (;;) {
            r.out_ptr = room;
            r.out_avail = 1;
            rc = deflateRetune(&r, level, strategy);
            packed.insert(packed.end(), room, room + (1 - r.out_avail));
            if (rc != MORL_BUFFER_ERROR) break;
            ++asked;
        }
        ASSERT_EQ(rc, MORL_SUCCESS);
    }
    EXPECT_GT(asked, 0);
    int rc;
    do {
        r.out_ptr = room;
        r.out_avail = 1;
        rc = deflate(&r, MORL_FLUSH_FINISH);
        packed.insert(packed.end(), room, room + (1 - r.out_avail));
    } while (rc == MORL_SUCCESS);
    ASSERT_EQ(rc, MORL_STREAM_END);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
    const auto decoded = read_stream(packed, MORL_FORMAT_WRAPPED);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data, data);
}

TEST(DeflateContract, BadCallsAreStreamErrors) {
    EXPECT_EQ(deflate(nullptr, MORL_FLUSH_NONE), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateEnd(nullptr), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateReset(nullptr), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateRetune(nullptr, 1, 0), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateSetDictionary(nullptr, kHello, 1), MORL_STREAM_ERROR);
    StreamRecord never{};
    EXPECT_EQ(deflate(&never, MORL_FLUSH_NONE), MORL_STREAM_ERROR);

    StreamRecord r{};
    EXPECT_EQ(deflateInit(&r, 10, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateInit(&r, -2, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_WRAPPED, 8, 0, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_WRAPPED, 16, 0, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_WRAPPED, 15, 5, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateInitFormat(&r, 6, MORL_FORMAT_AUTO, 15, 0, MORL_VERSION, sizeof r), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateInit(&r, 6, "2.0", sizeof r), MORL_VERSION_ERROR);
    EXPECT_EQ(deflateInit(&r, 6, MORL_VERSION, sizeof r - 1), MORL_VERSION_ERROR);

    ASSERT_EQ(deflateInit(&r, 6, MORL_VERSION, sizeof r), MORL_SUCCESS);
    unsigned char out[64];
    r.out_ptr = out;
    r.out_avail = sizeof out;
    EXPECT_EQ(deflate(&r, 1), MORL_STREAM_ERROR);
    EXPECT_EQ(deflate(&r, 5), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateRetune(&r, 11, 0), MORL_STREAM_ERROR);
    EXPECT_EQ(deflateRetune(&r, 6, -1), MORL_STREAM_ERROR);
    r.in_ptr = nullptr;
    r.in_avail = 5;
    EXPECT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_STREAM_ERROR);
    r.in_ptr = kHello;
    r.in_avail = sizeof kHello;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    EXPECT_EQ(deflate(&r, MORL_FLUSH_NONE), MORL_STREAM_ERROR);  // only FINISH after FINISH
    EXPECT_EQ(deflate(&r, MORL_FLUSH_SYNC), MORL_STREAM_ERROR);
    EXPECT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);

    // A copied record does not own the stream.
    StreamRecord copy = r;
    EXPECT_EQ(deflate(&copy, MORL_FLUSH_FINISH), MORL_STREAM_ERROR);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
    EXPECT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_ERROR);  // after the end
    EXPECT_EQ(deflateEnd(&r), MORL_STREAM_ERROR);
    // A compressing call on a decompressing-looking record is refused too:
    // the state word of a fresh record is null.
    StreamRecord fresh{};
    EXPECT_EQ(deflateRetune(&fresh, 1, 0), MORL_STREAM_ERROR);
}

TEST(DeflateContract, ResetStartsANewStreamWithTheSameParameters) {
    StreamRecord r{};
    ASSERT_EQ(deflateInitFormat(&r, 9, MORL_FORMAT_GZIP, 12, 3, MORL_VERSION, sizeof r), MORL_SUCCESS);
    const Bytes data = generate(DataKind::runs, 30000, 8);
    Bytes first, second;
    for (Bytes* out : {&first, &second}) {
        out->resize(deflateBound(&r, static_cast<uint32_t>(data.size())));
        r.in_ptr = data.data();
        r.in_avail = static_cast<uint32_t>(data.size());
        r.out_ptr = out->data();
        r.out_avail = static_cast<uint32_t>(out->size());
        ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
        out->resize(r.out_total);
        ASSERT_EQ(deflateReset(&r), MORL_SUCCESS);
        EXPECT_EQ(r.in_total, 0u);
        EXPECT_EQ(r.out_total, 0u);
    }
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
    EXPECT_EQ(first, second);
    const auto decoded = read_stream(first, MORL_FORMAT_GZIP);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data, data);
}

TEST(DeflateContract, RepeatedFlushesWithNothingNewAskForNothing) {
    StreamRecord r{};
    ASSERT_EQ(deflateInit(&r, 6, MORL_VERSION, sizeof r), MORL_SUCCESS);
    unsigned char out[100];
    r.out_ptr = out;
    r.out_avail = sizeof out;
    r.in_ptr = kHello;
    r.in_avail = sizeof kHello;
    ASSERT_EQ(deflate(&r, MORL_FLUSH_SYNC), MORL_SUCCESS);
    const uint32_t after_first = r.out_total;
    EXPECT_EQ(deflate(&r, MORL_FLUSH_SYNC), MORL_BUFFER_ERROR);
    EXPECT_EQ(r.out_total, after_first);
    ASSERT_EQ(deflate(&r, MORL_FLUSH_FINISH), MORL_STREAM_END);
    ASSERT_EQ(deflateEnd(&r), MORL_SUCCESS);
    const auto decoded = read_stream(Bytes(out, out + r.out_total), MORL_FORMAT_WRAPPED);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data, hello());
}

}  // namespace
}  // namespace morl_test
