/* gzip_file.c - writes a gzip file line by line with the file layer and
 * reads it back line by line. Any gzip reader, the gzip tool among them,
 * reads the file. Every path releases its handle and removes the file. */
#include <morl.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    const char* path = "example.gz";
    GzFile* file = gzopen(path, "wb9"); /* write, level 9 */
    if (!file) return fprintf(stderr, "cannot create %s\n", path), 1;
    for (int i = 1; i <= 1000; ++i) gzprintf(file, "line %d\n", i);
    gzputs(file, "the end\n");
    /* Releasing finishes the member (its CRC-32 and length trailer) and frees
     * the handle whatever the result; errors met while writing show here at
     * the latest. */
    if (gzrelease(file) != MORL_SUCCESS) {
        remove(path);
        return fprintf(stderr, "writing %s failed\n", path), 1;
    }

    file = gzopen(path, "rb");
    if (!file) {
        remove(path);
        return fprintf(stderr, "cannot open %s\n", path), 1;
    }
    char line[64], expected[64];
    int count = 0, same = 1;
    while (same && gzgets(file, line, (int)sizeof line)) {
        ++count;
        snprintf(expected, sizeof expected, count <= 1000 ? "line %d\n" : "the end\n", count);
        same = strcmp(line, expected) == 0;
        if (!same) fprintf(stderr, "line %d reads back as %s", count, line);
    }
    int code = MORL_SUCCESS;
    const char* why = gzlasterror(file, &code); /* valid until the next call on file */
    const int ok = same && code == MORL_SUCCESS && count == 1001;
    if (same && !ok) fprintf(stderr, "reading %s: %d lines read, %s\n", path, count, why);
    gzrelease(file);
    remove(path);
    if (ok) printf("%d lines written and read back\n", count);
    return ok ? 0 : 1;
}
