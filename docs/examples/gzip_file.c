/* gzip_file.c - writes a gzip file line by line with the file layer and
 * reads it back line by line. Any gzip reader, the gzip tool among them,
 * reads the file. */
#include <morl.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    const char* path = "example.gz";
    GzFile* file = gzopen(path, "wb9"); /* write, level 9 */
    if (!file) return fprintf(stderr, "cannot create %s\n", path), 1;
    for (int i = 1; i <= 1000; ++i) gzprintf(file, "line %d\n", i);
    gzputs(file, "the end\n");
    /* Closing finishes the member (its CRC-32 and length trailer); errors
     * met while writing show here at the latest. */
    if (gzrelease(file) != MORL_SUCCESS) return fprintf(stderr, "writing %s failed\n", path), 1;

    file = gzopen(path, "rb");
    if (!file) return fprintf(stderr, "cannot open %s\n", path), 1;
    char line[64], expected[64];
    int count = 0;
    while (gzgets(file, line, (int)sizeof line)) {
        ++count;
        snprintf(expected, sizeof expected, count <= 1000 ? "line %d\n" : "the end\n", count);
        if (strcmp(line, expected) != 0) return fprintf(stderr, "line %d reads back as %s", count, line), 1;
    }
    int code = MORL_SUCCESS;
    const char* why = gzlasterror(file, &code);
    if (code != MORL_SUCCESS || count != 1001) return fprintf(stderr, "reading %s: %s\n", path, why), 1;
    gzrelease(file);
    remove(path);
    printf("%d lines written and read back\n", count);
    return 0;
}
