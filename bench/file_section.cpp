// file_section.cpp - the file layer against the streaming interface on the
// same data: writing a .gz file through gzwrite versus deflate in gzip format
// plus one write(2) of the result, and reading it back through gzread versus
// one read(2) plus inflate. Both sides do the same work (compression and the
// file I/O); the ratio column is the file layer's speed over the stream's,
// and the target is at least 0.8. Speeds are of uncompressed bytes. The last
// two rows move a byte a call (gzputbyte, gzgetc).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench.h"
#include "morl.h"

namespace morl_bench {

namespace {

constexpr int kLevel = 6;
// Pieces of a write, and of reads: through the handle's buffer (8K), and
// straight into the caller's buffer (64K, 1M).
constexpr std::size_t kSmallPiece = 64 * 1024;
constexpr std::size_t kLargePiece = 1024 * 1024;
constexpr std::size_t kReadPieces[] = {8 * 1024, 64 * 1024, 1024 * 1024};
constexpr const char* kReadLabels[] = {"read 8K", "read 64K", "read 1M"};
constexpr int kRows = 8;  // write file, write stream, three reads, read stream, byte at a time both ways

bool write_whole(const std::string& path, const unsigned char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, data, size);
        ok = n > 0;
        if (ok) data += n, size -= static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

Bytes read_whole(const std::string& path) {
    Bytes data(std::filesystem::file_size(path));
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t done = 0;
    while (fd >= 0 && done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    data.resize(done);
    return data;
}

bool file_write(const std::string& path, const Bytes& data) {
    GzFile* file = gzopen(path.c_str(), "wb6");
    if (!file) return false;
    bool ok = true;
    for (std::size_t at = 0; ok && at < data.size(); at += kSmallPiece) {
        const std::size_t n = std::min(kSmallPiece, data.size() - at);
        ok = gzwrite(file, data.data() + at, static_cast<unsigned>(n)) == static_cast<int>(n);
    }
    return gzrelease(file) == MORL_SUCCESS && ok;
}

std::size_t file_read(const std::string& path, Bytes& room, std::size_t piece) {
    GzFile* file = gzopen(path.c_str(), "rb");
    if (!file) return 0;
    std::size_t total = 0;
    for (;;) {
        const int n = gzread(file, room.data(), static_cast<unsigned>(piece));
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    gzrelease(file);
    return total;
}

// A byte at a time: what gzputbyte and gzgetc cost beside the codec.
bool file_write_bytes(const std::string& path, const Bytes& data) {
    GzFile* file = gzopen(path.c_str(), "wb6");
    if (!file) return false;
    bool ok = true;
    for (unsigned char byte : data) ok &= gzputbyte(file, byte) == byte;
    return gzrelease(file) == MORL_SUCCESS && ok;
}

std::size_t file_read_bytes(const std::string& path) {
    GzFile* file = gzopen(path.c_str(), "rb");
    if (!file) return 0;
    std::size_t total = 0;
    while (gzgetc(file) >= 0) ++total;
    gzrelease(file);
    return total;
}

bool stream_write(const std::string& path, const Bytes& data, Bytes& packed) {
    StreamRecord record{};
    if (deflateInitFormat(&record, kLevel, MORL_FORMAT_GZIP, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION,
                          sizeof record) != MORL_SUCCESS)
        return false;
    packed.resize(deflateBound(&record, static_cast<uint32_t>(data.size())));
    record.in_ptr = data.data();
    record.in_avail = static_cast<uint32_t>(data.size());
    record.out_ptr = packed.data();
    record.out_avail = static_cast<uint32_t>(packed.size());
    const int result = deflate(&record, MORL_FLUSH_FINISH);
    const std::size_t size = record.out_total;
    deflateEnd(&record);
    return result == MORL_STREAM_END && write_whole(path, packed.data(), size);
}

std::size_t stream_read(const std::string& path, Bytes& room) {
    const Bytes packed = read_whole(path);
    StreamRecord record{};
    if (inflateInitFormat(&record, MORL_FORMAT_GZIP, 15, MORL_VERSION, sizeof record) != MORL_SUCCESS) return 0;
    record.in_ptr = packed.data();
    record.in_avail = static_cast<uint32_t>(packed.size());
    record.out_ptr = room.data();
    record.out_avail = static_cast<uint32_t>(room.size());
    const int result = inflate(&record, MORL_FLUSH_NONE);
    const std::size_t size = record.out_total;
    inflateEnd(&record);
    return result == MORL_STREAM_END ? size : 0;
}

void run_file(const Options& options, const std::vector<CorpusFile>& corpus) {
    const auto dir = std::filesystem::temp_directory_path() / ("morl-bench-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string gz_path = (dir / "data.gz").string(), stream_path = (dir / "stream.gz").string();
    print_header("file layer vs stream, level 6 (ratio = speed / the stream's)", "what");
    double totals[kRows] = {};  // seconds
    double bytes_total = 0;
    const char* const labels[kRows] = {"write gzwrite", "write stream", kReadLabels[0], kReadLabels[1],
                                       kReadLabels[2],  "read stream",  "write gzputbyte", "read gzgetc"};
    // The baseline of each row: the stream's write or read.
    const int baseline[kRows] = {1, 1, 5, 5, 5, 5, 1, 5};
    for (const CorpusFile& f : corpus) {
        if (f.data.size() > UINT32_MAX / 2) continue;
        Bytes packed, room(std::max(f.data.size(), kLargePiece) + 1);
        bool ok = true;
        double t[kRows] = {};
        t[0] = median_seconds(options.runs, [&] { ok = file_write(gz_path, f.data) && ok; });
        t[1] = median_seconds(options.runs, [&] { ok = stream_write(stream_path, f.data, packed) && ok; });
        for (int i = 0; i < 3; ++i) {
            t[2 + i] = median_seconds(options.runs, [&] {
                ok = file_read(gz_path, room, kReadPieces[i]) == f.data.size() && ok;
            });
        }
        t[5] = median_seconds(options.runs, [&] { ok = stream_read(gz_path, room) == f.data.size() && ok; });
        t[6] = median_seconds(options.runs, [&] { ok = file_write_bytes(stream_path, f.data) && ok; });
        t[7] = median_seconds(options.runs, [&] { ok = file_read_bytes(gz_path) == f.data.size() && ok; });
        if (!ok) {
            std::fprintf(stderr, "file: %s did not round-trip\n", f.name.c_str());
            continue;
        }
        const double size = static_cast<double>(f.data.size());
        for (int i = 0; i < kRows; ++i) {
            print_row({"file", f.name, labels[i], size, t[baseline[i]] / t[i], mb_per_s(size, t[i]), 0});
            totals[i] += t[i];
        }
        bytes_total += size;
    }
    for (int i = 0; bytes_total > 0 && i < kRows; ++i)
        print_row({"file", "(all)", labels[i], bytes_total, totals[baseline[i]] / totals[i],
                   mb_per_s(bytes_total, totals[i]), 0});
    std::filesystem::remove_all(dir);
}

const SectionRegistration registration{"file", 60, run_file};

}  // namespace

}  // namespace morl_bench
