// peer_libdeflate.cpp - the in-process whole-buffer peer, when the build found
// its header and library (MORL_BENCH_HAVE_LIBDEFLATE); stubs otherwise.
#include "peers.h"

#ifdef MORL_BENCH_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace morl_bench {

#ifdef MORL_BENCH_HAVE_LIBDEFLATE

// Compresses and decompresses whole gzip members with libdeflate, allocating and freeing the codec
// object inside each call, so timings of these calls include that cost. In a build without the
// library the same functions just return false, and peer_coders then leaves this peer out.
bool libdeflate_present() { return true; }

bool libdeflate_compress(int level, const Bytes& in, Bytes& out) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) return false;
    const std::size_t bound = libdeflate_gzip_compress_bound(c, in.size());
    if (out.size() < bound) out.resize(bound);
    const std::size_t n = libdeflate_gzip_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    // The library returns 0 when it could not compress, so n serves as both size and status.
    return n != 0;
}

bool libdeflate_decompress(const Bytes& gz, Bytes& out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    std::size_t made = 0;
    const auto rc = libdeflate_gzip_decompress(d, gz.data(), gz.size(), out.data(), out.size(), &made);
    libdeflate_free_decompressor(d);
    // A member that decodes to fewer bytes than the caller sized out for also counts as failure.
    return rc == LIBDEFLATE_SUCCESS && made == out.size();
}

#else

bool libdeflate_present() { return false; }
bool libdeflate_compress(int, const Bytes&, Bytes&) { return false; }
bool libdeflate_decompress(const Bytes&, Bytes&) { return false; }

#endif

}  // namespace morl_bench
