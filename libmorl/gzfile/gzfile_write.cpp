// gzfile_write.cpp - the writing side: buffered input, the encoder in gzip
// format, buffered output, and the write operations.
//
// Small writes land in the input buffer; when it fills, its bytes go through
// the encoder in one piece. A write at least as large as the buffer skips it
// and feeds the encoder from the caller's memory. Encoder output collects in
// the output buffer and leaves in full buffers, or when the caller flushes.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "gzfile/gzfile.h"
#include "common/portable.h"

namespace morl::gz {

namespace {

constexpr int kWindowBits = 15;

// Writes all `length` bytes at `data` to the descriptor.
bool write_all(GzFile* file, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(file->descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            set_system_error(file, "write", errno);
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
        file->writer.written += written;
    }
    return true;
}

bool write_output(GzFile* file) {
    WriterState& w = file->writer;
    if (w.output_length == 0) return true;
    const bool ok = write_all(file, w.output, w.output_length);
    w.output_length = 0;
    return ok;
}

// A new member after one was finished.
bool open_member(GzFile* file) {
    if (file->writer.member_open) return true;
    const int result = deflateReset(&file->record);
    if (result != MORL_SUCCESS) {
        set_error(file, result, "cannot start a new member");
        return false;
    }
    file->writer.member_open = true;
    return true;
}

// Runs the encoder over data[0, length) under `flush` until it has taken all
// of it and, for SYNC, FULL and FINISH, written everything out of its hands.
// The output buffer goes to the file whenever it fills.
bool encode(GzFile* file, const unsigned char* data, std::size_t length, int flush) {
    WriterState& w = file->writer;
    StreamRecord& record = file->record;
    if (!open_member(file)) return false;
    for (;;) {
        // The record's counts are 32-bit: feed large pieces in slices.
        const std::size_t slice = length < UINT32_MAX ? length : UINT32_MAX;
        const bool last_slice = slice == length;
        const int step_flush = last_slice ? flush : MORL_FLUSH_NONE;
        record.in_ptr = data;
        record.in_avail = static_cast<uint32_t>(slice);
        for (;;) {
            const uint32_t in_before = record.in_avail;
            const std::size_t out_before = w.output_length;
            record.out_ptr = w.output + w.output_length;
            record.out_avail = static_cast<uint32_t>(kWriteOutputSize - w.output_length);
            const int result = deflate(&record, step_flush);
            w.output_length = kWriteOutputSize - record.out_avail;
            if (result == MORL_STREAM_END) {
                w.member_open = false;
                break;
            }
            // Nothing left to flush: the encoder is done with this call.
            if (result == MORL_BUFFER_ERROR && record.out_avail > 0) break;
            if (result != MORL_SUCCESS && result != MORL_BUFFER_ERROR) {
                set_error_detail(file, result, "compression failed", record.message);
                return false;
            }
            if (record.out_avail == 0) {
                if (!write_output(file)) return false;
                continue;
            }
            // Room was left over, so the encoder has taken all the input
            // and written all that the flush asks for; only MORL_STREAM_END
            // ends a finishing call.
            if (record.in_avail == 0 && step_flush != MORL_FLUSH_FINISH) break;
            // A call that moved nothing would repeat for ever.
            if (record.in_avail == in_before && w.output_length == out_before) {
                set_error(file, MORL_STREAM_ERROR, "the encoder made no progress");
                return false;
            }
        }
        data += slice - record.in_avail;
        length -= slice - record.in_avail;
        if (record.in_avail != 0) {
            set_error(file, MORL_STREAM_ERROR, "the encoder stopped taking input");
            return false;
        }
        if (last_slice) return true;
    }
}

bool drain_input(GzFile* file, int flush) {
    WriterState& w = file->writer;
    const std::size_t length = w.input_length;
    w.input_length = 0;
    return encode(file, w.input, length, flush);
}

bool usable_writer(GzFile* file) {
    if (!file) return false;
    if (wrong_direction(file, Direction::write)) return false;
    return !file->error.sticky;
}

}  // namespace

bool writer_start(GzFile* file) {
    WriterState& w = file->writer;
    w.input = static_cast<unsigned char*>(file->allocator.allocate(kWriteInputSize));
    w.output = static_cast<unsigned char*>(file->allocator.allocate(kWriteOutputSize));
    if (!w.input || !w.output) {
        errno = ENOMEM;
        return false;
    }
    const int result = deflateInitFormat(&file->record, file->mode.level, MORL_FORMAT_GZIP, kWindowBits,
                                         file->mode.strategy, MORL_VERSION, int{sizeof(StreamRecord)});
    if (result != MORL_SUCCESS) {
        errno = result == MORL_MEMORY_ERROR ? ENOMEM : EINVAL;
        return false;
    }
    w.member_open = true;
    return true;
}

bool writer_append(GzFile* file, const unsigned char* data, std::size_t length) {
    WriterState& w = file->writer;
    if (length <= kWriteInputSize - w.input_length) {
        std::memcpy(w.input + w.input_length, data, length);
        w.input_length += length;
        file->position += static_cast<int64_t>(length);
        return true;
    }
    if (!drain_input(file, MORL_FLUSH_NONE)) return false;
    if (length >= kWriteInputSize) {
        if (!encode(file, data, length, MORL_FLUSH_NONE)) return false;
    } else {
        std::memcpy(w.input, data, length);
        w.input_length = length;
    }
    file->position += static_cast<int64_t>(length);
    return true;
}

bool writer_append_zeros(GzFile* file, uint64_t count) {
    WriterState& w = file->writer;
    while (count > 0) {
        if (w.input_length == kWriteInputSize && !drain_input(file, MORL_FLUSH_NONE)) return false;
        const std::size_t room = kWriteInputSize - w.input_length;
        const std::size_t take = count < room ? static_cast<std::size_t>(count) : room;
        std::memset(w.input + w.input_length, 0, take);
        w.input_length += take;
        file->position += static_cast<int64_t>(take);
        count -= take;
    }
    return true;
}

int writer_flush(GzFile* file, int flush) {
    // A finished member needs no second trailer, and nothing new to flush.
    if (!file->writer.member_open && file->writer.input_length == 0) return write_output(file) ? 0 : file->error.code;
    if (!drain_input(file, flush) || !write_output(file)) return file->error.code;
    return MORL_SUCCESS;
}

int writer_finish(GzFile* file) {
    int result = file->error.sticky ? file->error.code : MORL_SUCCESS;
    if (result == MORL_SUCCESS) result = writer_flush(file, MORL_FLUSH_FINISH);
    deflateEnd(&file->record);
    return result;
}

}  // namespace morl::gz

using namespace morl::gz;

extern "C" {

MORL_API int gzwrite(GzFile* file, const void* data, unsigned length) {
    if (!usable_writer(file)) return -1;
    if (length > INT_MAX || (!data && length > 0)) {
        set_error(file, MORL_STREAM_ERROR, "gzwrite: bad data or length");
        return -1;
    }
    if (length == 0) return 0;
    return writer_append(file, static_cast<const unsigned char*>(data), length) ? static_cast<int>(length) : -1;
}

MORL_API int gzputbyte(GzFile* file, int byte) {
    const unsigned char value = static_cast<unsigned char>(byte);
    // Room in the buffer: a reader has none (no buffer), and a writer that
    // failed must not take more.
    if (MORL_LIKELY(file != nullptr)) {
        WriterState& w = file->writer;
        if (MORL_LIKELY(w.input && w.input_length < kWriteInputSize && !file->error.sticky)) {
            w.input[w.input_length++] = value;
            ++file->position;
            return value;
        }
    }
    if (!usable_writer(file)) return -1;
    return writer_append(file, &value, 1) ? value : -1;
}

MORL_API int gzputs(GzFile* file, const char* text) {
    if (!usable_writer(file)) return -1;
    if (!text) {
        set_error(file, MORL_STREAM_ERROR, "gzputs: null text");
        return -1;
    }
    const std::size_t length = std::strlen(text);
    if (length > INT_MAX) {
        set_error(file, MORL_STREAM_ERROR, "gzputs: text too long");
        return -1;
    }
    return writer_append(file, reinterpret_cast<const unsigned char*>(text), length) ? static_cast<int>(length) : -1;
}

MORL_API int gzprintf(GzFile* file, const char* format, ...) {
    if (!usable_writer(file)) return -1;
    if (!format) {
        set_error(file, MORL_STREAM_ERROR, "gzprintf: null format");
        return -1;
    }
    WriterState& w = file->writer;
    // Most output fits in the input buffer's free room: format it there.
    const std::size_t room = kWriteInputSize - w.input_length;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(reinterpret_cast<char*>(w.input + w.input_length), room, format, args);
    va_end(args);
    if (length < 0) {
        set_error(file, MORL_STREAM_ERROR, "gzprintf: the format could not be applied");
        return -1;
    }
    const std::size_t size = static_cast<std::size_t>(length) + 1;  // with the terminating zero
    if (size > room && size <= kWriteInputSize) {
        // Fits once the buffered input has gone to the encoder.
        if (!drain_input(file, MORL_FLUSH_NONE)) return -1;
        va_start(args, format);
        const int again = std::vsnprintf(reinterpret_cast<char*>(w.input), kWriteInputSize, format, args);
        va_end(args);
        if (again != length) {
            set_error(file, MORL_STREAM_ERROR, "gzprintf: the format gave two lengths");
            return -1;
        }
    }
    if (size <= kWriteInputSize) {
        w.input_length += static_cast<std::size_t>(length);
        file->position += length;
        return length;
    }
    // Longer than the whole buffer: format again into a block of the exact size.
    char* text = static_cast<char*>(file->allocator.allocate(size));
    if (!text) {
        set_error(file, MORL_MEMORY_ERROR, "gzprintf: out of memory");
        return -1;
    }
    va_start(args, format);
    const int again = std::vsnprintf(text, size, format, args);
    va_end(args);
    const bool ok = again == length &&
                    writer_append(file, reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(length));
    file->allocator.release(text);
    if (again != length) set_error(file, MORL_STREAM_ERROR, "gzprintf: the format gave two lengths");
    return ok ? length : -1;
}

MORL_API int gzsetworkers(GzFile* file, int workers) {
    if (!file) return MORL_STREAM_ERROR;
    if (wrong_direction(file, Direction::write)) return MORL_STREAM_ERROR;
    // Before the first write: nothing buffered, and the encoder still fresh
    // (deflateSetWorkers refuses one that has run, after a flush say).
    if (file->position != 0 || file->writer.input_length != 0)
        return set_error(file, MORL_STREAM_ERROR, "gzsetworkers: the file has been written to");
    const int result = deflateSetWorkers(&file->record, workers);
    if (result == MORL_STREAM_ERROR) return set_error(file, result, "gzsetworkers: bad count, or after a write");
    // Refused for want of memory, the stream stays single and the handle
    // writes on: the error is recorded, not sticky.
    if (result == MORL_MEMORY_ERROR) return record_error(file, result, "gzsetworkers: out of memory", nullptr, false);
    return result;
}

MORL_API int gzflush(GzFile* file, int flush) {
    if (!file) return MORL_STREAM_ERROR;
    if (wrong_direction(file, Direction::write)) return MORL_STREAM_ERROR;
    if (flush != MORL_FLUSH_NONE && flush != MORL_FLUSH_SYNC && flush != MORL_FLUSH_FULL &&
        flush != MORL_FLUSH_FINISH)
        return set_error(file, MORL_STREAM_ERROR, "gzflush: unknown flush mode");
    if (file->error.sticky) return file->error.code;
    return writer_flush(file, flush);
}

}  // extern "C"
