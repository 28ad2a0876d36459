// The gzip member header parser that the decoder and the file reader share:
// every optional field, in pieces of any size, each field handed to the sink
// whole however the input was cut, and each bad header refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "format/gzip_member.h"
#include "support/bit_stream_builder.h"

namespace {

using morl::gzip_member::HeaderField;
using morl::gzip_member::HeaderParser;
using morl::gzip_member::HeaderStatus;
using morl_test::Bytes;
namespace wrapper = morl::wrapper;

// What a sink saw: each field's bytes joined, and whether its last piece
// said so.
struct SeenFields {
    std::map<HeaderField, Bytes> bytes;
    std::map<HeaderField, int> endings;

    // Static, with the record passed as `context`, so that it fits the plain callback in
    // HeaderSink. A field may arrive in many calls, and `ends` marks its last one.
    static void take(void* context, HeaderField field, const unsigned char* data, std::size_t size, bool ends) {
        auto& seen = *static_cast<SeenFields*>(context);
        // The first lookup creates the count as 0, so only a piece that follows an ending one
        // fails here.
        EXPECT_EQ(seen.endings[field], 0) << "a piece after the field ended";
        // Indexing creates the entry even for a piece of no bytes, so a present but empty field
        // differs from one never reported.
        seen.bytes[field].insert(seen.bytes[field].end(), data, data + size);
        if (ends) ++seen.endings[field];
    }
};

// `problem` is read after the parser that supplied it is gone, so its text must not be stored
// inside the parser.
struct ParseResult {
    HeaderStatus status;
    std::size_t used;  // header bytes taken
    const char* problem;
};

// Feeds `bytes` in pieces of `piece` bytes until the header is complete or bad.
ParseResult parse_in_pieces(const Bytes& bytes, std::size_t piece, SeenFields* seen = nullptr) {
    HeaderParser parser(seen ? morl::gzip_member::HeaderSink{&SeenFields::take, seen}
                             : morl::gzip_member::HeaderSink{});
    std::size_t offset = 0;
    // `piece` must be at least 1: a size of 0 would never move `offset`, and the loop would not
    // end.
    while (offset < bytes.size()) {
        const std::size_t size = std::min(piece, bytes.size() - offset);
        std::size_t used = 0;
        const auto status = parser.feed(bytes.data() + offset, size, &used);
        // Added before the status is looked at, so that the header bytes of the final piece count
        // too.
        offset += used;
        if (status != HeaderStatus::need_more) return {status, offset, parser.problem()};
        EXPECT_EQ(used, size) << "need_more takes the whole piece";
    }
    return {HeaderStatus::need_more, offset, parser.problem()};
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(GzipMemberHeader, ReadsEveryOptionalFieldInPiecesOfAnySize) {
    // 70000 % 65536 is 4464 (0x1170), which fits the 16-bit length of the extra field and makes
    // both of its bytes nonzero.
    const Bytes long_extra = morl_test::generate(morl_test::DataKind::random, 70000 % 65536, 3);
    struct Case {
        const char* what;
        uint8_t flags;
        Bytes extra;
        std::string name, comment;
    };
    const Case cases[] = {
        {"plain", 0, {}, "", ""},
        {"name", wrapper::kGzipFlagName, {}, "file.txt", ""},
        {"empty name", wrapper::kGzipFlagName, {}, "", ""},
        {"extra", wrapper::kGzipFlagExtra, {'A', 'B', 2, 0, 7, 9}, "", ""},
        {"empty extra", wrapper::kGzipFlagExtra, {}, "", ""},
        {"long extra", wrapper::kGzipFlagExtra, long_extra, "", ""},
        {"header crc", wrapper::kGzipFlagHeaderCrc, {}, "", ""},
        {"all", morl_test::kGzipAllFlags, {1, 2, 3}, std::string(5000, 'n'), "a comment"},
    };
    const Bytes data_after = {0x03, 0x00, 0xAA};  // what follows must not be taken
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes header = morl_test::gzip_header(c.flags, c.extra, c.name, c.comment);
        // These four are expected whatever the flags say; their values must match what gzip_header
        // writes.
        std::map<HeaderField, Bytes> expected = {
            {HeaderField::flags, {c.flags}},
            {HeaderField::time, {1, 2, 3, 4}},
            {HeaderField::extra_flags, {0}},
            {HeaderField::os, {3}},
        };
        if (c.flags & wrapper::kGzipFlagExtra) expected[HeaderField::extra] = c.extra;
        // The expected bytes hold no terminating zero, so the sink must not be handed one:
        // "file.txt" is 8 bytes.
        if (c.flags & wrapper::kGzipFlagName) expected[HeaderField::name] = text(c.name);
        if (c.flags & wrapper::kGzipFlagComment) expected[HeaderField::comment] = text(c.comment);
        Bytes input = header;
        input.insert(input.end(), data_after.begin(), data_after.end());
        // 100000 exceeds every input here, so the whole header and the data after it arrive in one
        // call.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{100000}}) {
            SCOPED_TRACE(piece);
            SeenFields seen;
            const ParseResult r = parse_in_pieces(input, piece, &seen);
            EXPECT_EQ(r.status, HeaderStatus::complete);
            // With the 10-byte plain header and pieces of 7, the second piece holds 3 header bytes
            // and the 3 that follow; the parser must take only the first 3, giving 10.
            EXPECT_EQ(r.used, header.size());
            // Comparing the maps compares their keys too, so a field reported without its flag
            // fails as well.
            EXPECT_EQ(seen.bytes, expected);
            for (const auto& [field, bytes] : expected) EXPECT_EQ(seen.endings[field], 1);
        }
        // Without a sink the parser reads the same; cut short, it asks for more.
        EXPECT_EQ(parse_in_pieces(input, 5).used, header.size());
        EXPECT_EQ(parse_in_pieces(Bytes(header.begin(), header.end() - 1), 3).status, HeaderStatus::need_more);
    }
}

TEST(GzipMemberHeader, RejectsBadMagicMethodFlagsAndHeaderCrc) {
    auto plain_with = [](std::size_t at, unsigned char value) {
        Bytes h = morl_test::gzip_plain_header();
        h[at] = value;
        return h;
    };
    Bytes bad_crc = morl_test::gzip_header(wrapper::kGzipFlagHeaderCrc | wrapper::kGzipFlagName, {}, "n", "");
    // The header CRC comes last, so this flips one bit of the stored value and leaves all it
    // covers valid.
    bad_crc.back() ^= 1;
    const struct {
        Bytes header;
        std::string problem;
    } cases[] = {
        {plain_with(0, 0x1e), "not a gzip member header"},
        {plain_with(1, 0x8c), "not a gzip member header"},
        {plain_with(2, 7), "unknown compression method"},
        {plain_with(3, 0x20), "reserved gzip header flags set"},
        {bad_crc, "gzip header CRC mismatch"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{64}}) {
            const ParseResult r = parse_in_pieces(c.header, piece);
            EXPECT_EQ(r.status, HeaderStatus::bad) << c.problem << " piece " << piece;
            // A null `problem` becomes an empty string, which matches no case and fails the check
            // instead of being dereferenced.
            EXPECT_EQ(r.problem ? r.problem : "", c.problem) << "piece " << piece;
        }
    }
}

}  // namespace
