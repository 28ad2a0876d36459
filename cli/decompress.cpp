// decompress.cpp - members one after another: a small file decoded whole
// (whole_decode.h), the rest streamed through the library's gzip-format
// decoder, which reads each header and checks each trailer; the command
// decides what may follow a member, as gzip does.
#include "decompress.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "channel.h"
#include "whole_decode.h"

namespace morl_cli {
namespace {

// The input as a run of bytes: bytes read before the stream started
// (`preload`), then the read-ahead chunks.
class InputCursor {
public:
    InputCursor(ReadAhead& reader, const unsigned char* preload, std::size_t preload_size)
        : reader_(reader), data_(preload), size_(preload_size) {}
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
    // Bytes the reader delivered (the preload not counted).
    uint64_t bytes_read() const { return read_; }

private:
    ReadAhead& reader_;
    const unsigned char* data_;
    std::size_t size_;
    uint64_t read_ = 0;
    bool ended_ = false;
};

// What comes where a member may start.
enum class Next { member, end, cut_short, other };

// Looks for gzip's magic without taking the bytes, except for a first byte
// alone at the end of a chunk: that one is moved to `held` (then
// held_count is 1), and goes first to the decoder or to the output.
Next look(InputCursor& in, unsigned char& held, std::size_t& held_count) {
    held_count = 0;
    if (!in.fill()) return Next::end;
    if (in.data()[0] != magic_1) return Next::other;
    if (in.size() < 2) {
        held = magic_1;
        held_count = 1;
        in.consume(1);
        if (!in.fill()) return Next::cut_short;
        return in.data()[0] == magic_2 ? Next::member : Next::other;
    }
    return in.data()[1] == magic_2 ? Next::member : Next::other;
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

void fail(CodingResult& result, Outcome outcome, std::string detail = {}) {
    result.outcome = outcome;
    result.detail = std::move(detail);
}

// gzip's words for a fault in a member. The decoder names a trailer that
// does not match in its message; gzip tells those two faults apart.
std::string data_fault(const StreamRecord& record, const HeaderReport& report) {
    if (!report.complete()) return "unsupported or damaged member header";
    const std::string_view why = record.message ? record.message : "";
    if (why.find("CRC-32 mismatch") != std::string_view::npos) return "invalid compressed data--crc error";
    if (why.find("length mismatch") != std::string_view::npos) return "invalid compressed data--length error";
    return "invalid compressed data--format violated";
}

struct Pipeline {
    StreamRecord& record;
    HeaderReport& report;
    InputCursor& in;
    OutputChunks& out;
    WriteBehind* writer;
    Progress& progress;
    CodingResult& result;
    uint64_t read_before;  // input bytes taken before the cursor's first
};

// Decodes one member, header to trailer, the `held` byte first.
void decode_member(Pipeline& p, const unsigned char* held, std::size_t held_count) {
    StreamRecord& record = p.record;
    if (inflateReset(&record) != MORL_SUCCESS || !p.report.attach(record)) return fail(p.result, Outcome::no_memory);
    bool ended = false;
    for (;;) {
        if (p.writer && p.writer->failed()) return;
        const bool from_held = held_count > 0;
        if (!from_held && p.in.size() == 0 && !ended) ended = !p.in.fill();
        const std::size_t offered = from_held ? held_count : p.in.size();
        record.in_ptr = from_held ? held : p.in.data();
        record.in_avail = static_cast<uint32_t>(offered);
        unsigned char* room = p.out.room();
        record.out_ptr = room;
        record.out_avail = static_cast<uint32_t>(p.out.room_left());
        const int code = inflate(&record, MORL_FLUSH_NONE);
        const std::size_t taken = offered - record.in_avail;
        if (from_held)
            held += taken, held_count -= taken;
        else
            p.in.consume(taken);
        p.out.produced(static_cast<std::size_t>(record.out_ptr - room));
        p.progress.advance(p.read_before + p.in.bytes_read());
        if (code == MORL_STREAM_END) break;
        if (code == MORL_DATA_ERROR) return fail(p.result, Outcome::bad_data, data_fault(record, p.report));
        if (code == MORL_MEMORY_ERROR) return fail(p.result, Outcome::no_memory);
        if (code != MORL_SUCCESS && code != MORL_BUFFER_ERROR)
            return fail(p.result, Outcome::bad_data, morlResultText(code));
        // No progress with output room to spare: the decoder waits for input.
        if (code == MORL_BUFFER_ERROR && ended) return fail(p.result, Outcome::truncated);
    }
    uint64_t length = 0;
    morlStreamTotals(&record, nullptr, &length);
    add_member(p.result, p.report, length, record.check_value);
}

// Copies the rest of the input to the output unchanged.
void pass_through_rest(Pipeline& p, const unsigned char* held, std::size_t held_count) {
    p.out.put(held, held_count);
    while (p.in.fill()) {
        p.out.put(p.in.data(), p.in.size());
        p.in.consume(p.in.size());
    }
    p.result.passed_through = true;
}

// The members from the cursor on; `first`: none decoded before.
void stream_members(Pipeline& p, bool pass_through) {
    for (;;) {
        const bool first = p.result.members == 0;
        unsigned char held = 0;
        std::size_t held_count = 0;
        const Next next = look(p.in, held, held_count);
        if (next == Next::end) {
            // Nothing at all is a truncated file.
            if (first && !pass_through) fail(p.result, Outcome::truncated);
            return;
        }
        if (next == Next::cut_short) return fail(p.result, Outcome::truncated);
        if (next == Next::other) {
            if (!first)
                p.result.trailing_garbage = !only_zeros_follow(p.in) || held_count > 0;
            else if (pass_through)
                pass_through_rest(p, &held, held_count);
            else
                fail(p.result, Outcome::not_gzip);
            return;
        }
        decode_member(p, &held, held_count);
        if (p.result.outcome != Outcome::ok || (p.writer && p.writer->failed())) return;
    }
}

}  // namespace

Decompressor::~Decompressor() {
    if (open_) inflateEnd(&record_);
}

CodingResult Decompressor::run(int in_fd, int out_fd, bool pass_through, Progress& progress) {
    CodingResult result;
    if (!open_) {
        std::memset(&record_, 0, sizeof record_);
        if (inflateInitFormat(&record_, MORL_FORMAT_GZIP, 15, MORL_VERSION, static_cast<int>(sizeof record_)) !=
            MORL_SUCCESS) {
            fail(result, Outcome::no_memory);
            return result;
        }
        open_ = true;
    }
    int read_error = 0;
    const bool whole = read_whole(in_fd, input_, read_error);
    const std::size_t read_first = whole ? input_.size() : 0;
    std::size_t done = 0;
    if (whole && read_error == 0) {
        WholeDecode decoded = decode_whole(record_, report_, input_, output_, out_fd, result, progress);
        done = decoded.used;
        if (decoded.write_error != 0) {
            result.outcome = Outcome::write_failed;
            result.error = decoded.write_error;
        }
    }
    result.bytes_in = read_first;
    if (read_error == 0 && result.outcome == Outcome::ok) {
        // What the whole decoder left, then the rest of the descriptor.
        const bool threaded = !whole && worth_threads(in_fd);
        ReadAhead reader(in_fd, threaded);
        std::optional<WriteBehind> writer;
        if (out_fd >= 0) writer.emplace(out_fd, threaded);
        WriteBehind* sink = writer ? &*writer : nullptr;
        OutputChunks out(sink);
        InputCursor in(reader, input_.data() + done, read_first - done);
        Pipeline pipeline{record_, report_, in, out, sink, progress, result, read_first};
        stream_members(pipeline, pass_through);
        out.finish();
        if (writer && !writer->finish() && result.outcome == Outcome::ok) {
            result.outcome = Outcome::write_failed;
            result.error = writer->error();
        }
        read_error = reader.error();
        result.bytes_in += in.bytes_read();
    }
    if (read_error != 0) {
        result.outcome = Outcome::read_failed;
        result.error = read_error;
    }
    if (result.passed_through) result.bytes_out = result.bytes_in;
    return result;
}

}  // namespace morl_cli
