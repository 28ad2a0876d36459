// decompress.cpp - members, their framing checked here, their Deflate data
// decoded by the library.
#include "decompress.h"

#include <morl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "channel.h"

namespace morl_cli {
namespace {

// The input as a run of bytes over the read-ahead chunks.
class InputCursor {
public:
    explicit InputCursor(ReadAhead& reader) : reader_(reader) {}
    // Makes at least one byte available; false at the end of the input.
    bool fill() {
        while (size_ == 0) {
            if (ended_) return false;
            const Chunk& chunk = reader_.next();
            if (chunk.empty()) {
                ended_ = true;
                return false;
            }
            data_ = chunk.data();
            size_ = chunk.size();
            read_ += size_;
        }
        return true;
    }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    void consume(std::size_t count) { data_ += count, size_ -= count; }
    uint64_t bytes_read() const { return read_; }
    bool read(unsigned char* out, std::size_t count) {
        while (count > 0) {
            if (!fill()) return false;
            std::size_t step = std::min(count, size_);
            std::memcpy(out, data_, step);
            consume(step);
            out += step;
            count -= step;
        }
        return true;
    }

private:
    ReadAhead& reader_;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    uint64_t read_ = 0;
    bool ended_ = false;
};

// Reads a member header that may span chunks. Bytes taken from chunks
// before the one the header ends in are kept in `seen`; on not_gzip and bad
// the current chunk is left unconsumed, so `seen` and the cursor together
// still hold every byte (for passing the input through). incomplete with
// `seen` empty: the input had ended before the header began.
HeaderResult read_header(InputCursor& in, MemberHeader& header, std::vector<unsigned char>& seen) {
    seen.clear();
    for (;;) {
        if (!in.fill()) return HeaderResult::incomplete;
        const std::size_t before = seen.size();
        const unsigned char* data = in.data();
        std::size_t length = in.size();
        if (before > 0) {
            seen.insert(seen.end(), in.data(), in.data() + in.size());
            data = seen.data();
            length = seen.size();
        }
        std::size_t used = 0;
        HeaderResult result = decode_member_header(data, length, header, used);
        if (result == HeaderResult::complete) {
            in.consume(used - before);
            return result;
        }
        if (result != HeaderResult::incomplete) {
            seen.resize(before);
            return result;
        }
        if (before == 0) seen.assign(in.data(), in.data() + in.size());
        in.consume(in.size());
    }
}

// After the last member: gzip passes zero bytes silently (tape padding);
// anything else is reported as trailing garbage. Reads to the end.
bool only_zeros_follow(InputCursor& in) {
    bool zeros = true;
    while (in.fill()) {
        if (zeros) zeros = std::all_of(in.data(), in.data() + in.size(), [](unsigned char b) { return b == 0; });
        in.consume(in.size());
    }
    return zeros;
}

uint32_t get32(const unsigned char* in) {
    return in[0] | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

void fail(CodingResult& result, Outcome outcome, std::string detail = {}) {
    result.outcome = outcome;
    result.detail = std::move(detail);
}

// Decodes one member's Deflate data and checks its trailer.
void decode_member(StreamRecord& record, InputCursor& in, OutputChunks& out, WriteBehind* writer,
                   Progress& progress, CodingResult& result) {
    uint32_t crc = 0;
    uint64_t length = 0;
    int code = MORL_SUCCESS;
    while (code != MORL_STREAM_END) {
        if (writer && writer->failed()) return;
        if (in.size() == 0 && !in.fill()) return fail(result, Outcome::truncated);
        record.in_ptr = in.data();
        record.in_avail = static_cast<uint32_t>(in.size());
        unsigned char* room = out.room();
        record.out_ptr = room;
        record.out_avail = static_cast<uint32_t>(out.room_left());
        code = inflate(&record, MORL_FLUSH_NONE);
        in.consume(in.size() - record.in_avail);
        std::size_t made = static_cast<std::size_t>(record.out_ptr - room);
        crc = morlCrc32(crc, room, made);
        length += made;
        out.produced(made);
        progress.advance(in.bytes_read());
        if (code == MORL_DATA_ERROR) return fail(result, Outcome::bad_data, "invalid compressed data--format violated");
        if (code == MORL_MEMORY_ERROR) return fail(result, Outcome::no_memory);
        if (code != MORL_SUCCESS && code != MORL_STREAM_END && code != MORL_BUFFER_ERROR)
            return fail(result, Outcome::bad_data, morlResultText(code));
    }
    unsigned char trailer[8];
    if (!in.read(trailer, sizeof trailer)) return fail(result, Outcome::truncated);
    if (get32(trailer) != crc) return fail(result, Outcome::bad_data, "invalid compressed data--crc error");
    if (get32(trailer + 4) != static_cast<uint32_t>(length))
        return fail(result, Outcome::bad_data, "invalid compressed data--length error");
    result.bytes_out += length;
    result.last_crc = crc;
    result.framing_bytes += sizeof trailer;
}

// Copies what was seen and the rest of the input to the output unchanged.
void pass_through_rest(InputCursor& in, const std::vector<unsigned char>& seen, OutputChunks& out,
                       CodingResult& result) {
    out.put(seen.data(), seen.size());
    while (in.fill()) {
        out.put(in.data(), in.size());
        in.consume(in.size());
    }
    result.passed_through = true;
}

}  // namespace

CodingResult decompress_stream(int in_fd, int out_fd, bool pass_through, Progress& progress) {
    CodingResult result;
    StreamRecord record;
    std::memset(&record, 0, sizeof record);
    if (inflateInitFormat(&record, MORL_FORMAT_RAW, 15, MORL_VERSION, static_cast<int>(sizeof record)) !=
        MORL_SUCCESS) {
        fail(result, Outcome::no_memory);
        return result;
    }
    const bool threaded = worth_threads(in_fd);
    ReadAhead reader(in_fd, threaded);
    std::optional<WriteBehind> writer;
    if (out_fd >= 0) writer.emplace(out_fd, threaded);
    WriteBehind* sink = writer ? &*writer : nullptr;
    OutputChunks out(sink);
    InputCursor in(reader);
    std::vector<unsigned char> seen;

    // Bytes of input taken so far.
    auto position = [&] { return in.bytes_read() - in.size(); };
    for (;;) {
        const uint64_t start = position();
        const bool first = result.members == 0;
        MemberHeader header;
        HeaderResult head = read_header(in, header, seen);
        if (head == HeaderResult::incomplete) {
            // Nothing at all is a truncated file, as is a header cut short.
            if (!seen.empty() || (first && !pass_through)) fail(result, Outcome::truncated);
            break;
        }
        if (head == HeaderResult::not_gzip) {
            if (!first) {
                bool zeros = std::all_of(seen.begin(), seen.end(), [](unsigned char b) { return b == 0; });
                result.trailing_garbage = !only_zeros_follow(in) || !zeros;
            } else if (pass_through) {
                pass_through_rest(in, seen, out, result);
            } else {
                fail(result, Outcome::not_gzip);
            }
            break;
        }
        if (head == HeaderResult::bad) {
            fail(result, Outcome::bad_data, "unsupported or damaged member header");
            break;
        }
        if (first) result.first_header = header;
        result.framing_bytes += position() - start;
        inflateReset(&record);
        decode_member(record, in, out, sink, progress, result);
        if (result.outcome != Outcome::ok || (sink && sink->failed())) break;
        result.members++;
    }
    inflateEnd(&record);
    out.finish();
    if (writer && !writer->finish() && result.outcome == Outcome::ok) {
        result.outcome = Outcome::write_failed;
        result.error = writer->error();
    }
    if (reader.error() != 0) {
        result.outcome = Outcome::read_failed;
        result.error = reader.error();
    }
    result.bytes_in = in.bytes_read();
    if (result.passed_through) result.bytes_out = result.bytes_in;
    return result;
}

}  // namespace morl_cli
