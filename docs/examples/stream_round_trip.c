/* stream_round_trip.c - compresses data into a file through the streaming
 * interface, 4 KiB of input and output at a time, then reads the file back
 * through the decoder and compares. Every path, failures included, releases
 * what it holds: the stream (deflateEnd, inflateEnd) and the file. */
#include <morl.h>

#include <stdio.h>
#include <string.h>

enum { CHUNK = 4096 };

/* Compresses data[0, length) into `file`: offers the data a CHUNK at a time
 * with MORL_FLUSH_NONE, then calls with MORL_FLUSH_FINISH until the stream
 * is complete. Returns 0 on success. */
static int compress_into(FILE* file, const unsigned char* data, size_t length) {
    unsigned char out[CHUNK];
    StreamRecord record;
    memset(&record, 0, sizeof record); /* no alloc_fn: the library allocates */
    int result = deflateInit(&record, MORL_LEVEL_DEFAULT, MORL_VERSION, (int)sizeof record);
    if (result != MORL_SUCCESS) /* a failed initialiser holds nothing */
        return fprintf(stderr, "deflateInit: %s\n", morlResultText(result)), 1;
    size_t offered = 0;
    int written = 1;
    while (result == MORL_SUCCESS && written) {
        if (record.in_avail == 0 && offered < length) {
            record.in_ptr = data + offered;
            record.in_avail = (uint32_t)(length - offered < CHUNK ? length - offered : CHUNK);
            offered += record.in_avail;
        }
        record.out_ptr = out;
        record.out_avail = CHUNK;
        result = deflate(&record, offered == length ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
        size_t made = CHUNK - record.out_avail;
        written = fwrite(out, 1, made, file) == made;
    }
    int failed = 1;
    if (!written)
        fprintf(stderr, "cannot write\n");
    else if (result != MORL_STREAM_END)
        fprintf(stderr, "deflate: %s\n", morlResultText(result));
    else {
        printf("%zu bytes compressed to %u\n", length, (unsigned)record.out_total);
        failed = 0;
    }
    deflateEnd(&record); /* finished or not, the stream's memory goes */
    return failed;
}

/* Decompresses `file` a CHUNK at a time and compares with data[0, length);
 * each call fills as much of the output room as it can. A stream cut short
 * ends in MORL_BUFFER_ERROR (the input ended: no progress possible), bad
 * data in MORL_DATA_ERROR. Returns 0 when the file holds the data. */
static int check_against(FILE* file, const unsigned char* data, size_t length) {
    unsigned char in[CHUNK], out[CHUNK];
    StreamRecord record;
    memset(&record, 0, sizeof record);
    int result = inflateInit(&record, MORL_VERSION, (int)sizeof record);
    if (result != MORL_SUCCESS) return fprintf(stderr, "inflateInit: %s\n", morlResultText(result)), 1;
    size_t produced = 0;
    int same = 1;
    while (result == MORL_SUCCESS && same) {
        if (record.in_avail == 0) {
            record.in_ptr = in;
            record.in_avail = (uint32_t)fread(in, 1, CHUNK, file);
        }
        record.out_ptr = out;
        record.out_avail = CHUNK;
        result = inflate(&record, MORL_FLUSH_NONE);
        size_t got = CHUNK - record.out_avail;
        same = produced + got <= length && memcmp(out, data + produced, got) == 0;
        if (same) produced += got;
    }
    int failed = 1;
    if (!same)
        fprintf(stderr, "decompressed data differs after byte %zu\n", produced);
    else if (result != MORL_STREAM_END || produced != length)
        fprintf(stderr, "inflate: %s (%s)\n", morlResultText(result), record.message ? record.message : "");
    else
        failed = 0;
    inflateEnd(&record);
    return failed;
}

int main(void) {
    static unsigned char data[300000];
    size_t length = 0;
    while (length + 64 < sizeof data)
        length += (size_t)sprintf((char*)data + length, "request %zu served in %zu ms\n", length % 997, length % 41);
    FILE* file = tmpfile();
    if (!file) return fprintf(stderr, "cannot create a temporary file\n"), 1;
    int failed = compress_into(file, data, length);
    if (!failed) {
        rewind(file);
        failed = check_against(file, data, length);
    }
    fclose(file);
    if (!failed) printf("round trip ok\n");
    return failed;
}
