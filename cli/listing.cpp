// listing.cpp - the -l table.
#include "listing.h"

#include <cinttypes>
#include <cstdio>

namespace morl_cli {

// Prints the size table and its totals. row() puts the heads before the first file, prints that
// file's figures and adds them to running sums, which finish() prints when there were at least two
// rows. The ratio is 0 for empty data and negative when coding made it larger.
double saved_percent(uint64_t uncompressed, uint64_t compressed_data) {
    if (uncompressed == 0) return 0.0;
    return 100.0 * (static_cast<double>(uncompressed) - static_cast<double>(compressed_data)) /
           static_cast<double>(uncompressed);
}

void Listing::print(uint64_t compressed, uint64_t uncompressed, uint64_t framing, const std::string& name) {
    // Framing leaves the ratio but not the size column: 420 bytes with 20 of framing, from 1000,
    // show as 420 and 60.0%.
    uint64_t data = compressed > framing ? compressed - framing : 0;
    std::printf("%19" PRIu64 " %19" PRIu64 " %5.1f%% %s\n", compressed, uncompressed,
                saved_percent(uncompressed, data), name.c_str());
}

void Listing::row(const CodingResult& result, const std::string& name, std::time_t file_time) {
    if (rows_++ == 0 && !quiet_) {
        if (verbose_) std::printf("method  crc     date  time  ");
        std::printf("         compressed        uncompressed  ratio uncompressed_name\n");
    }
    if (verbose_) {
        std::time_t when = result.first_header.mtime != 0 ? std::time_t(result.first_header.mtime) : file_time;
        char date[32] = "";
        std::tm local{};
        if (localtime_r(&when, &local)) std::strftime(date, sizeof date, "%b %e %H:%M", &local);
        std::printf("defla %08" PRIx32 " %s ", result.last_crc, date);
    }
    print(result.bytes_in, result.bytes_out, result.framing_bytes, name);
    compressed_ += result.bytes_in;
    uncompressed_ += result.bytes_out;
    framing_ += result.framing_bytes;
}

void Listing::finish() {
    if (rows_ < 2) return;
    // Blanks stand in for the method, CRC and date columns, keeping the totals under the sizes.
    if (verbose_) std::printf("                            ");
    print(compressed_, uncompressed_, framing_, "(totals)");
}

}  // namespace morl_cli
