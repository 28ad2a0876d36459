// gzfile_read_ops.cpp - the read operations: blocks, bytes, push-back, lines
// and the end-of-data test, over the reader of gzfile_read.cpp.
#include <climits>
#include <cstring>

#include "gzfile/gzfile.h"
#include "common/portable.h"

namespace morl::gz {

namespace {

// The shared gate of the read calls. A sticky error keeps them failing until it is cleared, as
// reader_restart does on a rewind.
bool usable_reader(GzFile* file) {
    if (!file) return false;
    if (wrong_direction(file, Direction::read)) return false;
    return !file->error.sticky;
}

}  // namespace

}  // namespace morl::gz

using namespace morl::gz;

extern "C" {

MORL_API int gzread(GzFile* file, void* buffer, unsigned room) {
    if (!usable_reader(file)) return -1;
    // The count comes back as an int, so a room above INT_MAX could not be reported.
    if (room > INT_MAX || (!buffer && room > 0)) {
        set_error(file, MORL_STREAM_ERROR, "gzread: bad buffer or room");
        return -1;
    }
    if (room == 0) return 0;
    // A count below room means the data ended. An error gives -1 even if some bytes had already
    // reached the buffer.
    const int64_t got = reader_take(file, static_cast<unsigned char*>(buffer), room);
    return got < 0 ? -1 : static_cast<int>(got);
}

MORL_API int gzgetc(GzFile* file) {
    // A byte waiting in the buffer needs no other test: a writer's buffer is
    // always empty, and an error empties the reader's before it is recorded.
    if (MORL_LIKELY(file != nullptr)) {
        ReaderState& r = file->reader;
        // Pushed-back bytes come before buffered ones, so this shortcut needs none waiting.
        if (MORL_LIKELY(r.output_next < r.output_length && r.push_back_count == 0)) return r.output[r.output_next++];
    }
    if (!usable_reader(file)) return -1;
    return reader_next_byte(file);
}

MORL_API int gzungetc(int byte, GzFile* file) {
    // A negative byte is refused, so handing back the -1 that gzgetc gives at the end changes
    // nothing.
    if (!usable_reader(file) || byte < 0) return -1;
    ReaderState& r = file->reader;
    if (r.push_back_count == kPushBackRoom) {
        set_error(file, MORL_STREAM_ERROR, "gzungetc: no room to push back more");
        return -1;
    }
    // A position below the start of the data would have no meaning.
    if (reader_position(file) == 0) {
        set_error(file, MORL_STREAM_ERROR, "gzungetc: nothing to push back at the start");
        return -1;
    }
    const unsigned char value = static_cast<unsigned char>(byte);
    // The array is a stack: pushing 'b' and then 'a' makes the next reads give 'a', then 'b'.
    r.push_back[r.push_back_count++] = value;
    // After the pushed-back byte is read again, gzeof stays 0 until another read meets the end.
    r.hit_end = false;
    return value;
}

MORL_API char* gzgets(GzFile* file, char* buffer, int room) {
    if (!usable_reader(file) || !buffer || room < 1) return nullptr;
    ReaderState& r = file->reader;
    // One byte is kept for the terminating zero. With room 1 the limit is 0, the loop does not
    // run, and the result is an empty string.
    const std::size_t limit = static_cast<std::size_t>(room) - 1;
    std::size_t length = 0;
    bool line_ended = false;
    while (length < limit && !line_ended) {
        if (r.push_back_count > 0) {
            const unsigned char byte = r.push_back[--r.push_back_count];
            buffer[length++] = static_cast<char>(byte);
            line_ended = byte == '\n';
            continue;
        }
        std::size_t buffered = r.output_length - r.output_next;
        if (buffered == 0) {
            const int byte = reader_next_byte(file);  // refills the buffer
            if (byte < 0) {
                // -1 stands for both end and error, and the sticky flag tells them apart. An error
                // gives up the partial line, unterminated; the end keeps it.
                if (file->error.sticky) return nullptr;
                break;
            }
            buffer[length++] = static_cast<char>(byte);
            line_ended = byte == '\n';
            continue;
        }
        // The newline search stops at the caller's limit. With "hello\n" buffered and room 4, span
        // is 3: this call gives "hel", the next "lo\n".
        const std::size_t span = buffered < limit - length ? buffered : limit - length;
        const unsigned char* start = r.output + r.output_next;
        const void* newline = std::memchr(start, '\n', span);
        const std::size_t take = newline ? static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - start) + 1 : span;
        std::memcpy(buffer + length, start, take);
        r.output_next += take;
        length += take;
        line_ended = newline != nullptr;
    }
    buffer[length] = '\0';
    // No byte before the end gives null, while the empty string of room 1 is still a success.
    if (length == 0 && limit > 0) return nullptr;
    return buffer;
}

// Becomes 1 only once a read has asked for data past the end; taking exactly the last byte leaves
// it 0.
MORL_API int gzeof(GzFile* file) {
    if (!file || !file->reading()) return 0;
    return file->reader.hit_end && file->reader.push_back_count == 0 ? 1 : 0;
}

}  // extern "C"
