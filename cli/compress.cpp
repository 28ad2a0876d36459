// compress.cpp - one member: header, raw Deflate from the library, trailer.
#include "compress.h"

#include <morl.h>

#include <cstring>

#include "channel.h"

namespace morl_cli {
namespace {

// The workers seam: once the library's chunked mode is available, the
// record is switched to `workers` here (the output is the same for every
// count); until then the stream runs on one thread.
void use_workers(StreamRecord&, int) {}

// Starts a member: its header goes out before the Deflate data.
std::size_t start_member(OutputChunks& out, const MemberHeader& header, int level) {
    std::vector<unsigned char> head = encode_member_header(header, level);
    out.put(head.data(), head.size());
    return head.size();
}

}  // namespace

CodingResult compress_stream(int in_fd, int out_fd, const MemberHeader& header, const CompressSettings& settings,
                             Progress& progress) {
    CodingResult result;
    StreamRecord record;
    std::memset(&record, 0, sizeof record);
    if (deflateInitFormat(&record, settings.level, MORL_FORMAT_RAW, 15, 0, MORL_VERSION,
                          static_cast<int>(sizeof record)) != MORL_SUCCESS) {
        result.outcome = Outcome::no_memory;
        return result;
    }
    use_workers(record, settings.workers);
    const bool threaded = worth_threads(in_fd);
    ReadAhead reader(in_fd, threaded);
    WriteBehind writer(out_fd, threaded);
    OutputChunks out(&writer);
    const std::size_t header_size = start_member(out, header, settings.level);

    uint32_t crc = 0;
    bool at_end = false;
    int code = MORL_SUCCESS;
    while (code != MORL_STREAM_END && !writer.failed()) {
        if (record.in_avail == 0 && !at_end) {
            const Chunk& chunk = reader.next();
            if (reader.error() != 0) {
                result.outcome = Outcome::read_failed;
                result.error = reader.error();
                break;
            }
            at_end = chunk.empty();
            crc = morlCrc32(crc, chunk.data(), chunk.size());
            result.bytes_in += chunk.size();
            record.in_ptr = chunk.data();
            record.in_avail = static_cast<uint32_t>(chunk.size());
            progress.advance(result.bytes_in);
        }
        record.out_ptr = out.room();
        record.out_avail = static_cast<uint32_t>(out.room_left());
        code = deflate(&record, at_end ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
        out.produced(out.room_left() - record.out_avail);
        if (code != MORL_SUCCESS && code != MORL_STREAM_END && code != MORL_BUFFER_ERROR) {
            result.outcome = Outcome::no_memory;
            break;
        }
    }
    deflateEnd(&record);
    if (result.outcome == Outcome::ok && code == MORL_STREAM_END) {
        unsigned char trailer[8];
        encode_member_trailer(trailer, crc, result.bytes_in);
        out.put(trailer, sizeof trailer);
    }
    out.finish();
    if (!writer.finish() && result.outcome == Outcome::ok) {
        result.outcome = Outcome::write_failed;
        result.error = writer.error();
    }
    result.bytes_out = out.total();
    result.last_crc = crc;
    result.members = 1;
    result.framing_bytes = header_size + 8;
    return result;
}

}  // namespace morl_cli
