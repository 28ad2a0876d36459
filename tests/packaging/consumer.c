/* A C program built with the flags `pkg-config --cflags --libs morl` gives. */
#include <morl.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    const char* text = "abc";
    if (strcmp(morlVersionText(), MORL_VERSION) != 0) return 1;
    if (morlChecksum(1, (const unsigned char*)text, strlen(text)) != 0x024D0127u) return 2;
    if (morlResultText(MORL_STREAM_END) == NULL) return 3;
    printf("C consumer: libmorl %s\n", morlVersionText());
    return 0;
}
