// make_seeds.cpp - writes the fuzz targets' seed corpora with the library
// itself (and the system gzip tool for one .gz file with optional header
// fields): a few small, valid inputs per target that reach each block type,
// format, flush point and dictionary, prefixed with the parameter bytes
// each target reads first. Usage: morl_fuzz_make_seeds OUT_DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "morl.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

Bytes text(size_t size) {
    static const char words[] = "a window remembers the words that repeat; lines end here.\n";
    Bytes out;
    for (size_t i = 0; out.size() < size; ++i) out.push_back(static_cast<unsigned char>(words[(i * 7 + i / 61) % (sizeof words - 1)]));
    return out;
}

struct Encoding {
    int level = 6, format = MORL_FORMAT_WRAPPED, strategy = 0;
    const Bytes* dictionary = nullptr;
    size_t full_flush_at = 0;  // 0: none
};

Bytes encode(const Bytes& plain, const Encoding& e) {
    StreamRecord record{};
    if (deflateInitFormat(&record, e.level, e.format, 15, e.strategy, MORL_VERSION, sizeof record) != MORL_SUCCESS) std::abort();
    if (e.dictionary && deflateSetDictionary(&record, e.dictionary->data(), static_cast<uint32_t>(e.dictionary->size())) != MORL_SUCCESS) std::abort();
    Bytes out(plain.size() * 2 + 1024);
    record.out_ptr = out.data();
    record.out_avail = static_cast<uint32_t>(out.size());
    record.in_ptr = plain.data();
    if (e.full_flush_at) {
        record.in_avail = static_cast<uint32_t>(e.full_flush_at);
        if (deflate(&record, MORL_FLUSH_FULL) != MORL_SUCCESS) std::abort();
    }
    record.in_avail = static_cast<uint32_t>(plain.size() - e.full_flush_at);
    if (deflate(&record, MORL_FLUSH_FINISH) != MORL_STREAM_END) std::abort();
    out.resize(record.out_total);
    deflateEnd(&record);
    return out;
}

void write(const fs::path& dir, const std::string& name, const Bytes& head, const Bytes& body) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const Bytes small = text(300), large = text(70000);
    const Bytes dictionary = text(64);

    // inflate: [format|flags<<2] [bits] [in codes x2] [out codes x2] [dict len/4] [dict] stream
    const fs::path inflate_dir = root / "inflate";
    const int formats[] = {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP};
    for (int format : formats) {
        for (int level : {0, 1, 6, 9}) {
            for (int strategy : {0, 2, 4}) {
                if (level == 0 && strategy) continue;
                const Bytes stream = encode(level == 9 && strategy == 0 ? large : small, {level, format, strategy});
                const auto f = static_cast<unsigned char>(format);
                const std::string name = "f" + std::to_string(format) + "_l" + std::to_string(level) + "_s" + std::to_string(strategy);
                write(inflate_dir, name, {f, 8, 3, 250, 0, 250}, stream);
                if (format != MORL_FORMAT_RAW && level == 6 && strategy == 0)
                    write(inflate_dir, name + "_auto", {MORL_FORMAT_AUTO, 0, 250, 250, 250, 250}, stream);
            }
        }
        // A full-flush point for inflateSync; a dictionary.
        Encoding flushed{6, format, 0, nullptr, 150};
        write(inflate_dir, "f" + std::to_string(format) + "_sync", {static_cast<unsigned char>(format | 2 << 2), 8, 1, 1, 5, 1}, encode(small, flushed));
        if (format != MORL_FORMAT_GZIP) {
            Encoding with_dictionary{6, format, 0, &dictionary, 0};
            write(inflate_dir, "f" + std::to_string(format) + "_dictionary",
                  cat({static_cast<unsigned char>(format | 1 << 2), 8, 0, 2, 0, 2, 16}, dictionary),
                  encode(small, with_dictionary));
        }
    }

    // uncompress: [mode] data. Mode 0: a stream; mode 1 | level << 1: plain data.
    const fs::path uncompress_dir = root / "uncompress";
    for (int level : {0, 1, 6, 9}) write(uncompress_dir, "stream_l" + std::to_string(level), {0}, encode(small, {level}));
    write(uncompress_dir, "plain_l6", {static_cast<unsigned char>(1 | 7 << 1)}, small);
    write(uncompress_dir, "damaged_l1", {static_cast<unsigned char>(1 | 2 << 1 | 32 | 64)}, small);

    // buffer: [mode] [window] data. Mode format | 4 | level << 3: plain data
    // (| 128: cut short); mode format: a stream.
    const fs::path buffer_dir = root / "buffer";
    for (int format : {MORL_FORMAT_WRAPPED, MORL_FORMAT_RAW, MORL_FORMAT_GZIP})
        write(buffer_dir, "stream_f" + std::to_string(format), {static_cast<unsigned char>(format), 3},
              cat(encode(small, {6, format}), {'t', 'a', 'i', 'l'}));
    write(buffer_dir, "plain_auto_l1", {static_cast<unsigned char>(MORL_FORMAT_AUTO | 4 | 2 << 3), 200}, small);
    write(buffer_dir, "cut_raw_l9", {static_cast<unsigned char>(MORL_FORMAT_RAW | 4 | 10 << 3 | 128), 1}, small);

    // gzread: [mode|op count] ops x3 file. The ops read, seek back, push back
    // a byte and read lines, as the file check does.
    const fs::path gz_dir = root / "gzread";
    const Bytes ops = {6, 0, 0,  0, 0, 40,  5, 0xf8, 0,  1, 0, 0,  2, ' ', 0,  3, 200, 0,
                       4, 0, 3,  6, 0, 0,   3, 10, 0,   8, 0, 0,  0, 1, 0,  9, 0, 0};
    const auto op_count = static_cast<unsigned char>(ops.size() / 3);
    const Bytes lines = text(2000);
    const Bytes member = encode(lines, {6, MORL_FORMAT_GZIP});
    write(gz_dir, "member", cat({op_count}, ops), member);
    write(gz_dir, "member_by_descriptor", cat({static_cast<unsigned char>(op_count | 32)}, ops), member);
    write(gz_dir, "two_members", cat({op_count}, ops), cat(member, encode(small, {1, MORL_FORMAT_GZIP})));
    write(gz_dir, "not_gzip", cat({op_count}, ops), lines);
    // The system tool writes the name field (and we add nothing else).
    {
        const fs::path scratch = fs::temp_directory_path() / "morl-seed-lines.txt";
        std::ofstream(scratch, std::ios::binary).write(reinterpret_cast<const char*>(lines.data()), static_cast<std::streamsize>(lines.size()));
        const std::string command = "gzip -9 -f '" + scratch.string() + "'";
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(scratch.string() + ".gz", std::ios::binary);
            Bytes named((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            write(gz_dir, "system_gzip_named", cat({op_count}, ops), named);
            fs::remove(scratch.string() + ".gz");
        }
        fs::remove(scratch);
    }

    // round_trip: [level] [strategy] [format|flags] [bits] [2 decoder codes]
    // [n] n x [chunk, action, window] [dict len/8] [dict] data
    const fs::path trip_dir = root / "round_trip";
    write(trip_dir, "plain", {7, 0, 0, 6, 255, 255, 0}, small);
    write(trip_dir, "stretched_flushes", {10, 0, 32 | 1, 6, 3, 200, 3, 60, 4, 2, 199, 5, 250, 50, 6, 20}, small);
    write(trip_dir, "gzip_literals", {3, 2, 2, 3, 1, 1, 1, 100, 0, 1}, small);
    write(trip_dir, "dictionary", cat({7, 0, 16, 6, 128, 128, 0, 8}, dictionary), small);
    write(trip_dir, "fixed_runs", {2, 4, 1, 0, 130, 140, 2, 10, 6, 33, 255, 0, 255}, Bytes(3000, 'r'));
    std::printf("seeds written to %s\n", root.c_str());
    return 0;
}
