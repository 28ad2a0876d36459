/* stream_round_trip.c - compresses data into a file through the streaming
 * interface, 4 KiB of input and output at a time, then reads the file back
 * through the decoder and compares. */
#include <morl.h>

#include <stdio.h>
#include <string.h>

enum { CHUNK = 4096 };

int main(void) {
    static unsigned char data[300000];
    unsigned char in[CHUNK], out[CHUNK];
    size_t length = 0;
    while (length + 64 < sizeof data)
        length += (size_t)sprintf((char*)data + length, "request %zu served in %zu ms\n", length % 997, length % 41);
    FILE* file = tmpfile();
    if (!file) return 1;

    /* Compress: offer the data a CHUNK at a time with MORL_FLUSH_NONE, then
     * call with MORL_FLUSH_FINISH until the stream is complete. */
    StreamRecord record;
    memset(&record, 0, sizeof record); /* no alloc_fn: the library allocates */
    int result = deflateInit(&record, MORL_LEVEL_DEFAULT, MORL_VERSION, (int)sizeof record);
    size_t offered = 0;
    while (result == MORL_SUCCESS) {
        if (record.in_avail == 0 && offered < length) {
            record.in_ptr = data + offered;
            record.in_avail = (uint32_t)(length - offered < CHUNK ? length - offered : CHUNK);
            offered += record.in_avail;
        }
        record.out_ptr = out;
        record.out_avail = CHUNK;
        result = deflate(&record, offered == length ? MORL_FLUSH_FINISH : MORL_FLUSH_NONE);
        size_t made = CHUNK - record.out_avail;
        if (fwrite(out, 1, made, file) != made) return fprintf(stderr, "cannot write\n"), 1;
    }
    printf("%zu bytes compressed to %u\n", length, (unsigned)record.out_total);
    deflateEnd(&record);
    if (result != MORL_STREAM_END) return fprintf(stderr, "deflate: %s\n", morlResultText(result)), 1;

    /* Decompress: feed the file a CHUNK at a time; each call fills as much of
     * the output room as it can. A stream cut short ends in MORL_BUFFER_ERROR
     * (no input left, no progress possible), bad data in MORL_DATA_ERROR. */
    rewind(file);
    memset(&record, 0, sizeof record);
    result = inflateInit(&record, MORL_VERSION, (int)sizeof record);
    size_t produced = 0;
    while (result == MORL_SUCCESS) {
        if (record.in_avail == 0) {
            record.in_ptr = in;
            record.in_avail = (uint32_t)fread(in, 1, CHUNK, file);
        }
        record.out_ptr = out;
        record.out_avail = CHUNK;
        result = inflate(&record, MORL_FLUSH_NONE);
        size_t got = CHUNK - record.out_avail;
        if (produced + got > length || memcmp(out, data + produced, got) != 0)
            return fprintf(stderr, "decompressed data differs at %zu\n", produced), 1;
        produced += got;
    }
    if (result != MORL_STREAM_END || produced != length)
        return fprintf(stderr, "inflate: %s (%s)\n", morlResultText(result), record.message ? record.message : ""), 1;
    inflateEnd(&record);
    fclose(file);
    printf("round trip ok\n");
    return 0;
}
