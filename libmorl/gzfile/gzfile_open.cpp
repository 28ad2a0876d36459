// gzfile_open.cpp - making and ending handles: gzopen, gzfdopen, gzrelease.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gzfile/gzfile.h"

namespace morl::gz {

namespace {

void free_handle(GzFile* file) {
    const Allocator allocator = file->allocator;
    allocator.release(file->writer.input);
    allocator.release(file->writer.output);
    allocator.release(file->reader.input);
    allocator.release(file->reader.output);
    allocator.destroy(file);
}

// A handle over `descriptor`, or null with errno set. The descriptor stays
// open on failure: the caller decides what becomes of it.
GzFile* make_handle(int descriptor, const Mode& mode) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return nullptr;
    // Reading a directory would fail at the first read; say so now.
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    const Allocator allocator{};
    GzFile* file = allocator.create<GzFile>();
    if (!file) {
        errno = ENOMEM;
        return nullptr;
    }
    file->descriptor = descriptor;
    file->mode = mode;
    file->allocator = allocator;
    const bool started = file->writing() ? writer_start(file) : reader_start(file);
    if (!started) {
        const int saved = errno;
        free_handle(file);
        errno = saved;
        return nullptr;
    }
    return file;
}

}  // namespace

}  // namespace morl::gz

using namespace morl::gz;

extern "C" {

MORL_API GzFile* gzopen(const char* path, const char* mode_text) {
    Mode mode;
    if (!path || !parse_mode(mode_text, &mode)) {
        errno = EINVAL;
        return nullptr;
    }
    const int descriptor = ::open(path, open_flags(mode), 0666);
    if (descriptor < 0) return nullptr;
    GzFile* file = make_handle(descriptor, mode);
    if (!file) {
        const int saved = errno;
        ::close(descriptor);
        errno = saved;
    }
    return file;
}

MORL_API GzFile* gzfdopen(int descriptor, const char* mode_text) {
    Mode mode;
    if (descriptor < 0) {
        errno = EBADF;
        return nullptr;
    }
    if (!parse_mode(mode_text, &mode)) {
        errno = EINVAL;
        return nullptr;
    }
    return make_handle(descriptor, mode);
}

MORL_API int gzrelease(GzFile* file) {
    if (!file) return MORL_STREAM_ERROR;
    int result = MORL_SUCCESS;
    if (file->writing())
        result = writer_finish(file);
    else
        reader_end(file);
    // close(2) can report a write that failed late (a full disk on a network
    // file system); it is not retried, as the descriptor is gone either way.
    if (::close(file->descriptor) != 0 && result == MORL_SUCCESS) result = set_system_error(file, "close", errno);
    free_handle(file);
    return result;
}

}  // extern "C"
