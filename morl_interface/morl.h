/*
 * morl.h - the public interface of libmorl, a Deflate (RFC 1951) codec with a
 * small stream wrapper and gzip (RFC 1952) members and files.
 *
 * Everything here has C linkage and compiles as C11 and as C++20. No C++
 * type or exception crosses this boundary: every operation reports through its
 * result.
 *
 * Thread safety: operations on different records or file handles may run on
 * different threads at once; one record or handle is used by one thread at a
 * time. The checksum, version and one-call operations are safe from any thread.
 */
#ifndef MORL_H
#define MORL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define MORL_API __attribute__((visibility("default")))
#else
#define MORL_API
#endif

/* The version a program is built against. Pass MORL_VERSION to every
 * initialiser; the library refuses a version whose first character differs
 * from its own (MORL_VERSION_ERROR). */
#define MORL_VERSION "1.2.3"
#define MORL_VERSION_NUMBER 0x1230

/* Result codes, with the short text morlResultText gives for each. This list
 * is the only place either is defined. */
#define MORL_RESULT_CODES(X)                                                    \
    X(MORL_SUCCESS, 0, "success")                                               \
    X(MORL_STREAM_END, 1, "end of stream")                                      \
    X(MORL_NEEDS_DICTIONARY, 2, "a preset dictionary is needed")                \
    X(MORL_FILE_ERROR, -1, "file error")                                        \
    X(MORL_STREAM_ERROR, -2, "bad argument or stream state")                    \
    X(MORL_DATA_ERROR, -3, "invalid or damaged data")                           \
    X(MORL_MEMORY_ERROR, -4, "out of memory")                                   \
    X(MORL_BUFFER_ERROR, -5, "no progress possible: output full or input ended")\
    X(MORL_VERSION_ERROR, -6, "incompatible library version")

#define MORL_RESULT_ENUMERATOR_(name, value, text) name = value,
enum MorlResult { MORL_RESULT_CODES(MORL_RESULT_ENUMERATOR_) };
#undef MORL_RESULT_ENUMERATOR_

/* Flush modes for deflate and inflate. */
enum MorlFlush {
    MORL_FLUSH_NONE = 0,   /* compress as the encoder sees fit */
    MORL_FLUSH_SYNC = 2,   /* end at a byte boundary with all pending output */
    MORL_FLUSH_FULL = 3,   /* as SYNC, and no later match reaches back past
                              this point: decoding can resume here */
    MORL_FLUSH_FINISH = 4  /* write the rest of the stream and its trailer */
};

/* Stream formats for the *InitFormat initialisers. */
enum MorlFormat {
    MORL_FORMAT_WRAPPED = 0, /* 2-byte header, Deflate data, stream checksum */
    MORL_FORMAT_RAW = 1,     /* bare Deflate data */
    MORL_FORMAT_GZIP = 2,    /* one gzip member: header, data, CRC-32, length */
    MORL_FORMAT_AUTO = 3     /* decoding only: wrapped or gzip, by the header */
};

/* Compression strategies. */
enum MorlStrategy {
    MORL_STRATEGY_DEFAULT = 0,
    MORL_STRATEGY_FILTERED = 1,      /* favour literals: small numeric deltas */
    MORL_STRATEGY_LITERALS_ONLY = 2, /* Huffman coding of literals, no matches */
    MORL_STRATEGY_RUN_LENGTH = 3,    /* matches at distance 1 only */
    MORL_STRATEGY_FIXED_CODES = 4    /* fixed-code blocks only */
};

/* Compression levels: 0 stores, 1 is fastest, 9 smallest. */
#define MORL_LEVEL_DEFAULT (-1) /* the same as 6 */

/* data_kind values: the library's guess of what the data is. */
enum MorlDataKind { MORL_DATA_BINARY = 0, MORL_DATA_TEXT = 1, MORL_DATA_UNKNOWN = 2 };

/* A caller's allocator: alloc_fn returns `bytes` bytes (null on failure),
 * free_fn releases what alloc_fn returned. `ctx` is the record's alloc_ctx.
 * Set both or neither: an initialiser refuses a record with one and not the
 * other (MORL_STREAM_ERROR). */
typedef void* (*MorlAllocFn)(void* ctx, size_t bytes);
typedef void (*MorlFreeFn)(void* ctx, void* block);

struct MorlState;

/* The stream record: fourteen words in this order. The caller sets the input
 * and output windows (in_ptr/in_avail, out_ptr/out_avail) before each call;
 * the library advances them and adds what it moved to in_total/out_total.
 * message, state, data_kind and reserved belong to the library; a call
 * refused with MORL_STREAM_ERROR names in message what it refused ("level
 * out of range", ...), except for a null record. */
typedef struct StreamRecord {
    const unsigned char* in_ptr; /* next input byte */
    uint32_t in_avail;           /* input bytes available at in_ptr */
    uint32_t in_total;           /* input bytes taken so far, modulo 2^32
                                    (exact: morlStreamTotals) */
    unsigned char* out_ptr;      /* where the next output byte goes */
    uint32_t out_avail;          /* output room at out_ptr */
    uint32_t out_total;          /* output bytes written so far, modulo 2^32
                                    (exact: morlStreamTotals) */
    const char* message;         /* static text of the last error, or null */
    struct MorlState* state;     /* the library's private state */
    MorlAllocFn alloc_fn;        /* null: the library allocates for itself */
    MorlFreeFn free_fn;
    void* alloc_ctx;             /* passed to alloc_fn and free_fn */
    int data_kind;               /* MorlDataKind: the library's guess */
    uint32_t check_value;        /* running checksum, or dictionary identifier */
    uint32_t reserved;           /* zero */
} StreamRecord;

/* ---------------------------------------------------------------- version */

/* The library's version text, "1.2.3". Library-owned, never null. */
MORL_API const char* morlVersionText(void);

/* Bits describing how the library was built:
 *   bits 0-1  size of the count type (uint32_t)   0: 2, 1: 4, 2: 8, 3: other bytes
 *   bits 2-3  size of an address (void*)          same encoding
 *   bits 4-5  size of a file offset (long)        same encoding
 *   bit  8    debug build (assertions on)              MORL_BUILD_DEBUG
 *   bit  9    built with sanitizers                    MORL_BUILD_SANITIZERS
 * Other bits are zero. */
MORL_API unsigned long morlBuildFlags(void);
#define MORL_BUILD_DEBUG (1ul << 8)
#define MORL_BUILD_SANITIZERS (1ul << 9)

/* A short static text for a result code; a generic text for unknown codes. */
MORL_API const char* morlResultText(int code);

/* -------------------------------------------------------------- checksums */

/* The stream checksum: two sums modulo 65521, a (starting at 1) adding each
 * byte and b (starting at 0) adding each new a; the value is b * 65536 + a.
 * Start with value 1. Incremental: checksumming data in pieces, feeding each
 * result into the next call, gives the value of the whole. data may be null
 * when length is 0. */
MORL_API uint32_t morlChecksum(uint32_t value, const unsigned char* data, size_t length);

/* CRC-32 (reflected polynomial 0xEDB88320, as in gzip members). Start with
 * crc 0; incremental as morlChecksum. */
MORL_API uint32_t morlCrc32(uint32_t crc, const unsigned char* data, size_t length);

/* --------------------------------------------------------------- encoding */

/* Prepares `record` for compression in the wrapped format with a 32 KiB
 * window and the default strategy. level is -1 (default, 6) or 0 to 9.
 * Set alloc_fn/free_fn/alloc_ctx before the call (null for the library's own
 * allocator). The totals start at 0; the windows are left as the caller set
 * them. Results: MORL_SUCCESS, MORL_STREAM_ERROR (bad level, alloc_fn without
 * free_fn or the reverse, or null record), MORL_MEMORY_ERROR,
 * MORL_VERSION_ERROR (version's first character differs from the library's,
 * or record_size != sizeof(StreamRecord); nothing is written to the record).
 * The record must not hold an open stream: an initialiser that succeeds
 * starts a new one and forgets the old, whose memory is then lost unless
 * deflateEnd or inflateEnd was called first (the same holds for every
 * initialiser of either direction). */
MORL_API int deflateInit(StreamRecord* record, int level, const char* version, int record_size);

/* As deflateInit, with a format (MORL_FORMAT_WRAPPED, _RAW or _GZIP), a window
 * of 2^window_bits bytes (9 to 15) and a strategy (0 to 4). A stream holds
 * about 312 KiB with a 32 KiB window (19 KiB with window_bits 9), allocated
 * at initialisation; levels 8 and 9 and the filtered strategy add about
 * 124 KiB (61 KiB with window_bits 9). Level 1 with the default strategy
 * holds 64 KiB less (1 KiB with window_bits 9), allocated by the first
 * deflateRetune to settings that need them. The gzip format writes a minimal
 * member header (no name, no time stamp; deflateSetMemberFields sets the
 * fields) and the CRC-32 and length trailer. */
MORL_API int deflateInitFormat(StreamRecord* record, int level, int format, int window_bits,
                               int strategy, const char* version, int record_size);

/* Compresses from the input window into the output window, as far as both
 * allow, and advances them. flush is a MorlFlush: NONE lets the encoder hold
 * data back; SYNC and FULL write everything taken so far, ending at a byte
 * boundary with the empty stored block 00 00 FF FF (FULL also cuts all
 * references back past that point); FINISH writes the rest of the stream and
 * its trailer, and must be repeated with more output room until it returns
 * MORL_STREAM_END. A NONE call takes all its input as long as output room
 * remains (compressed output waits inside the stream when the room runs
 * out, and only then is input left). Windows of one byte work: each such
 * call moves at least a byte. Results: MORL_SUCCESS (progress),
 * MORL_STREAM_END (the whole stream is written), MORL_BUFFER_ERROR (no
 * progress possible: no input, or no output room, and nothing to flush; a
 * SYNC or FULL repeated with nothing taken since writes nothing and says so),
 * MORL_STREAM_ERROR (bad record, state or flush; anything but FINISH after a
 * FINISH). The input may overlap the output window: it is read before output
 * is written over it, and the stream stays valid.
 * Output is deterministic: the same input, parameters and calls give the
 * same bytes on every machine. */
MORL_API int deflate(StreamRecord* record, int flush);

/* Frees everything the stream allocated; totals keep their values. Returns
 * MORL_SUCCESS whether or not the stream was finished, MORL_STREAM_ERROR for a
 * record that is not an open compressing stream. */
MORL_API int deflateEnd(StreamRecord* record);

/* Starts a new stream with the same parameters, keeping the allocations.
 * Totals go back to 0. */
MORL_API int deflateReset(StreamRecord* record);

/* Changes the level and strategy from here on. Input already taken is
 * compressed under the old parameters first (the current block is ended
 * when the way of compressing changes), and what that writes goes to the
 * output window; when it needs more output room than there is, the call
 * returns MORL_BUFFER_ERROR, changes nothing, and can be repeated with more
 * room. On a finished stream the call has no effect. MORL_STREAM_ERROR for a
 * bad level, strategy or record; MORL_MEMORY_ERROR when the new settings
 * need memory that cannot be had (levels 8 and 9 and the filtered strategy
 * parse by cost, with about 124 KiB more). */
MORL_API int deflateRetune(StreamRecord* record, int level, int strategy);

/* Gives the encoder a preset dictionary (its last 2^window_bits - 262 bytes
 * count: matches reach no further back), before the first deflate call. check_value then holds the
 * dictionary's identifier (its stream checksum), which the wrapped format also
 * writes into its header; raw streams carry no identifier, and a gzip stream
 * refuses a dictionary. Called after deflate has run: MORL_STREAM_ERROR. */
MORL_API int deflateSetDictionary(StreamRecord* record, const unsigned char* dictionary,
                                  uint32_t length);

/* An upper bound on the compressed size of source_len bytes with the record's
 * parameters (header and trailer included), whatever the data, for a stream
 * written without SYNC or FULL flushes (each of those adds at most 5 bytes
 * and the end of a block). Incompressible data is stored: with the default
 * settings the bound is source_len plus about 0.07% and 40 bytes. The bound
 * fits in 32 bits for source_len up to 4292009529 bytes with a 32 KiB window
 * and any strategy but fixed codes, 4110158579 with any window (still not
 * fixed codes), and 3279548024 with any settings (fixed codes cost up to 31
 * bits for 3 bytes).
 * Above its limit the function returns UINT32_MAX, less than the stream may
 * need; larger data takes morlEncodeBound, morlEncode and morlDecode. */
MORL_API uint32_t deflateBound(StreamRecord* record, uint32_t source_len);

/* --------------------------------------------------------------- decoding */

/* Prepares `record` for decompression of the wrapped format with up to a
 * 32 KiB window. Fields the caller set before the call (windows, allocator)
 * are kept; only the totals start at 0. Results as deflateInit, and as there
 * the record must not hold an open stream (its memory would be lost). */
MORL_API int inflateInit(StreamRecord* record, const char* version, int record_size);

/* As inflateInit, with a format (any MorlFormat; AUTO detects wrapped or gzip
 * from the first bytes) and the largest window the stream may use, 2^window_bits
 * (8 to 15). window_bits 0 takes the size from the wrapped header (wrapped, and
 * AUTO finding a wrapped stream); raw and gzip streams carry no size, and 0
 * gives them the largest window, 32 KiB. A wrapped header asking for more
 * than 2^window_bits is MORL_DATA_ERROR. */
MORL_API int inflateInitFormat(StreamRecord* record, int format, int window_bits,
                               const char* version, int record_size);

/* Decompresses from the input window into the output window, as far as both
 * allow, and advances them; windows of one byte work. Results: MORL_SUCCESS
 * (progress), MORL_STREAM_END (the stream and its trailer are complete: in_ptr
 * stops just after the stream's last byte, and what follows stays in in_avail),
 * MORL_NEEDS_DICTIONARY (check_value holds the identifier of the dictionary to
 * load with inflateLoadDictionary), MORL_DATA_ERROR (bad data; `message` says
 * what), MORL_BUFFER_ERROR (no progress possible: the output is full, or the
 * input ended, as it does inside a truncated stream), MORL_MEMORY_ERROR,
 * MORL_STREAM_ERROR (bad record or state). Never writes past out_avail nor
 * reads past in_avail. check_value carries the running checksum. */
MORL_API int inflate(StreamRecord* record, int flush);

/* Frees everything the stream allocated; totals keep their values. */
MORL_API int inflateEnd(StreamRecord* record);

/* Starts decoding a new stream with the same parameters; totals go back to 0. */
MORL_API int inflateReset(StreamRecord* record);

/* Skips input up to the next full-flush point (the bytes 00 00 FF FF of an
 * empty stored block) and resumes decoding after it. MORL_SUCCESS when found;
 * MORL_DATA_ERROR when the input offered ends without one (the input is
 * consumed; call again with more); MORL_BUFFER_ERROR with no input. */
MORL_API int inflateSync(StreamRecord* record);

/* Loads the preset dictionary the stream asked for (after
 * MORL_NEEDS_DICTIONARY), or, for raw streams, at any point before the data.
 * A dictionary whose identifier is not the one asked for: MORL_DATA_ERROR. */
MORL_API int inflateLoadDictionary(StreamRecord* record, const unsigned char* dictionary,
                                   uint32_t length);

/* ----------------------------------------------------------- one call each */

/* Compresses source_len bytes at source into dest in the wrapped format at
 * the default level. *dest_len is the room on entry and the compressed size on
 * success. MORL_BUFFER_ERROR when the room is too small, MORL_MEMORY_ERROR. */
MORL_API int compress(unsigned char* dest, uint32_t* dest_len, const unsigned char* source,
                      uint32_t source_len);

/* As compress at a chosen level (-1 to 9; MORL_STREAM_ERROR otherwise). */
MORL_API int compressLevel(unsigned char* dest, uint32_t* dest_len, const unsigned char* source,
                           uint32_t source_len, int level);

/* The most compress can write for source_len bytes, at any level, for
 * source_len up to 4292009541 bytes (4 GiB less about 2.8 MiB). Above that the
 * bound does not fit in 32 bits and the function returns UINT32_MAX, less than
 * compress may need: a room of that size may end in MORL_BUFFER_ERROR. Larger
 * data takes the size_t operations morlEncodeBound, morlEncode and
 * morlDecode. */
MORL_API uint32_t compressBound(uint32_t source_len);

/* Decompresses one wrapped stream of source_len bytes at source into dest.
 * *dest_len is the room on entry and the decompressed size on success.
 * MORL_BUFFER_ERROR when the room is too small, MORL_DATA_ERROR on bad or
 * truncated data. Never writes past *dest_len bytes. */
MORL_API int uncompress(unsigned char* dest, uint32_t* dest_len, const unsigned char* source,
                        uint32_t source_len);

/* --------------------------------------------------------- compressed files */

/* A handle on a gzip file (RFC 1952), open for reading or for writing. The
 * operations below move uncompressed bytes; positions and counts are in
 * uncompressed bytes and are kept in 64 bits (files beyond 4 GiB of data
 * work; where `long` is 32-bit, a position that does not fit reads as -1).
 * Every operation takes a null handle and fails (-1, null or
 * MORL_STREAM_ERROR) without touching anything. An operation of the wrong
 * direction (a read on a handle open for writing, or the reverse) fails the
 * same way and records MORL_STREAM_ERROR. I/O failures, bad data and
 * truncated files are recorded too and stay: every later read (or write)
 * fails until gzrewind (readers) or gzrelease. */
typedef struct GzFile GzFile;

/* Opens the file at `path` and returns a handle, or null with errno as the
 * system set it (ENOENT, EACCES, EISDIR for a directory, EEXIST for "x", ...)
 * or EINVAL for a bad mode or null path; a bad mode creates nothing. The
 * mode text holds exactly one of
 *   "r"  read: gzip members one after another, or a file that is not gzip at
 *        all, whose bytes are the data unchanged;
 *   "w"  write: creates the file or empties it, and writes one member;
 *   "a"  write: adds a new member after what the file holds;
 * and, in any order: "b" (ignored), a level digit "0" to "9" (default 6), a
 * strategy letter ("f" filtered, "h" literals only, "R" run-length, "F" fixed
 * codes) and "x" (writing: fail if the file exists). Any other character,
 * "+", two directions or "x" with "r" make a bad mode. Level and strategy
 * are ignored when reading. New files get mode 0666 less the umask. */
MORL_API GzFile* gzopen(const char* path, const char* mode);

/* As gzopen over an open file `descriptor` (open for the direction asked);
 * the handle owns it from then on and gzrelease closes it. On failure (null,
 * errno EBADF for a negative descriptor, EINVAL for a bad mode, EISDIR for a
 * directory) the descriptor stays open and the caller's. Reading starts at
 * the descriptor's current offset, and gzrewind comes back to it (a
 * descriptor that cannot seek, a pipe say, reads forward only). */
MORL_API GzFile* gzfdopen(int descriptor, const char* mode);

/* Writes the byte `byte` (converted to unsigned char). Returns that byte
 * (0 to 255), or -1 on error. Buffered: it costs a call, not a system call. */
MORL_API int gzputbyte(GzFile* file, int byte);

/* Writes the zero-terminated `text` without its zero. Returns the number of
 * characters written, or -1 on error (null text: MORL_STREAM_ERROR). */
MORL_API int gzputs(GzFile* file, const char* text);

/* Writes the text that printf would make of `format` and the arguments,
 * whatever its length: it is formatted into the handle's buffer, or into a
 * block of its exact size when longer, never cut short. Zero bytes the
 * format makes (%c with 0) are written too. Returns the number of bytes
 * written, or -1 on error (a format the C library refuses: MORL_STREAM_ERROR;
 * no memory: MORL_MEMORY_ERROR). */
MORL_API int gzprintf(GzFile* file, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Writes `length` bytes from `data`. Returns `length`, or -1 on error
 * (a length above INT_MAX, or null data with a length, is MORL_STREAM_ERROR;
 * a failed write(2) is MORL_FILE_ERROR and stops the writer). Small writes
 * are collected; large ones go to the encoder straight from `data`. */
MORL_API int gzwrite(GzFile* file, const void* data, unsigned length);

/* Compresses what is collected and writes the encoder's output to the file,
 * under a flush mode of the stream interface: MORL_FLUSH_NONE (only what the
 * encoder has already given), MORL_FLUSH_SYNC and MORL_FLUSH_FULL (all data
 * written so far can be decoded from the file; FULL also lets a reader
 * resume there), MORL_FLUSH_FINISH (ends the member with its trailer; a later
 * write starts a new member, a second FINISH adds nothing). Returns
 * MORL_SUCCESS, the recorded error (MORL_FILE_ERROR for a full disk, say), or
 * MORL_STREAM_ERROR for another mode or a handle open for reading. */
MORL_API int gzflush(GzFile* file, int flush);

/* Moves to a position in the uncompressed data: `offset` from the start
 * (origin 0) or from the current position (origin 1). Writing, the position
 * can only grow: the bytes up to it are written as zeros; a move back fails.
 * Reading, a move forward decodes and drops the bytes between; a move back
 * goes to data still in the handle's buffer or else decodes again from the
 * start; a move past the end of the data stops at the end. Pushed-back bytes
 * are dropped. Returns the new position, or -1 (another origin, a position
 * below 0, a move back while writing: MORL_STREAM_ERROR; an error met while
 * moving; a recorded error). */
MORL_API long gzseek(GzFile* file, long offset, int origin);

/* The current position in the uncompressed data: bytes written so far, or
 * the position of the next byte to read (pushed-back bytes count, each one
 * before the position it was read from). -1 for a null handle. */
MORL_API long gztell(GzFile* file);

/* Reads up to `room` bytes into `buffer`, stopping only at the end of the
 * data. Returns the number of bytes read (0 at the end), or -1 on error:
 * damaged data, a wrong CRC-32 or length trailer and a bad member header are
 * MORL_DATA_ERROR, a file that ends inside a member MORL_BUFFER_ERROR, a
 * failed read(2) MORL_FILE_ERROR; the bytes of the failing call are not
 * delivered. A room above INT_MAX is refused (MORL_STREAM_ERROR). Bytes
 * after the last member that do not start another one are not data. */
MORL_API int gzread(GzFile* file, void* buffer, unsigned room);

/* The next byte as 0 to 255, or -1 at the end of the data and on error. */
MORL_API int gzgetc(GzFile* file);

/* Pushes `byte` (converted to unsigned char) back so that the next read
 * starts with it; up to 16 bytes can wait, the last pushed read first, also
 * right after a gzseek. Returns the byte, or -1 (byte < 0, no room left,
 * nothing read yet at position 0, a handle open for writing). */
MORL_API int gzungetc(int byte, GzFile* file);

/* Reads into `buffer` until a newline (kept), the end of the data or
 * room - 1 bytes, and ends the text with a zero (zero bytes of the data are
 * copied like any other). Returns `buffer`, or null at the end with nothing
 * read, on error, or for a room below 1 (nothing written then). A room of 1
 * gives an empty text. */
MORL_API char* gzgets(GzFile* file, char* buffer, int room);

/* 1 when a read has stopped at the end of the data and no pushed-back byte
 * waits; 0 otherwise and for handles open for writing. */
MORL_API int gzeof(GzFile* file);

/* Reading: goes back to the start of the data, dropping pushed-back bytes and
 * a recorded error; 0, or -1 when the descriptor cannot seek (a pipe; this
 * records MORL_FILE_ERROR but the handle reads on from where it was, as
 * after a gzseek back that fails for the same reason). Writing: 0 only while
 * nothing has been written (a writer cannot move back), else -1. */
MORL_API int gzrewind(GzFile* file);

/* The handle's last recorded error as a text owned by the handle (valid
 * until the next operation on it; "" when none) and, when `code` is not
 * null, its code: 0 when none, MORL_FILE_ERROR (the text carries the
 * system's reason), MORL_DATA_ERROR, MORL_BUFFER_ERROR (truncated file),
 * MORL_MEMORY_ERROR or MORL_STREAM_ERROR (bad argument or direction). For a
 * null handle: a static text and MORL_STREAM_ERROR. */
MORL_API const char* gzlasterror(GzFile* file, int* code);

/* Finishes a member being written (the rest of its data and its trailer;
 * a file opened for writing and left empty still gets one empty member),
 * writes everything out, closes the descriptor and frees the handle, which
 * must not be used again. Returns MORL_SUCCESS, or the error met: a failed
 * write while finishing, a write error recorded earlier (data was lost),
 * or a failed close(2), all MORL_FILE_ERROR; MORL_STREAM_ERROR for a null
 * handle. A handle open for reading returns MORL_SUCCESS unless close fails.
 * The handle is freed whatever the result. */
MORL_API int gzrelease(GzFile* file);

/* ------------------------------------------------ gzip member header fields */

/* The optional header fields of a gzip member, as a writer sets them
 * (deflateSetMemberFields, gzsetmemberfields). A zeroed struct with os 255
 * gives the header written when no fields are set. */
typedef struct MorlMemberFields {
    uint32_t mtime;             /* modification time, seconds since 1970-01-01
                                   UTC; 0: none */
    int os;                     /* operating-system byte, 0 to 255 (3: Unix,
                                   255: unknown) */
    int text;                   /* non-zero: the data is probably text */
    const char* name;           /* zero-terminated original file name (without
                                   its folder), or null: no name field */
    const char* comment;        /* zero-terminated comment, or null: none */
    const unsigned char* extra; /* the extra field's bytes (null: no extra
                                   field; non-null with length 0: an empty one) */
    uint32_t extra_length;      /* bytes at extra, at most 65535 */
    int header_crc;             /* non-zero: the header ends with its CRC-16 */
} MorlMemberFields;

/* A member's header fields, as a reader reports them (inflateReportMember,
 * gzreadmemberfields). The caller sets the three buffers and their rooms
 * (null or room 0: that field is measured, not copied); the library fills
 * the rest. Names and comments are copied as far as room - 1 bytes and
 * always end with a zero then; the extra field as far as its room. The
 * lengths are the fields' true lengths (names and comments without their
 * zero) whatever the room, so a length >= room (extra: > room) says the
 * copy was cut short. The bytes are the file's, not checked: a name may
 * hold any byte but zero and must not be trusted as a path. */
typedef struct MorlMemberReport {
    char* name;               /* set by the caller */
    size_t name_room;
    char* comment;
    size_t comment_room;
    unsigned char* extra;
    size_t extra_room;

    int complete;             /* 1 once the whole header is read and its CRC,
                                 if any, checked; until then, the fields so far */
    uint32_t mtime;           /* 0: none stored */
    int os;                   /* the operating-system byte */
    int text;                 /* 1: the text hint is set */
    int extra_flags;          /* the extra-flags byte (2: smallest, 4: fastest) */
    int has_name, has_comment, has_extra, has_header_crc; /* 1: field present */
    size_t name_length;       /* true lengths (saturating at SIZE_MAX) */
    size_t comment_length;
    size_t extra_length;
} MorlMemberReport;

/* Sets the header fields of the gzip member the stream writes, on a record
 * initialised with MORL_FORMAT_GZIP, before its first deflate call (after a
 * deflateReset too). The library copies everything it needs (the strings and
 * the extra field, through the stream's allocator) before it returns: the
 * caller's struct and buffers may go right after. deflateReset keeps the
 * fields, so each stream of a reused record gets the same header; a null
 * `fields` goes back to the minimal header (no name, time 0, OS 255, which is
 * also the default). The extra-flags byte follows the level, as without
 * fields. deflateBound counts the header's size. A header of any length
 * works with output windows of any size: it waits inside the stream like
 * other output. Results: MORL_SUCCESS; MORL_STREAM_ERROR (not a gzip-format
 * compressing stream, deflate already called, os outside 0 to 255,
 * extra_length above 65535 or non-zero with a null extra, a header that
 * would exceed 4 GiB; the fields set before stay); MORL_MEMORY_ERROR (the
 * fields set before stay). */
MORL_API int deflateSetMemberFields(StreamRecord* record, const MorlMemberFields* fields);

/* Asks a decoding stream (MORL_FORMAT_GZIP, or MORL_FORMAT_AUTO before it has
 * seen a wrapped stream) to report the member header it reads into `report`,
 * before any header byte is decoded: right after the initialiser or
 * inflateReset. The call clears what the library fills (complete 0, every
 * length 0); inflate then fills the fields as the header passes, whatever
 * the input windows, and sets `complete` when the header has been read and
 * checked; a damaged header leaves the fields read before it and complete
 * 0, and an AUTO stream that turns out wrapped has no member header: its
 * report stays as cleared. The report and its buffers must stay valid until
 * the header is complete, inflate fails, or the stream ends or is reset; the
 * library does not touch them after that. A gzip-format stream decodes one member: for
 * members one after another the caller resets the record after each
 * MORL_STREAM_END, and inflateReset (like inflateEnd) forgets the report, so
 * it holds the header of the member decoded since this call; call again
 * after each reset to read the next member's. A null report forgets it at
 * any time. Results: MORL_SUCCESS; MORL_STREAM_ERROR (not a decoding stream,
 * a wrapped or raw format, or header bytes already decoded). */
MORL_API int inflateReportMember(StreamRecord* record, MorlMemberReport* report);

/* As deflateSetMemberFields for a file open for writing, before the first
 * write (and before any gzflush): every member the handle writes carries the
 * fields (a write after a FINISH flush starts another member). Copied before
 * the call returns. Results: MORL_SUCCESS; MORL_STREAM_ERROR (a handle open
 * for reading, data already written, or fields refused as by
 * deflateSetMemberFields); MORL_MEMORY_ERROR; both recorded, and the
 * handle writes on with the fields it had; or the recorded error that
 * stopped the writer. */
MORL_API int gzsetmemberfields(GzFile* file, const MorlMemberFields* fields);

/* Reads the header of a file's first member now, before the first read of
 * data (after gzopen, gzfdopen or gzrewind), into `report` as
 * inflateReportMember describes, and returns with the header complete. It
 * reads from the file only as far as the header's end; the data is read by
 * the read operations as usual. The report is used only during the call.
 * Results: MORL_SUCCESS with complete 1; MORL_SUCCESS with complete 0 for a
 * file that is not gzip (see gzispassthrough); MORL_DATA_ERROR (a bad
 * header: the fields before the fault are filled), MORL_BUFFER_ERROR (the
 * file ends inside the header) or MORL_FILE_ERROR (a failed read), each
 * recorded as a read's would be; MORL_STREAM_ERROR (a handle open for
 * writing, a null report, or data already read). */
MORL_API int gzreadmemberfields(GzFile* file, MorlMemberReport* report);

/* Whether a file open for reading is passed through unchanged: 1 when it does
 * not start as gzip (an empty file included), 0 when it does, and 0 for a
 * handle open for writing. Before the first read it looks at the file's first
 * bytes to decide (reading them into the handle's buffer, not consuming
 * them). -1 for a null handle, or when that read fails (recorded). */
MORL_API int gzispassthrough(GzFile* file);

/* How many bytes of the underlying file the handle has used so far, for
 * progress display. Reading: the compressed bytes consumed since the handle
 * started (the start of the file for gzopen, the descriptor's offset then
 * for gzfdopen; read ahead into the buffer but not yet used does not count;
 * decoded data may still wait in the handle's buffer), and for a file passed
 * through, the bytes delivered; gzrewind starts the count again. Writing: the
 * bytes written to the file or waiting in the handle's buffer (the encoder
 * may hold more), not counting what an appended file held before. -1 for a
 * null handle. */
MORL_API long long gzcompressedoffset(GzFile* file);

/* ------------------------------------------ checksum joining, exact totals */

/* The CRC-32 of data A followed by data B, from crc_a and crc_b (morlCrc32 of
 * A and of B, each started from 0) and B's length in bytes, without the data:
 * pieces checksummed apart, on different threads say, join into the value of
 * the whole. Any length works, past 4 GiB too; the cost grows with the number
 * of bits of length_b (at most 64 short steps). With length_b 0 (B empty,
 * crc_b 0) the result is crc_a. Safe from any thread. */
MORL_API uint32_t morlCrc32Join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

/* As morlCrc32Join for the stream checksum: sum_a and sum_b are morlChecksum
 * values of A and of B, each started from 1, and the result is that of A
 * followed by B. Constant time. Safe from any thread. */
MORL_API uint32_t morlChecksumJoin(uint32_t sum_a, uint32_t sum_b, uint64_t length_b);

/* The exact totals of an open stream, compressing or decompressing: the input
 * bytes taken and the output bytes written since its initialisation or last
 * Reset, counted in 64 bits, where the record's in_total and out_total wrap
 * modulo 2^32 past 4 GiB. Either output may be null when that total is not
 * wanted. Results: MORL_SUCCESS; MORL_STREAM_ERROR, writing nothing, for a
 * null record, one that holds no open stream (never initialised, or after
 * its End call: ask before End) and a copy of a record instead of the one
 * initialised. Reads the stream without changing it; like the other stream
 * operations, not at the same time as another call on the same record. */
MORL_API int morlStreamTotals(const StreamRecord* record, uint64_t* in_total, uint64_t* out_total);

/* ------------------------------------------------ whole buffers, any size */

/* The most morlEncode can write for source_len bytes in `format`
 * (MORL_FORMAT_WRAPPED, _RAW or _GZIP), at any level, header and trailer
 * included: a room of this size never runs out. Incompressible data is
 * stored, so the bound is source_len plus about 0.07% and a few dozen bytes.
 * It holds for every size_t length; where the bound itself does not fit in
 * a size_t the result is SIZE_MAX. 0 for any other format. Safe from any
 * thread. */
MORL_API size_t morlEncodeBound(int format, size_t source_len);

/* Compresses the source_len bytes at `source` into one stream of `format`
 * (MORL_FORMAT_WRAPPED, _RAW or _GZIP; a gzip member has the minimal header:
 * no name, no time stamp) at `level` (-1 default, 0 to 9, as deflateInit),
 * written to `dest`, which has room for dest_room bytes. Lengths are size_t:
 * beyond 4 GiB works (the gzip trailer's length is then the size modulo
 * 2^32, as RFC 1952 has it). The source and the destination must not
 * overlap. On MORL_SUCCESS *dest_len is the stream's size; on any failure it
 * is 0. Results: MORL_SUCCESS; MORL_BUFFER_ERROR when dest_room is too
 * small (never with dest_room >= morlEncodeBound(format, source_len)):
 * bytes up to dest_room may have been written, never beyond, and they are
 * not a complete stream; MORL_STREAM_ERROR for a bad format or level, a
 * null dest_len, or a null source or dest with a nonzero length;
 * MORL_MEMORY_ERROR. Below 2 GiB the output is that of one
 * deflateInitFormat stream (window_bits 15, default strategy) given all the
 * data in one MORL_FLUSH_FINISH call; larger buffers go to the stream in
 * windows of 2 GiB. Allocates only for the call; safe from any thread. */
MORL_API int morlEncode(int format, int level, const void* source, size_t source_len, void* dest,
                        size_t dest_room, size_t* dest_len);

/* Decompresses one stream of `format` (MORL_FORMAT_WRAPPED, _RAW, _GZIP:
 * one member, or MORL_FORMAT_AUTO: wrapped or gzip, told by the first byte)
 * from the source_len bytes at `source` into `dest`, which has room for
 * dest_room bytes (size_t lengths; beyond 4 GiB works). The stream may be
 * followed by other bytes (another gzip member, other data): decoding stops
 * at its end, and *source_used tells where that is. Results:
 *   MORL_SUCCESS       the stream is complete and its trailer checked;
 *                      *dest_len is the decompressed size, *source_used
 *                      the stream's size in bytes;
 *   MORL_BUFFER_ERROR  dest_room is too small: the stream goes on to more
 *                      output than that;
 *   MORL_DATA_ERROR    damaged data, a wrong checksum or length in the
 *                      trailer, a stream that needs a preset dictionary, or
 *                      a stream cut short (all source_len bytes used, the
 *                      stream not ended);
 *   MORL_STREAM_ERROR  a bad format, a null source_used or dest_len, or a
 *                      null source or dest with a nonzero length (nothing
 *                      is then written, not even the counts);
 *   MORL_MEMORY_ERROR.
 * On every other failure *dest_len and *source_used say how far decoding
 * got: the bytes written to dest (the room filled, for MORL_BUFFER_ERROR),
 * which have not been checked against the trailer, and the source bytes
 * taken by then (a few more than those bytes needed, as the decoder reads
 * ahead). Never writes beyond dest_room bytes nor reads beyond source_len
 * bytes; the source and the destination must not overlap. Allocates only
 * for the call; safe from any thread. */
MORL_API int morlDecode(int format, const void* source, size_t source_len, void* dest, size_t dest_room,
                        size_t* source_used, size_t* dest_len);

/* ------------------------------------------------ compression on all cores */

/* Switches a compressing stream to chunked compression on `workers` threads,
 * after its initialiser (or deflateReset) and before its first deflate call;
 * the other settings, a preset dictionary included, may come before or
 * after. 0 (what every stream starts with) is the single stream. With 1 or
 * more, the input is cut into chunks of 512 KiB and at every SYNC, FULL and
 * FINISH flush; each chunk is compressed on a worker thread with the 32 KiB
 * before it as history (the preset dictionary before the first, none after a
 * FULL flush) and ends on a byte boundary, and the chunks are written in
 * order as one stream of the record's format, with one header and one
 * trailer. The output is the same for every worker count of 1 or more, and
 * whatever the sizes of the caller's windows (given flushes and retunes at
 * the same points of the data); it differs from the single stream's and is
 * a little larger (0.01% on the benchmark corpus at level 6, more on data
 * that compresses a hundredfold).
 * What changes for the other operations: deflate takes input while the
 * workers compress and hands out finished output in order; a NONE call
 * waits only when every chunk buffer (two a worker, and two) is in use, SYNC,
 * FULL and FINISH wait for all output. check_value holds the checksum of the
 * input whose output has been handed out (all of it after a flush).
 * deflateRetune takes effect from the next chunk opened and writes nothing;
 * memory the new settings need is taken then, and a failure shows as
 * MORL_MEMORY_ERROR from deflate. deflateBound adds 40 bytes a chunk.
 * deflateReset drops queued chunks and waits for running ones, keeping the
 * workers; deflateEnd also stops and joins the threads, at any point.
 * Memory: each chunk buffer holds about 1.4 MiB (input, output and its own
 * encoder), allocated here through the record's allocator; what a retune
 * needs is allocated when the next chunk opens. Both happen on the calling
 * thread: worker threads never call the allocator, and the record is used
 * from one thread at a time as before. A thread the
 * system will not start means fewer workers (the same output); with none
 * started, chunks are compressed on the calling thread. Counts above 64 are
 * taken as 64. Calling again replaces the setting. Results: MORL_SUCCESS;
 * MORL_STREAM_ERROR for a negative count, a record that is not a compressing
 * stream, or a stream that deflate has run on since its initialiser or
 * Reset; MORL_MEMORY_ERROR (the stream stays as it was). */
MORL_API int deflateSetWorkers(StreamRecord* record, int workers);

/* deflateSetWorkers for the encoder of a file opened for writing, before
 * anything is written to it (gzwrite, gzputs, gzprintf, gzputbyte, gzseek
 * or gzflush); every member of the file is then written in chunks. Results:
 * as deflateSetWorkers; MORL_STREAM_ERROR also for a null handle, one open
 * for reading, and one written to. A refusal is recorded (gzlasterror) and
 * the handle writes on as before, without chunks. */
MORL_API int gzsetworkers(GzFile* file, int workers);

#ifdef __cplusplus
}
#endif

#endif /* MORL_H */
