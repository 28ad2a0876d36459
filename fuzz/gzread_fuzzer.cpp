// gzread_fuzzer.cpp - the file reader on fuzzer-made files, driven by a
// drawn sequence of reads, seeks, pushed-back bytes and lines.
//
// Input layout: [open mode + op count] n x [op, a, b] [file bytes...]. The
// file is first read whole, in small blocks and in large ones, which must
// agree; when that ends cleanly its content is the model
// that every later result is checked against (position, bytes, lines). A
// file that fails to read must still fail safely under every operation.
// The first reading asks for the first member's header before the data,
// which must not change the data, and watches the compressed offset.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_input.h"
#include "member_report_capture.h"

using namespace morl_fuzz;

namespace {

constexpr size_t content_cap = 1 << 20;

// One in-memory file for the whole run, rewritten for each input.
int memory_file() {
    static const int fd = memfd_create("morl-fuzz", 0);
    if (fd < 0) fail("memfd_create");
    return fd;
}

GzFile* open_file(bool by_descriptor) {
    const int fd = memory_file();
    if (by_descriptor) {
        lseek(fd, 0, SEEK_SET);
        return gzfdopen(dup(fd), "rb");
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return gzopen(path.c_str(), "rb");
}

// What reading the file whole gives, and whether it ended cleanly.
struct Content {
    Bytes bytes;
    bool clean = false;
};

// Reads in blocks of `block_size`: small ones go through the reader's
// buffer, large ones are decoded straight into the caller's block. The
// compressed offset never goes back nor past the file's end.
Content read_whole(GzFile* file, unsigned block_size, long long file_size) {
    Content content;
    Bytes block(block_size);
    long long offset = gzcompressedoffset(file);
    while (content.bytes.size() < content_cap) {
        int n = gzread(file, block.data(), block_size);
        const long long now = gzcompressedoffset(file);
        MORL_FUZZ_CHECK(now >= offset && now <= file_size, now, offset);
        offset = now;
        if (n < 0) return content;
        MORL_FUZZ_CHECK(n <= static_cast<int>(block_size), n);
        if (n == 0) {
            content.clean = true;
            MORL_FUZZ_CHECK(gzeof(file) != 0);
            return content;
        }
        content.bytes.insert(content.bytes.end(), block.data(), block.data() + n);
    }
    return content;
}

// The reader as the model sees it: a position in the content and the bytes
// pushed back in front of it (last pushed comes first).
struct Model {
    const Bytes& content;
    bool valid;
    long position = 0;
    Bytes pushed;

    int next() {
        if (!pushed.empty()) {
            int b = pushed.back();
            pushed.pop_back();
            return b;
        }
        if (position >= static_cast<long>(content.size())) return -1;
        return content[static_cast<size_t>(position++)];
    }
};

void run_op(GzFile* file, Model& m, uint8_t op, uint8_t a, uint8_t b) {
    const long size = static_cast<long>(m.content.size());
    switch (op % 10) {
        case 0: {  // gzread
            const unsigned room = (a & 0x80) ? 65536u + b * 512u : (a << 8 | b) % 5000u;
            Bytes buffer(room ? room : 1);
            const int n = gzread(file, buffer.data(), room);
            MORL_FUZZ_CHECK(n <= static_cast<int>(room), n, room);
            if (!m.valid) return;
            for (int i = 0; i < static_cast<int>(room); ++i) {
                const int expected = m.next();
                if (expected < 0) {
                    MORL_FUZZ_CHECK(n == i, n, i);
                    return;
                }
                MORL_FUZZ_CHECK(i < n && buffer[static_cast<size_t>(i)] == expected, i, n);
            }
            MORL_FUZZ_CHECK(n == static_cast<int>(room), n, room);
            return;
        }
        case 1: {  // gzgetc
            const int c = gzgetc(file);
            if (m.valid) MORL_FUZZ_CHECK(c == m.next(), c);
            return;
        }
        case 2: {  // gzungetc
            const int c = gzungetc(a, file);
            MORL_FUZZ_CHECK(c == a || c == -1, c, a);
            if (c == a) m.pushed.push_back(a);
            return;
        }
        case 3: {  // gzgets
            const int room = a % 300;
            std::string buffer(static_cast<size_t>(room) + 1, '\x7f');
            char* got = gzgets(file, buffer.data(), room);
            if (room < 2) {
                // No room for a byte and the terminator: what it does is its
                // own affair, but nothing past `room` may change.
                MORL_FUZZ_CHECK(buffer[static_cast<size_t>(room)] == '\x7f');
                if (got) m.valid = false;
                return;
            }
            if (got) MORL_FUZZ_CHECK(got == buffer.data());
            if (!m.valid) return;
            int n = 0;
            while (n < room - 1) {
                const int expected = m.next();
                if (expected < 0) break;
                MORL_FUZZ_CHECK(got && static_cast<unsigned char>(buffer[static_cast<size_t>(n)]) == expected, n);
                ++n;
                if (expected == '\n') break;
            }
            if (n == 0) {
                MORL_FUZZ_CHECK(got == nullptr);
            } else {
                MORL_FUZZ_CHECK(got && buffer[static_cast<size_t>(n)] == '\0', n);
            }
            return;
        }
        case 4: {  // gzseek from the start
            const long target = (a << 8 | b) % (size + 16);
            const long at = gzseek(file, target, SEEK_SET);
            if (m.valid && target <= size) {
                MORL_FUZZ_CHECK(at == target, at, target);
                m.position = target;
                m.pushed.clear();
            } else {
                m.valid = false;
            }
            return;
        }
        case 5: {  // gzseek from here
            const long step = static_cast<int8_t>(a) * (b + 1L);
            const long at = gzseek(file, step, SEEK_CUR);
            const long target = m.position + step;
            if (m.valid && m.pushed.empty() && target >= 0 && target <= size) {
                MORL_FUZZ_CHECK(at == target, at, target);
                m.position = target;
            } else {
                m.valid = false;
            }
            return;
        }
        case 6: {  // gztell
            const long at = gztell(file);
            if (m.valid && m.pushed.empty()) MORL_FUZZ_CHECK(at == m.position, at, m.position);
            return;
        }
        case 7:
            gzeof(file);
            return;
        case 8: {
            const int code = gzrewind(file);
            if (m.valid) {
                MORL_FUZZ_CHECK(code == 0, code);
                m.position = 0;
                m.pushed.clear();
            }
            return;
        }
        default: {
            int code = 1;
            MORL_FUZZ_CHECK(gzlasterror(file, &code) != nullptr);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t head = input.byte();
    const bool by_descriptor = (head & 32) != 0;
    const int ops = head % 32;
    const Bytes script = input.bytes(3u * ops);
    const Bytes file_bytes = input.rest();

    const int fd = memory_file();
    if (ftruncate(fd, 0) != 0) fail("ftruncate");
    if (pwrite(fd, file_bytes.data(), file_bytes.size(), 0) != static_cast<ssize_t>(file_bytes.size()))
        fail("pwrite");

    const auto file_size = static_cast<long long>(file_bytes.size());
    GzFile* file = open_file(by_descriptor);
    MORL_FUZZ_CHECK(file != nullptr);
    ReportCapture header(script.size() % 23, ops % 7, head % 5);
    const int asked = gzreadmemberfields(file, &header.report);
    header.check();
    if (asked == MORL_SUCCESS) {
        MORL_FUZZ_CHECK(gzispassthrough(file) == (header.report.complete ? 0 : 1));
    } else {
        MORL_FUZZ_CHECK(asked == MORL_DATA_ERROR || asked == MORL_BUFFER_ERROR, asked);
        MORL_FUZZ_CHECK(header.report.complete == 0);
    }
    const Content content = read_whole(file, 4096, file_size);
    if (asked != MORL_SUCCESS) MORL_FUZZ_CHECK(!content.clean && content.bytes.empty());
    gzrelease(file);

    // The same file read in large blocks must give the same bytes.
    file = open_file(!by_descriptor);
    MORL_FUZZ_CHECK(file != nullptr);
    const Content in_large_blocks = read_whole(file, 300000, file_size);
    gzrelease(file);
    if (content.clean || in_large_blocks.clean) {
        MORL_FUZZ_CHECK(content.clean == in_large_blocks.clean);
        MORL_FUZZ_CHECK(content.bytes == in_large_blocks.bytes, static_cast<long>(content.bytes.size()),
                        static_cast<long>(in_large_blocks.bytes.size()));
    }

    file = open_file(by_descriptor);
    MORL_FUZZ_CHECK(file != nullptr);
    Model model{content.bytes, content.clean, 0, {}};
    for (size_t i = 0; i + 2 < script.size(); i += 3) run_op(file, model, script[i], script[i + 1], script[i + 2]);
    gzrelease(file);
    return 0;
}
