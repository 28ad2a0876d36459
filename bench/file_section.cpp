// file_section.cpp - the file layer against the streaming interface on the
// same data: writing a .gz file through gzwrite versus deflate in gzip format
// plus one write(2) of the result, and reading it back through gzread versus
// one read(2) plus inflate. Both sides do the same work (compression and the
// file I/O); the ratio column is the file layer's speed over the stream's,
// and the target is at least 0.8. Speeds are of uncompressed bytes.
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
constexpr std::size_t kSmallPiece = 64 * 1024;
constexpr std::size_t kLargePiece = 1024 * 1024;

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
    double totals[5] = {};  // seconds: file write, stream write, file read 64K, file read 1M, stream read
    double bytes_total = 0;
    for (const CorpusFile& f : corpus) {
        if (f.data.size() > UINT32_MAX / 2) continue;
        Bytes packed, room(std::max(f.data.size(), kLargePiece) + 1);
        bool ok = true;
        const double t_file_write = median_seconds(options.runs, [&] { ok = file_write(gz_path, f.data) && ok; });
        const double t_stream_write =
            median_seconds(options.runs, [&] { ok = stream_write(stream_path, f.data, packed) && ok; });
        std::size_t got_small = 0, got_large = 0, got_stream = 0;
        const double t_read_small =
            median_seconds(options.runs, [&] { got_small = file_read(gz_path, room, kSmallPiece); });
        const double t_read_large =
            median_seconds(options.runs, [&] { got_large = file_read(gz_path, room, kLargePiece); });
        const double t_stream_read = median_seconds(options.runs, [&] { got_stream = stream_read(gz_path, room); });
        if (!ok || got_small != f.data.size() || got_large != f.data.size() || got_stream != f.data.size()) {
            std::fprintf(stderr, "file: %s did not round-trip\n", f.name.c_str());
            continue;
        }
        const double size = static_cast<double>(f.data.size());
        auto row = [&](const char* what, double seconds, double baseline) {
            print_row({"file", f.name, what, size, seconds > 0 ? baseline / seconds : 0, mb_per_s(size, seconds), 0});
        };
        row("write gzwrite", t_file_write, t_stream_write);
        row("write stream", t_stream_write, t_stream_write);
        row("read 64K", t_read_small, t_stream_read);
        row("read 1M", t_read_large, t_stream_read);
        row("read stream", t_stream_read, t_stream_read);
        const double t[5] = {t_file_write, t_stream_write, t_read_small, t_read_large, t_stream_read};
        for (int i = 0; i < 5; ++i) totals[i] += t[i];
        bytes_total += size;
    }
    if (bytes_total > 0) {
        auto row = [&](const char* what, double seconds, double baseline) {
            print_row({"file", "(all)", what, bytes_total, baseline / seconds, mb_per_s(bytes_total, seconds), 0});
        };
        row("write gzwrite", totals[0], totals[1]);
        row("write stream", totals[1], totals[1]);
        row("read 64K", totals[2], totals[4]);
        row("read 1M", totals[3], totals[4]);
        row("read stream", totals[4], totals[4]);
    }
    std::filesystem::remove_all(dir);
}

const SectionRegistration registration{"file", 60, run_file};

}  // namespace

}  // namespace morl_bench
