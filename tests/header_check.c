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
    {
        /* A member header written with fields and read back, from C. */
        MorlMemberFields fields;
        MorlMemberReport report;
        unsigned char packed[256];
        uint32_t packed_length;
        char name[16];
        memset(&fields, 0, sizeof fields);
        fields.mtime = 86400;
        fields.os = 3;
        fields.name = "from-c.txt";
        if (deflateInitFormat(&record, 6, MORL_FORMAT_GZIP, 15, 0, MORL_VERSION, (int)sizeof record) != MORL_SUCCESS)
            return 5;
        if (deflateSetMemberFields(&record, &fields) != MORL_SUCCESS) return 6;
        record.out_ptr = packed;
        record.out_avail = sizeof packed;
        if (deflate(&record, MORL_FLUSH_FINISH) != MORL_STREAM_END) return 7;
        packed_length = record.out_total;
        deflateEnd(&record);
        memset(&record, 0, sizeof record);
        memset(&report, 0, sizeof report);
        report.name = name;
        report.name_room = sizeof name;
        if (inflateInitFormat(&record, MORL_FORMAT_GZIP, 15, MORL_VERSION, (int)sizeof record) != MORL_SUCCESS)
            return 8;
        if (inflateReportMember(&record, &report) != MORL_SUCCESS) return 9;
        record.in_ptr = packed;
        record.in_avail = packed_length;
        record.out_ptr = NULL; /* an empty member needs no room */
        record.out_avail = 0;
        if (inflate(&record, MORL_FLUSH_NONE) != MORL_STREAM_END) return 11;
        inflateEnd(&record);
        if (!report.complete || strcmp(name, "from-c.txt") != 0 || report.mtime != 86400) return 10;
    }
    printf("C client ok, flags 0x%lx\n", morlBuildFlags());
    return 0;
}
