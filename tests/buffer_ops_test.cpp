// The whole-buffer operations morlEncode, morlDecode and morlEncodeBound:
// round trips in every format and level, the decoder's verdict on every cut
// and every room of a small stream, where a stream ends when more follows
// it, the bound on incompressible data, the arguments refused, and the
// system gzip tool reading what morlEncode writes. The internal entry points
// take the window size, so small windows cross many window boundaries with
// little data, as a buffer beyond 4 GiB does with the real ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/buffer_windows.h"
#include "decode/decode_buffer.h"
#include "encode/encode_buffer.h"
#include "morl.h"
#include "support/deflate_driver.h"
#include "support/system_gzip.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

// MORL_FORMAT_AUTO is left out because it only makes sense for decoding: morlEncode refuses it and
// morlEncodeBound answers 0 for it, as tests further down check.
constexpr int kEncodeFormats[] = {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP};

// Window limits: the real one, and small ones that split every buffer.
constexpr std::size_t kWindowLimits[] = {morl::kMaxBufferWindow, 1, 7, 4096};

// The format indexes the names directly, so the MORL_FORMAT_ constants must keep the values 0 to 3
// in this order. Tests that don't vary the window pass 0, which only shows up in the trace text.
std::string describe(int format, std::size_t window) {
    static const char* const names[] = {"wrapped", "raw", "gzip", "auto"};
    return std::string(names[format]) + ", windows of " +
           (window == morl::kMaxBufferWindow ? std::string("2 GiB") : std::to_string(window));
}

// The room is exactly what morlEncodeBound promises, so each call also checks the bound for its
// window size. A failure is recorded with EXPECT because ASSERT cannot be used in a function that
// returns a value; the caller then goes on with whatever size was reported.
Bytes encode_all(int format, int level, const Bytes& data, std::size_t window = morl::kMaxBufferWindow) {
    Bytes out(morlEncodeBound(format, data.size()));
    std::size_t size = 0;
    const int rc = morl::encoder::encode_buffer(format, level, data.data(), data.size(), out.data(), out.size(),
                                                &size, window);
    EXPECT_EQ(rc, MORL_SUCCESS);
    out.resize(size);
    return out;
}

// What one decode call reports: its return code, how much of the source the stream took and how
// many bytes were made. The two counts matter on errors too, since the tests check them for
// streams cut short and rooms too small.
struct Decoded {
    int rc;
    std::size_t used, size;
};

// The source length is separate from the vector so that a test can decode a prefix of a stream
// without copying it, and the destination is a bare pointer and room so that the room can be less
// than the memory behind it.
Decoded decode(int format, const Bytes& in, std::size_t source_len, unsigned char* dest, std::size_t room,
               std::size_t window = morl::kMaxBufferWindow) {
    Decoded d{};
    d.rc = morl::decode_buffer(format, in.data(), source_len, dest, room, &d.used, &d.size, window);
    return d;
}

TEST(BufferOps, RoundTripsInEveryFormatAndLevel) {
    // Level -1 is accepted along with 0 to 9, so each kind, size and format runs eleven times.
    // Size 0 covers the stream that has a header and an end but no data.
    for (DataKind kind : {DataKind::text, DataKind::random, DataKind::zeros})
        for (std::size_t size : {0, 1, 70000})
            for (int format : kEncodeFormats)
                for (int level = -1; level <= 9; ++level) {
                    SCOPED_TRACE(std::string(data_kind_name(kind)) + " " + std::to_string(size) + " " +
                                 describe(format, 0) + " level " + std::to_string(level));
                    const Bytes data = generate(kind, size, 3);
                    Bytes packed(morlEncodeBound(format, size));
                    std::size_t packed_size = 0;
                    ASSERT_EQ(morlEncode(format, level, data.data(), size, packed.data(), packed.size(), &packed_size),
                              MORL_SUCCESS);
                    packed.resize(packed_size);
                    // Wrapped and gzip streams are decoded once by name and once as auto, which
                    // must tell them apart by their first bytes. A raw stream has no header to
                    // recognise, so it is decoded as raw both times.
                    const int decode_as[] = {format, format == MORL_FORMAT_RAW ? MORL_FORMAT_RAW : MORL_FORMAT_AUTO};
                    for (int as : decode_as) {
                        // The spare byte means the decoder stops because the stream ended, not
                        // because the room was full, and one byte too many would show in
                        // back_size.
                        Bytes back(size + 1);
                        std::size_t used = 0, back_size = 0;
                        ASSERT_EQ(morlDecode(as, packed.data(), packed.size(), back.data(), back.size(), &used,
                                             &back_size),
                                  MORL_SUCCESS);
                        EXPECT_EQ(used, packed.size());
                        ASSERT_EQ(back_size, size);
                        back.resize(size);
                        EXPECT_EQ(back, data);
                    }
                }
}

// Small windows in both directions: the stream is carried across window
// boundaries on both sides.
TEST(BufferOps, RoundTripsThroughSmallWindows) {
    const Bytes data = generate(DataKind::text, 100000, 8);
    for (int format : kEncodeFormats)
        for (std::size_t window : kWindowLimits)
            for (int level : {0, 1, 6, 9}) {
                SCOPED_TRACE(describe(format, window) + " level " + std::to_string(level));
                const Bytes packed = encode_all(format, level, data, window);
                // The room is exactly the data's size, so the decoder must still reach the end of
                // the stream, trailer included, after the last output byte has used up the room.
                Bytes back(data.size());
                const Decoded d = decode(format, packed, packed.size(), back.data(), back.size(), window);
                ASSERT_EQ(d.rc, MORL_SUCCESS);
                EXPECT_EQ(d.used, packed.size());
                EXPECT_EQ(d.size, data.size());
                EXPECT_EQ(back, data);
            }
}

// Every cut of a small stream, with the room it could fill, one byte less,
// and plenty; and the whole stream with every room. A cut short stream is a
// data error, also when it happens to fill the room exactly; a room the
// stream outgrows is a buffer error, also when the stream is cut short too.
TEST(BufferOps, EveryCutAndEveryRoomOfASmallStream) {
    const Bytes data = generate(DataKind::text, 600, 4);
    for (int format : kEncodeFormats)
        for (std::size_t window : {morl::kMaxBufferWindow, std::size_t{1}, std::size_t{5}}) {
            SCOPED_TRACE(describe(format, window));
            const Bytes packed = encode_all(format, 6, data);
            // The 16 spare bytes give the ample case more room than the stream needs, and keep
            // out[room] inside the buffer when room reaches data.size() below.
            Bytes out(data.size() + 16);
            for (std::size_t cut = 0; cut < packed.size(); ++cut) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                const Decoded ample = decode(format, packed, cut, out.data(), out.size(), window);
                // These are ASSERTs where later lines rely on the result: ample.size becomes the
                // length of the comparison and then the room for the next two calls.
                ASSERT_EQ(ample.rc, MORL_DATA_ERROR);
                EXPECT_LE(ample.used, cut);
                ASSERT_LE(ample.size, data.size());
                EXPECT_EQ(std::memcmp(out.data(), data.data(), ample.size), 0) << "what was made so far is kept";

                // The same cut is decoded again with just the room it filled. If a cut yields 50
                // bytes, room 50 must still be a data error, while room 49 below is a buffer error
                // with 49 bytes made.
                const Decoded exact = decode(format, packed, cut, out.data(), ample.size, window);
                EXPECT_EQ(exact.rc, MORL_DATA_ERROR) << "filled the room exactly, then ran out of input";
                EXPECT_EQ(exact.size, ample.size);
                // A cut that yields nothing, such as one at 0, has no smaller room to try, and
                // ample.size - 1 would wrap around to a huge value.
                if (ample.size > 0) {
                    const Decoded short_room = decode(format, packed, cut, out.data(), ample.size - 1, window);
                    EXPECT_EQ(short_room.rc, MORL_BUFFER_ERROR);
                    EXPECT_EQ(short_room.size, ample.size - 1);
                }
            }
            for (std::size_t room = 0; room <= data.size(); ++room) {
                SCOPED_TRACE("room " + std::to_string(room));
                // The refill wipes the previous round's output. Without it the comparison below
                // could pass on bytes that an earlier call had written.
                out.assign(out.size(), 0xa5);
                const Decoded d = decode(format, packed, packed.size(), out.data(), room, window);
                // With 600 bytes of data, room 599 is a buffer error that still delivers 599
                // bytes, and room 600 succeeds. In both cases the size equals the room.
                ASSERT_EQ(d.rc, room < data.size() ? MORL_BUFFER_ERROR : MORL_SUCCESS);
                EXPECT_EQ(d.size, room);
                EXPECT_EQ(std::memcmp(out.data(), data.data(), room), 0);
                EXPECT_EQ(out[room], 0xa5) << "nothing written beyond the room";
                if (d.rc == MORL_SUCCESS) {
                    EXPECT_EQ(d.used, packed.size());
                }
            }
        }
}

// A stream followed by more bytes: decoding stops at its end and says where
// that is, so that gzip members can be decoded one after another.
TEST(BufferOps, SourceUsedEndsAtTheStreamWhateverFollows) {
    const Bytes first = generate(DataKind::text, 3000, 1), second = generate(DataKind::runs, 2000, 2);
    // The junk ends in 0x1f, the first byte of the gzip magic, so a decoder that peeks past the
    // end of a member meets what could be the start of another one.
    const Bytes junk = {'m', 'o', 'r', 'e', 0, 0x1f};
    for (int format : kEncodeFormats)
        for (std::size_t window : {morl::kMaxBufferWindow, std::size_t{3}}) {
            SCOPED_TRACE(describe(format, window));
            const Bytes a = encode_all(format, 6, first), b = encode_all(format, 1, second);
            Bytes input = a;
            input.insert(input.end(), junk.begin(), junk.end());
            Bytes out(first.size());
            Decoded d = decode(format, input, input.size(), out.data(), out.size(), window);
            ASSERT_EQ(d.rc, MORL_SUCCESS);
            EXPECT_EQ(d.used, a.size());
            EXPECT_EQ(out, first);

            // Only gzip defines a file as a series of members, so the second half applies to that
            // format alone.
            if (format != MORL_FORMAT_GZIP) continue;
            Bytes members = a;
            members.insert(members.end(), b.begin(), b.end());
            for (int as : {MORL_FORMAT_GZIP, MORL_FORMAT_AUTO}) {
                // There is room for both members, so stopping after the first is due to its end
                // and not to a full buffer.
                Bytes back(first.size() + second.size());
                d = decode(as, members, members.size(), back.data(), back.size(), window);
                ASSERT_EQ(d.rc, MORL_SUCCESS);
                ASSERT_EQ(d.used, a.size());
                EXPECT_EQ(d.size, first.size()) << "one member only";
                std::size_t used = 0, size = 0;
                // The second call starts where the first one stopped on both sides: the source
                // moves on by d.used and the destination by d.size.
                ASSERT_EQ(morl::decode_buffer(as, members.data() + d.used, members.size() - d.used,
                                              back.data() + d.size, back.size() - d.size, &used, &size, window),
                          MORL_SUCCESS);
                EXPECT_EQ(used, b.size());
                EXPECT_EQ(size, second.size());
                EXPECT_TRUE(std::equal(second.begin(), second.end(), back.begin() + static_cast<long>(first.size())));
            }
        }
}

TEST(BufferOps, DamagedStreamsAreDataErrors) {
    const Bytes data = generate(DataKind::text, 5000, 6);
    Bytes out(data.size());
    struct Case {
        const char* what;
        int format;
        std::ptrdiff_t at;  // the byte to change; from the end when negative
    };
    // The gzip trailer is the CRC-32 followed by the length, four bytes each, so -8 is the first
    // byte of the one and -4 the first byte of the other. A wrapped stream ends with its checksum,
    // which puts -1 inside it.
    const Case cases[] = {
        {"wrapped header check", MORL_FORMAT_WRAPPED, 1},
        {"wrapped checksum", MORL_FORMAT_WRAPPED, -1},
        {"gzip magic", MORL_FORMAT_GZIP, 0},
        {"gzip CRC-32", MORL_FORMAT_GZIP, -8},
        {"gzip length", MORL_FORMAT_GZIP, -4},
        {"auto: neither wrapped nor gzip", MORL_FORMAT_AUTO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Auto cannot be encoded, so its case damages the first byte of a wrapped stream until it
        // passes for neither format.
        Bytes packed = encode_all(c.format == MORL_FORMAT_AUTO ? MORL_FORMAT_WRAPPED : c.format, 6, data);
        // The size is made signed before a negative position is added: in a stream of 2000 bytes,
        // -8 gives index 1992. XOR with a nonzero value changes the byte whatever it was.
        packed[static_cast<std::size_t>(c.at < 0 ? static_cast<std::ptrdiff_t>(packed.size()) + c.at : c.at)] ^= 0x41;
        std::size_t used = 0, size = 0;
        EXPECT_EQ(morlDecode(c.format, packed.data(), packed.size(), out.data(), out.size(), &used, &size),
                  MORL_DATA_ERROR);
        // Only an upper limit holds for every case: header damage is found before any output,
        // trailer damage after all of it.
        EXPECT_LE(size, data.size());
    }

    // A wrapped stream that names a preset dictionary cannot be decoded here.
    EncodeSettings with_dictionary;
    // encode_buffer takes no dictionary, so this stream comes from the support library's encode.
    // morlDecode has no argument to supply one either, so it has to refuse the stream.
    with_dictionary.dictionary = generate(DataKind::text, 64, 9);
    const EncodeResult packed = encode(Bytes(data.begin(), data.begin() + 100), with_dictionary);
    ASSERT_TRUE(packed.ok) << packed.error;
    std::size_t used = 0, size = 0;
    EXPECT_EQ(morlDecode(MORL_FORMAT_WRAPPED, packed.out.data(), packed.out.size(), out.data(), out.size(), &used,
                         &size),
              MORL_DATA_ERROR);
}

// With the bound as room, incompressible data fits at every level; with a
// byte less than it needs, the call fails without writing past the room.
TEST(BufferOps, BoundHoldsForIncompressibleDataAtEveryLevel) {
    for (std::size_t size : {0, 1, 1000, 70000, 300000}) {
        const Bytes data = generate(DataKind::random, size, 11);
        for (int format : kEncodeFormats)
            for (int level = 0; level <= 9; ++level) {
                SCOPED_TRACE(describe(format, 0) + " " + std::to_string(size) + " bytes, level " +
                             std::to_string(level));
                const std::size_t bound = morlEncodeBound(format, size);
                // The extra byte lies just past the room given to the encoder and must keep its
                // fill value.
                Bytes out(bound + 1, 0x5a);
                std::size_t written = 0;
                ASSERT_EQ(morlEncode(format, level, data.data(), size, out.data(), bound, &written), MORL_SUCCESS);
                EXPECT_LE(written, bound);
                EXPECT_EQ(out[bound], 0x5a);

                // Even empty input makes a stream of at least one byte, so this does not wrap. The
                // room is one less than this very stream needs, not one less than the bound.
                const std::size_t room = written - 1;
                // The first call left the stream's last byte at out[room], so the buffer is filled
                // again before that position serves as the guard.
                std::fill(out.begin(), out.end(), 0x5a);
                // The odd value shows that the failing call itself sets the length to 0. The
                // encoder reports nothing usable on a buffer error, whereas the decoder reports
                // the bytes it made.
                written = 12345;
                EXPECT_EQ(morlEncode(format, level, data.data(), size, out.data(), room, &written), MORL_BUFFER_ERROR);
                EXPECT_EQ(written, 0u);
                EXPECT_EQ(out[room], 0x5a) << "nothing written beyond the room";
            }
    }
}

TEST(BufferOps, BoundForAnyLength) {
    for (int format : kEncodeFormats) {
        SCOPED_TRACE(describe(format, 0));
        // Any overhead on top of SIZE_MAX would overflow, so the bound saturates instead of
        // wrapping to a small number that a caller might allocate.
        EXPECT_EQ(morlEncodeBound(format, SIZE_MAX), SIZE_MAX) << "does not fit";
        std::size_t last = 0;
        // The lengths ascend, so comparing with the last bound checks that a longer input never
        // gets a smaller one. Even SIZE_MAX / 2 must leave space for the overhead without
        // saturating.
        for (std::size_t n : {std::size_t{0}, std::size_t{1} << 20, SIZE_MAX / 4, SIZE_MAX / 2}) {
            const std::size_t bound = morlEncodeBound(format, n);
            EXPECT_GT(bound, n) << n;
            EXPECT_GE(bound, last) << n;
            EXPECT_LT(bound, SIZE_MAX) << n << ": fits, so no saturation";
            last = bound;
        }
    }
    // 0 marks a format that cannot be encoded. It cannot be mistaken for a real bound, which is
    // larger than the length even for empty input.
    EXPECT_EQ(morlEncodeBound(MORL_FORMAT_AUTO, 10), 0u);
    EXPECT_EQ(morlEncodeBound(-1, 10), 0u);
}

TEST(BufferOps, ArgumentsRefused) {
    unsigned char in[4] = {}, out[64] = {};
    std::size_t len = 7, used = 7;
    struct EncodeCase {
        const char* what;
        int format, level;
        const void* source;
        std::size_t source_len;
        void* dest;
        std::size_t room;
        std::size_t* dest_len;
    };
    // Each row departs from a valid call in one respect. The null buffers come with a length or
    // room of 1, because null with zero is allowed, as the end of this test shows.
    const EncodeCase encode_cases[] = {
        {"null source", MORL_FORMAT_RAW, 6, nullptr, 1, out, sizeof out, &len},
        {"null dest", MORL_FORMAT_RAW, 6, in, sizeof in, nullptr, 1, &len},
        {"null dest_len", MORL_FORMAT_RAW, 6, in, sizeof in, out, sizeof out, nullptr},
        {"format auto", MORL_FORMAT_AUTO, 6, in, sizeof in, out, sizeof out, &len},
        {"format 4", 4, 6, in, sizeof in, out, sizeof out, &len},
        {"level 10", MORL_FORMAT_GZIP, 10, in, sizeof in, out, sizeof out, &len},
        {"level -2", MORL_FORMAT_GZIP, -2, in, sizeof in, out, sizeof out, &len},
    };
    for (const EncodeCase& c : encode_cases)
        EXPECT_EQ(morlEncode(c.format, c.level, c.source, c.source_len, c.dest, c.room, c.dest_len),
                  MORL_STREAM_ERROR)
            << c.what;

    struct DecodeCase {
        const char* what;
        int format;
        const void* source;
        std::size_t source_len;
        void* dest;
        std::size_t room;
        std::size_t *used, *dest_len;
    };
    const DecodeCase decode_cases[] = {
        {"null source", MORL_FORMAT_RAW, nullptr, 1, out, sizeof out, &used, &len},
        {"null dest", MORL_FORMAT_RAW, in, sizeof in, nullptr, 1, &used, &len},
        {"null source_used", MORL_FORMAT_RAW, in, sizeof in, out, sizeof out, nullptr, &len},
        {"null dest_len", MORL_FORMAT_RAW, in, sizeof in, out, sizeof out, &used, nullptr},
        {"format 4", 4, in, sizeof in, out, sizeof out, &used, &len},
        {"format -1", -1, in, sizeof in, out, sizeof out, &used, &len},
    };
    for (const DecodeCase& c : decode_cases) {
        // Both are set again for each row, so the checks below show that a refused call leaves
        // them untouched. This differs from a data or buffer error, where the counts are reported.
        len = used = 7;
        EXPECT_EQ(morlDecode(c.format, c.source, c.source_len, c.dest, c.room, c.used, c.dest_len), MORL_STREAM_ERROR)
            << c.what;
        EXPECT_EQ(len, 7u) << c.what;
        EXPECT_EQ(used, 7u) << c.what;
    }

    // Null buffers of length zero are fine: an empty stream, and nothing to
    // decode (a stream cut short before it began).
    ASSERT_EQ(morlEncode(MORL_FORMAT_GZIP, 6, nullptr, 0, out, sizeof out, &len), MORL_SUCCESS);
    // The source length is passed by value, so len can serve as the input length and also receive
    // the output length. A null destination with no room succeeds because the stream holds no
    // data.
    EXPECT_EQ(morlDecode(MORL_FORMAT_GZIP, out, len, nullptr, 0, &used, &len), MORL_SUCCESS);
    EXPECT_EQ(len, 0u);
    // No input at all counts as a stream cut at 0, hence a data error and not a refused argument.
    EXPECT_EQ(morlDecode(MORL_FORMAT_AUTO, nullptr, 0, out, sizeof out, &used, &len), MORL_DATA_ERROR);
}

// An outside decoder catches mistakes that the encoder and decoder here might share, which a round
// trip would miss. gzip also checks the CRC-32 and length in the trailer itself.
TEST(BufferOps, SystemGzipReadsWhatMorlEncodeWrites) {
    if (!system_gzip_available()) GTEST_SKIP() << "no gzip on PATH";
    const Bytes data = generate(DataKind::text, 200000, 12);
    for (int level : {0, 1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Bytes packed = encode_all(MORL_FORMAT_GZIP, level, data);
        const auto back = run_system_gzip("-dc", packed);
        // The result must be tested before it is dereferenced below, so this is an ASSERT.
        ASSERT_TRUE(back) << "gzip -dc refused the member";
        EXPECT_EQ(*back, data);
    }
}

}  // namespace
}  // namespace morl_test
