/* Compiled as C11: the public header must be plain C, and a C program must
 * be able to call the library through it. */
#include <stdio.h>
#include <string.h>

#include "morl.h"

int main(void) {
    StreamRecord record;
    memset(&record, 0, sizeof record);
    if (strcmp(morlVersionText(), MORL_VERSION) != 0) return 1;
    if (morlChecksum(1, (const unsigned char*)"abc", 3) != 0x024D0127u) return 2;
    if (morlCrc32(0, (const unsigned char*)"123456789", 9) != 0xCBF43926u) return 3;
    if (morlResultText(MORL_DATA_ERROR) == NULL) return 4;
    printf("C client ok, flags 0x%lx\n", morlBuildFlags());
    return 0;
}
