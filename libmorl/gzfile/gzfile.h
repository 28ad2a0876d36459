// gzfile.h - the handle behind the gz* operations, shared by the files that
// implement them (opening and closing, errors, writing, reading, positions).
//
// A handle runs one way only. Writing collects the caller's bytes in an input
// buffer and hands them to the encoder (gzip format) in large pieces, whose
// output goes through an output buffer to the file: a byte written costs a
// function call, not a system call. Reading fills an input buffer from the
// file, parses each member's header itself, decodes the raw Deflate data into
// an output buffer (or straight into a large caller buffer) and checks each
// member's CRC-32 and length trailer. Positions count uncompressed bytes in
// 64 bits, whatever the 32-bit totals of the stream record say.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gzfile/gzfile_mode.h"
#include "morl.h"
#include "common/stream_state.h"
#include "format/gzip_member.h"
#include "format/wrapper.h"

namespace morl::gz {

// Room of the writer's input buffer: large enough that the encoder works on
// big pieces, small enough to stay in cache beside the encoder's tables.
constexpr std::size_t kWriteInputSize = 64 * 1024;
// Room of the writer's output buffer; each time it fills, one write(2).
constexpr std::size_t kWriteOutputSize = 64 * 1024;
// Room of the reader's input buffer; each refill is one read(2).
constexpr std::size_t kReadInputSize = 64 * 1024;
// Room of the reader's output buffer. Each decoder call also keeps a copy
// of its last 32 KiB of output for later references, so small rooms cost
// copies: 256 KiB keeps that near a tenth.
constexpr std::size_t kReadOutputSize = 256 * 1024;
// Reads of at least this much decode straight into the caller's buffer: one
// copy (the decoder's history) instead of two.
constexpr std::size_t kDirectReadSize = 64 * 1024;
// Bytes gzungetc can push back before anything is read again.
constexpr unsigned kPushBackRoom = 16;
// Room for the text of the last error, system reason included.
constexpr std::size_t kErrorTextRoom = 192;

struct ErrorState {
    int code = MORL_SUCCESS;
    // Errors that leave the handle unusable for its direction (I/O, data,
    // truncation, memory) stay until a rewind; argument errors do not.
    bool sticky = false;
    char text[kErrorTextRoom] = {};
};

struct WriterState {
    unsigned char* input = nullptr;   // kWriteInputSize bytes
    std::size_t input_length = 0;
    unsigned char* output = nullptr;  // kWriteOutputSize bytes
    std::size_t output_length = 0;
    bool member_open = false;  // the encoder holds an unfinished member
};

// Where the reader is in the file's sequence of members.
enum class ReadPhase {
    file_start,      // nothing decided yet: gzip or plain data
    between_members, // a member ended; another may follow
    member_header,
    member_data,
    member_trailer,
    pass_through,    // not gzip: the file's bytes are the data
    end,
};

struct ReaderState {
    unsigned char* input = nullptr;  // kReadInputSize bytes
    std::size_t input_next = 0;      // [input_next, input_end) not yet used
    std::size_t input_end = 0;
    bool file_ended = false;         // read(2) returned 0
    int64_t file_start = 0;          // descriptor offset where the data begins

    unsigned char* output = nullptr;  // kReadOutputSize bytes of decoded data
    std::size_t output_next = 0;      // [output_next, output_length) not yet delivered
    std::size_t output_length = 0;
    int64_t output_start = 0;         // uncompressed position of output[0]

    unsigned char push_back[kPushBackRoom] = {};  // last pushed byte is read first
    unsigned push_back_count = 0;
    bool hit_end = false;  // a read stopped at the end of the data

    ReadPhase phase = ReadPhase::file_start;
    gzip_member::HeaderParser header;
    bool decoder_open = false;
    uint32_t member_crc = 0;
    uint64_t member_length = 0;
    unsigned char trailer[wrapper::kGzipTrailerSize] = {};
    unsigned trailer_count = 0;
};

}  // namespace morl::gz

struct GzFile {
    int descriptor = -1;
    morl::gz::Mode mode;
    morl::Allocator allocator;
    StreamRecord record = {};  // the encoder or decoder
    int64_t position = 0;      // writing: uncompressed bytes taken
    morl::gz::ErrorState error;
    morl::gz::WriterState writer;
    morl::gz::ReaderState reader;

    bool reading() const { return mode.direction == morl::gz::Direction::read; }
    bool writing() const { return mode.direction == morl::gz::Direction::write; }
};

namespace morl::gz {

// ---- errors (gzfile_error.cpp)
// Records an error with a fixed text; returns `code`.
int set_error(GzFile* file, int code, const char* text);
// Records MORL_FILE_ERROR with "what: <the system's reason for errnum>";
// `sticky` false for a failure that leaves the handle as it was.
int set_system_error(GzFile* file, const char* what, int errnum, bool sticky = true);
// Records an error with "what: detail".
int set_error_detail(GzFile* file, int code, const char* what, const char* detail);
void clear_error(GzFile* file);
// True, and MORL_STREAM_ERROR recorded, when the handle does not run `way`.
bool wrong_direction(GzFile* file, Direction way);

// ---- writing (gzfile_write.cpp)
bool writer_start(GzFile* file);
// Takes `length` bytes; false on error (recorded).
bool writer_append(GzFile* file, const unsigned char* data, std::size_t length);
// Takes `count` zero bytes.
bool writer_append_zeros(GzFile* file, uint64_t count);
// Compresses what is buffered under `flush` and writes the output out.
int writer_flush(GzFile* file, int flush);
// Finishes an open member and ends the encoder: 0 or the error met.
int writer_finish(GzFile* file);

// ---- reading (gzfile_read.cpp)
bool reader_start(GzFile* file);
void reader_end(GzFile* file);
// Back to the start of the data (seeking the descriptor): false on error.
bool reader_restart(GzFile* file);
// Delivers up to `room` bytes; the count, 0 at the end, -1 on error.
int64_t reader_take(GzFile* file, unsigned char* dest, std::size_t room);
// Drops `count` bytes of data; how many were dropped (fewer at the end), -1
// on error.
int64_t reader_skip(GzFile* file, uint64_t count);
// The next byte (0 to 255), or -1 at the end and on error.
int reader_next_byte(GzFile* file);
// Uncompressed position of the next byte read (pushed-back bytes counted).
int64_t reader_position(const GzFile* file);

}  // namespace morl::gz
