// listing.h - gzip's -l table: compressed size, uncompressed size, ratio,
// name (and with -v method, CRC-32, date and time). The uncompressed size
// is counted while decoding, so it is right beyond 4 GiB and for files of
// several members, where gzip's listing shows the last member's length
// field only.
#pragma once

#include <ctime>
#include <string>

#include "coding.h"

namespace morl_cli {

class Listing {
public:
    Listing(bool verbose, bool quiet) : verbose_(verbose), quiet_(quiet) {}
    // One file's row (the column heads before the first one). `file_time`
    // is shown when the member stores no time.
    void row(const CodingResult& result, const std::string& name, std::time_t file_time);
    // The totals row, when more than one file was listed.
    void finish();

private:
    void print(uint64_t compressed, uint64_t uncompressed, uint64_t framing, const std::string& name);
    bool verbose_, quiet_;
    int rows_ = 0;
    uint64_t compressed_ = 0, uncompressed_ = 0, framing_ = 0;
};

// The ratio gzip shows: the share of the input saved, the framing (member
// headers and trailers) not counted as compressed data.
double saved_percent(uint64_t uncompressed, uint64_t compressed_data);

}  // namespace morl_cli
