// gzfile_read.cpp - the reading side: input from the file, members one after
// another (header, raw Deflate data, CRC-32 and length trailer), plain files
// passed through, and the decoded bytes handed out.
//
// `produce` is the one place that turns file bytes into data. It runs the
// phases of ReadPhase until it has some bytes for the caller, the data ends,
// or an error stops it. The member header and trailer are read here rather
// than by the decoder so that the reader sees where members begin: that is
// how it tells a gzip file from a plain one, accepts members written one
// after another, and tells a truncated file from damaged data.
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "checksum/checksum.h"
#include "gzfile/gzfile.h"
#include "format/wrapper.h"

namespace morl::gz {

namespace {

constexpr int kWindowBits = 15;

std::size_t input_left(const ReaderState& r) { return r.input_end - r.input_next; }

// Moves the unused input to the front of the buffer and reads once after it.
// At the end of the file, sets file_ended. False on a read error (recorded).
bool fill_input(GzFile* file) {
    ReaderState& r = file->reader;
    if (r.file_ended) return true;
    const std::size_t left = input_left(r);
    if (left > 0 && r.input_next > 0) std::memmove(r.input, r.input + r.input_next, left);
    r.input_next = 0;
    r.input_end = left;
    if (left == kReadInputSize) return true;  // full: a read of 0 bytes would look like the end
    for (;;) {
        const ssize_t got = ::read(file->descriptor, r.input + r.input_end, kReadInputSize - r.input_end);
        if (got < 0) {
            if (errno == EINTR) continue;
            set_system_error(file, "read", errno);
            return false;
        }
        if (got == 0) r.file_ended = true;
        r.input_end += static_cast<std::size_t>(got);
        return true;
    }
}

int64_t truncated(GzFile* file) {
    set_error(file, MORL_BUFFER_ERROR, "unexpected end of file");
    return -1;
}

bool start_member_data(GzFile* file) {
    ReaderState& r = file->reader;
    int result;
    if (r.decoder_open) {
        result = inflateReset(&file->record);
    } else {
        result = inflateInitFormat(&file->record, MORL_FORMAT_RAW, kWindowBits, MORL_VERSION,
                                   int{sizeof(StreamRecord)});
        r.decoder_open = result == MORL_SUCCESS;
    }
    if (result != MORL_SUCCESS) {
        set_error(file, result, result == MORL_MEMORY_ERROR ? "out of memory" : "cannot start the decoder");
        return false;
    }
    r.member_crc = 0;
    r.member_length = 0;
    r.phase = ReadPhase::member_data;
    return true;
}

bool check_trailer(GzFile* file) {
    const ReaderState& r = file->reader;
    const char* problem =
        gzip_member::trailer_problem(r.trailer, r.member_crc, static_cast<uint32_t>(r.member_length));
    if (problem) set_error(file, MORL_DATA_ERROR, problem);
    return problem == nullptr;
}

// One call of the decoder over the buffered input into dest[0, room).
// Returns the bytes it produced, or -1 on error.
int64_t decode_some(GzFile* file, unsigned char* dest, std::size_t room) {
    ReaderState& r = file->reader;
    StreamRecord& record = file->record;
    const std::size_t left = input_left(r);
    const uint32_t out_room = room < UINT32_MAX ? static_cast<uint32_t>(room) : UINT32_MAX;
    record.in_ptr = r.input + r.input_next;
    record.in_avail = static_cast<uint32_t>(left);
    record.out_ptr = dest;
    record.out_avail = out_room;
    const int result = inflate(&record, MORL_FLUSH_NONE);
    const std::size_t consumed = left - record.in_avail;
    const std::size_t produced = out_room - record.out_avail;
    r.input_next += consumed;
    if (produced > 0) {
        r.member_crc = crc32(r.member_crc, dest, produced);
        r.member_length += produced;
    }
    switch (result) {
        case MORL_STREAM_END:
            r.phase = ReadPhase::member_trailer;
            r.trailer_count = 0;
            return static_cast<int64_t>(produced);
        case MORL_SUCCESS:
        case MORL_BUFFER_ERROR:
            break;
        case MORL_DATA_ERROR:
            set_error_detail(file, MORL_DATA_ERROR, "invalid compressed data",
                             record.message ? record.message : "damaged");
            return -1;
        case MORL_MEMORY_ERROR:
            set_error(file, MORL_MEMORY_ERROR, "out of memory");
            return -1;
        default:
            set_error_detail(file, result, "decoding failed", record.message);
            return -1;
    }
    if (produced > 0 || consumed > 0) return static_cast<int64_t>(produced);
    // No progress: the decoder needs input the buffer does not hold.
    if (r.file_ended) return truncated(file);
    if (input_left(r) == kReadInputSize) {
        set_error(file, MORL_STREAM_ERROR, "the decoder stopped taking input");
        return -1;
    }
    return fill_input(file) ? 0 : -1;
}

// Up to `room` (> 0) bytes of data into dest: the count, 0 at the end of the
// data, -1 on error.
int64_t produce(GzFile* file, unsigned char* dest, std::size_t room) {
    ReaderState& r = file->reader;
    for (;;) {
        switch (r.phase) {
            case ReadPhase::file_start:
            case ReadPhase::between_members: {
                if (input_left(r) < 2 && !r.file_ended) {
                    if (!fill_input(file)) return -1;
                    continue;
                }
                const unsigned char* in = r.input + r.input_next;
                if (input_left(r) >= 2 && in[0] == wrapper::kGzipMagic1 && in[1] == wrapper::kGzipMagic2) {
                    r.header.reset();
                    r.phase = ReadPhase::member_header;
                } else {
                    // A file that does not start as gzip is read as it is;
                    // bytes after the last member that do not start another
                    // one (padding, say) are not data.
                    r.phase = r.phase == ReadPhase::file_start ? ReadPhase::pass_through : ReadPhase::end;
                }
                continue;
            }
            case ReadPhase::member_header: {
                if (input_left(r) == 0) {
                    if (r.file_ended) return truncated(file);
                    if (!fill_input(file)) return -1;
                    continue;
                }
                std::size_t used = 0;
                const auto status = r.header.feed(r.input + r.input_next, input_left(r), &used);
                if (status == gzip_member::HeaderStatus::bad) {
                    set_error(file, MORL_DATA_ERROR, r.header.problem());
                    return -1;
                }
                r.input_next += used;
                if (status == gzip_member::HeaderStatus::complete && !start_member_data(file)) return -1;
                continue;
            }
            case ReadPhase::member_data: {
                if (input_left(r) == 0 && !r.file_ended) {
                    if (!fill_input(file)) return -1;
                    continue;
                }
                const int64_t produced = decode_some(file, dest, room);
                if (produced != 0) return produced;
                continue;
            }
            case ReadPhase::member_trailer: {
                const std::size_t want = wrapper::kGzipTrailerSize - r.trailer_count;
                const std::size_t take = input_left(r) < want ? input_left(r) : want;
                std::memcpy(r.trailer + r.trailer_count, r.input + r.input_next, take);
                r.trailer_count += static_cast<unsigned>(take);
                r.input_next += take;
                if (r.trailer_count < wrapper::kGzipTrailerSize) {
                    if (r.file_ended) return truncated(file);
                    if (!fill_input(file)) return -1;
                    continue;
                }
                if (!check_trailer(file)) return -1;
                r.phase = ReadPhase::between_members;
                continue;
            }
            case ReadPhase::pass_through: {
                if (input_left(r) > 0) {
                    const std::size_t take = input_left(r) < room ? input_left(r) : room;
                    std::memcpy(dest, r.input + r.input_next, take);
                    r.input_next += take;
                    return static_cast<int64_t>(take);
                }
                if (r.file_ended) {
                    r.phase = ReadPhase::end;
                    continue;
                }
                if (room < kReadInputSize) {
                    if (!fill_input(file)) return -1;
                    continue;
                }
                // A large read of a plain file goes straight to the caller.
                const ssize_t got = ::read(file->descriptor, dest, room);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    set_system_error(file, "read", errno);
                    return -1;
                }
                if (got == 0) r.file_ended = true;
                if (got > 0) return got;
                continue;
            }
            case ReadPhase::end:
                return 0;
        }
    }
}

// Replaces the output buffer's contents by the next piece of data: its size,
// 0 at the end, -1 on error.
int64_t refill_output(GzFile* file) {
    ReaderState& r = file->reader;
    r.output_start += static_cast<int64_t>(r.output_length);
    r.output_next = r.output_length = 0;
    const int64_t got = produce(file, r.output, kReadOutputSize);
    if (got > 0) r.output_length = static_cast<std::size_t>(got);
    if (got == 0) r.hit_end = true;
    return got;
}

}  // namespace

bool reader_start(GzFile* file) {
    ReaderState& r = file->reader;
    r.input = static_cast<unsigned char*>(file->allocator.allocate(kReadInputSize));
    r.output = static_cast<unsigned char*>(file->allocator.allocate(kReadOutputSize));
    if (!r.input || !r.output) {
        errno = ENOMEM;
        return false;
    }
    // Where a rewind goes back to; -1 when the descriptor cannot seek (a pipe).
    r.file_start = ::lseek(file->descriptor, 0, SEEK_CUR);
    return true;
}

void reader_end(GzFile* file) {
    if (file->reader.decoder_open) inflateEnd(&file->record);
    file->reader.decoder_open = false;
}

bool reader_restart(GzFile* file) {
    ReaderState& r = file->reader;
    if (r.file_start < 0 || ::lseek(file->descriptor, r.file_start, SEEK_SET) < 0) {
        // Nothing has moved: the handle reads on from where it was.
        set_system_error(file, "cannot go back to the start", r.file_start < 0 ? ESPIPE : errno, false);
        return false;
    }
    clear_error(file);
    r.input_next = r.input_end = 0;
    r.file_ended = false;
    r.output_next = r.output_length = 0;
    r.output_start = 0;
    r.push_back_count = 0;
    r.hit_end = false;
    r.phase = ReadPhase::file_start;
    return true;
}

int64_t reader_position(const GzFile* file) {
    const ReaderState& r = file->reader;
    return r.output_start + static_cast<int64_t>(r.output_next) - r.push_back_count;
}

int64_t reader_take(GzFile* file, unsigned char* dest, std::size_t room) {
    ReaderState& r = file->reader;
    std::size_t total = 0;
    while (total < room && r.push_back_count > 0) dest[total++] = r.push_back[--r.push_back_count];
    while (total < room) {
        const std::size_t buffered = r.output_length - r.output_next;
        if (buffered > 0) {
            const std::size_t take = buffered < room - total ? buffered : room - total;
            std::memcpy(dest + total, r.output + r.output_next, take);
            r.output_next += take;
            total += take;
            continue;
        }
        if (room - total >= kDirectReadSize) {
            // Large reads skip the output buffer.
            r.output_start += static_cast<int64_t>(r.output_length);
            r.output_next = r.output_length = 0;
            const int64_t got = produce(file, dest + total, room - total);
            if (got < 0) return -1;
            if (got == 0) {
                r.hit_end = true;
                break;
            }
            r.output_start += got;
            total += static_cast<std::size_t>(got);
            continue;
        }
        const int64_t got = refill_output(file);
        if (got < 0) return -1;
        if (got == 0) break;
    }
    return static_cast<int64_t>(total);
}

int64_t reader_skip(GzFile* file, uint64_t count) {
    ReaderState& r = file->reader;
    uint64_t skipped = 0;
    while (skipped < count && r.push_back_count > 0) {
        --r.push_back_count;
        ++skipped;
    }
    while (skipped < count) {
        const std::size_t buffered = r.output_length - r.output_next;
        if (buffered > 0) {
            const uint64_t take = buffered < count - skipped ? buffered : count - skipped;
            r.output_next += static_cast<std::size_t>(take);
            skipped += take;
            continue;
        }
        const int64_t got = refill_output(file);
        if (got < 0) return -1;
        if (got == 0) break;
    }
    return static_cast<int64_t>(skipped);
}

int reader_next_byte(GzFile* file) {
    unsigned char byte = 0;
    return reader_take(file, &byte, 1) == 1 ? byte : -1;
}

}  // namespace morl::gz
