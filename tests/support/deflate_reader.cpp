/*
 * Decodes a Deflate stream into bytes while counting its blocks, literals and matches, and checks
 * the wrapper around it. read_stream checks the header, has read_deflate decode the body, then
 * compares the trailer with checksums of the result. read_deflate pulls bits through one Reader,
 * builds two Code tables per compressed block and appends to a single output that starts with the
 * dictionary. Running out of input sets a Reader flag that stays set, so several fields may be
 * read before it is checked.
 */
#include "support/deflate_reader.h"

#include <array>
#include <vector>

#include "checksum/checksum.h"
#include "morl.h"

namespace morl_test {

namespace {

// Bits come from each byte lowest first. bits() loads a byte just when it needs one, so fewer than
// 8 bits remain after a successful call and pos is the first untouched byte. align() and the final
// consumed count rely on this.
struct Reader {
    const Bytes& in;
    std::size_t pos;  // next byte
    uint32_t bitbuf = 0;
    unsigned bitcount = 0;
    bool overrun = false;

    unsigned bits(unsigned n) {
        while (bitcount < n) {
            if (pos >= in.size()) {
                // The 0 returned here is not data, so callers must test overrun before they act on
                // a value.
                overrun = true;
                return 0;
            }
            bitbuf |= uint32_t{in[pos++]} << bitcount;
            bitcount += 8;
        }
        const unsigned v = bitbuf & ((1u << n) - 1);
        bitbuf >>= n;
        bitcount -= n;
        return v;
    }
    void align() {
        bitbuf = 0;
        bitcount = 0;
    }
};

// A canonical code as (length, code) pairs, decoded bit by bit.
struct Code {
    std::array<uint16_t, 16> count{};
    std::vector<uint16_t> symbols;  // by length, then value
    // left is the number of free codes at each length: it doubles per bit and loses the codes
    // used. Lengths 1, 2, 2 give 2-1=1, then 2-2=0, a full code; 1, 1, 1 give 2-3=-1 and fail. A
    // code with room left over is accepted, which the fixed distance code of 30 symbols needs.
    bool build(const uint8_t* lengths, unsigned n) {
        count.fill(0);
        for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
        count[0] = 0;
        int left = 1;
        for (unsigned len = 1; len < 16; ++len) {
            left = left * 2 - count[len];
            if (left < 0) return false;  // over-subscribed
        }
        symbols.clear();
        for (unsigned len = 1; len < 16; ++len)
            for (unsigned i = 0; i < n; ++i)
                if (lengths[i] == len) symbols.push_back(static_cast<uint16_t>(i));
        return true;
    }
    // Codes of one length are consecutive, so first is the lowest code of the current length and
    // index the position of its symbol. With lengths {2, 1, 2}, symbols is {1, 0, 2}; the bits 1,
    // 0 miss at length 1, which moves first to 2 and index to 1, and code 2 then gives symbols[1]
    // = 0. Returns -1 when input runs out or 15 bits match no code.
    int decode(Reader& r) const {
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len < 16; ++len) {
            code |= static_cast<int>(r.bits(1));
            if (r.overrun) return -1;
            const int c = count[len];
            if (code - c < first) return symbols[static_cast<std::size_t>(index + (code - first))];
            index += c;
            first += c;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace

DeflateReadResult read_deflate(const Bytes& in, std::size_t offset, const Bytes& dictionary) {
    DeflateReadResult result;
    Reader r{in, offset};
    Bytes out = dictionary;
    // A failed result keeps the bytes decoded and symbols counted so far; consumed stays 0.
    auto fail = [&](const char* what) {
        result.ok = false;
        result.error = what;
        result.data.assign(out.begin() + static_cast<std::ptrdiff_t>(dictionary.size()), out.end());
        return result;
    };
    bool final = false;
    while (!final) {
        final = r.bits(1);
        const unsigned type = r.bits(2);
        // Must come before type is used: missing bits read as 0 and would pass for a stored block.
        if (r.overrun) return fail("truncated block header");
        if (type == 0) {
            r.align();
            if (r.pos + 4 > in.size()) return fail("truncated stored header");
            const unsigned len = in[r.pos] | in[r.pos + 1] << 8;
            const unsigned nlen = in[r.pos + 2] | in[r.pos + 3] << 8;
            r.pos += 4;
            // The second field is the complement of the first: length 0x0005 must come with
            // 0xfffa.
            if ((len ^ 0xffff) != nlen) return fail("stored length check");
            if (r.pos + len > in.size()) return fail("truncated stored data");
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(r.pos),
                       in.begin() + static_cast<std::ptrdiff_t>(r.pos + len));
            r.pos += len;
            ++result.symbols.stored_blocks;
            result.symbols.stored_bytes += len;
            continue;
        }
        if (type == 3) return fail("reserved block type");
        Code litlen, dist;
        // Fits the largest header: hlit is at most 31 + 257 = 288 and hdist at most 31 + 1 = 32.
        uint8_t lengths[320] = {};
        if (type == 1) {
            // Symbols 286 and 287 get codes although the symbol loop rejects them; leaving them
            // out would shift the 9-bit codes.
            for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            litlen.build(lengths, 288);
            uint8_t d[30];
            for (auto& x : d) x = 5;
            dist.build(d, 30);
            ++result.symbols.fixed_blocks;
        } else {
            const unsigned hlit = r.bits(5) + 257, hdist = r.bits(5) + 1, hclen = r.bits(4) + 4;
            uint8_t cl[19] = {};
            // Lengths arrive in kOrder, and those not sent stay 0.
            for (unsigned i = 0; i < hclen; ++i) cl[kOrder[i]] = static_cast<uint8_t>(r.bits(3));
            Code clcode;
            if (!clcode.build(cl, 19)) return fail("bad code-length code");
            unsigned n = 0;
            // Literal/length and distance lengths form one run, so a repeat may cross from the
            // first group into the second.
            while (n < hlit + hdist) {
                const int sym = clcode.decode(r);
                if (sym < 0) return fail("bad code-length symbol");
                if (sym < 16) {
                    lengths[n++] = static_cast<uint8_t>(sym);
                } else {
                    unsigned repeat = 0, value = 0;
                    if (sym == 16) {
                        if (n == 0) return fail("repeat with no previous length");
                        value = lengths[n - 1];
                        repeat = 3 + r.bits(2);
                    } else if (sym == 17) {
                        repeat = 3 + r.bits(3);
                    } else {
                        repeat = 11 + r.bits(7);
                    }
                    if (n + repeat > hlit + hdist) return fail("lengths overrun");
                    while (repeat--) lengths[n++] = static_cast<uint8_t>(value);
                }
            }
            // Symbol 256 is the one way out of the symbol loop without an error.
            if (lengths[256] == 0) return fail("no end-of-block code");
            if (!litlen.build(lengths, hlit) || !dist.build(lengths + hlit, hdist))
                return fail("over-subscribed code");
            ++result.symbols.dynamic_blocks;
        }
        for (;;) {
            const int sym = litlen.decode(r);
            if (sym < 0) return fail("bad literal/length symbol");
            if (sym < 256) {
                out.push_back(static_cast<unsigned char>(sym));
                ++result.symbols.literals;
                continue;
            }
            if (sym == 256) break;
            if (sym > 285) return fail("bad length symbol");
            // The symbol selects a base and a number of extra bits: 265 has index 8, base 11 and
            // one extra bit, so it means 11 or 12.
            const unsigned length = kLengthBase[sym - 257] + r.bits(kLengthExtra[sym - 257]);
            const int dsym = dist.decode(r);
            if (dsym < 0 || dsym > 29) return fail("bad distance symbol");
            const unsigned distance = kDistBase[dsym] + r.bits(kDistExtra[dsym]);
            // Covers the distance's extra bits; an overrun in the length's extra bits has already
            // made dist.decode return -1.
            if (r.overrun) return fail("truncated match");
            if (distance > out.size()) return fail("distance too far back");
            ++result.symbols.matches;
            if (distance != 1) ++result.symbols.distance_other_than_one;
            if (distance <= 64) ++result.symbols.distance_up_to_64;
            if (distance > result.symbols.largest_distance) result.symbols.largest_distance = distance;
            // Source and destination may overlap: distance 1 with length 4 repeats the last byte
            // four times, as each step reads what the one before appended. An index also stays
            // valid when push_back moves the storage.
            const std::size_t from = out.size() - distance;
            for (unsigned i = 0; i < length; ++i) out.push_back(out[from + i]);
        }
    }
    result.ok = true;
    result.consumed = r.pos;
    result.data.assign(out.begin() + static_cast<std::ptrdiff_t>(dictionary.size()), out.end());
    return result;
}

// A format that is neither raw nor wrapped is taken as gzip, where the dictionary is ignored.
DeflateReadResult read_stream(const Bytes& in, int format, const Bytes& dictionary) {
    DeflateReadResult bad;
    if (format == MORL_FORMAT_RAW) return read_deflate(in, 0, dictionary);
    if (format == MORL_FORMAT_WRAPPED) {
        // Six bytes are the header plus the trailer. The header, read as a big-endian number, must
        // be a multiple of 31: 0x789c is 30876 = 31 * 996.
        if (in.size() < 6 || (in[0] & 15) != 8 || ((in[0] << 8) | in[1]) % 31 != 0) {
            bad.error = "bad wrapper header";
            return bad;
        }
        std::size_t offset = 2;
        // The flag announces a four-byte dictionary id, which moves the data to offset 6 and
        // raises the least size to 10.
        if (in[1] & 0x20) {
            if (in.size() < 10) {
                bad.error = "truncated dictionary id";
                return bad;
            }
            const uint32_t id = uint32_t{in[2]} << 24 | uint32_t{in[3]} << 16 | uint32_t{in[4]} << 8 | in[5];
            if (id != morl::stream_checksum(1, dictionary.data(), dictionary.size())) {
                bad.error = "dictionary id mismatch";
                return bad;
            }
            offset = 6;
        } else if (!dictionary.empty()) {
            bad.error = "no dictionary expected";
            return bad;
        }
        DeflateReadResult r = read_deflate(in, offset, dictionary);
        if (!r.ok) return r;
        // The trailer must end the input exactly, so surplus bytes fail as missing ones do, and
        // the reads below stay in bounds.
        if (r.consumed + 4 != in.size()) {
            r.ok = false;
            r.error = "trailer size";
            return r;
        }
        const std::size_t t = r.consumed;
        const uint32_t want = uint32_t{in[t]} << 24 | uint32_t{in[t + 1]} << 16 | uint32_t{in[t + 2]} << 8 | in[t + 3];
        if (want != morl::stream_checksum(1, r.data.data(), r.data.size())) {
            r.ok = false;
            r.error = "stream checksum mismatch";
        }
        return r;
    }
    // gzip member with the minimal header.
    if (in.size() < 18 || in[0] != 0x1f || in[1] != 0x8b || in[2] != 8 || in[3] != 0) {
        bad.error = "bad gzip header";
        return bad;
    }
    DeflateReadResult r = read_deflate(in, 10);
    if (!r.ok) return r;
    if (r.consumed + 8 != in.size()) {
        r.ok = false;
        r.error = "trailer size";
        return r;
    }
    const std::size_t t = r.consumed;
    // Gzip stores both values lowest byte first, unlike the wrapper's trailer, and the length
    // modulo 2^32.
    const uint32_t crc = uint32_t{in[t]} | uint32_t{in[t + 1]} << 8 | uint32_t{in[t + 2]} << 16 | uint32_t{in[t + 3]} << 24;
    const uint32_t len = uint32_t{in[t + 4]} | uint32_t{in[t + 5]} << 8 | uint32_t{in[t + 6]} << 16 | uint32_t{in[t + 7]} << 24;
    if (crc != morl::crc32(0, r.data.data(), r.data.size()) || len != static_cast<uint32_t>(r.data.size())) {
        r.ok = false;
        r.error = "gzip trailer mismatch";
    }
    return r;
}

}  // namespace morl_test
