// portable.h - the one place for compiler hints, byte-order-independent loads
// and stores, and bit scans. Everything that reads or writes multi-byte values
// goes through these helpers, so byte order and word size are handled by
// construction.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define MORL_LIKELY(x) __builtin_expect(!!(x), 1)
#define MORL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define MORL_FORCE_INLINE inline __attribute__((always_inline))
#define MORL_NOINLINE __attribute__((noinline))
#else
#define MORL_LIKELY(x) (x)
#define MORL_UNLIKELY(x) (x)
#define MORL_FORCE_INLINE inline
#define MORL_NOINLINE
#endif

#if defined(__x86_64__) || defined(__i386__)
#define MORL_X86 1
#else
#define MORL_X86 0
#endif

namespace morl {

MORL_FORCE_INLINE uint16_t load_le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

MORL_FORCE_INLINE uint32_t load_le32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

MORL_FORCE_INLINE uint64_t load_le64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Machine-word load for comparisons only (byte order irrelevant as long as
// both sides are loaded the same way).
MORL_FORCE_INLINE uint64_t load_word(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

MORL_FORCE_INLINE void store_le16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

MORL_FORCE_INLINE void store_le32(unsigned char* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

MORL_FORCE_INLINE void store_le64(unsigned char* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

MORL_FORCE_INLINE uint32_t load_be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

MORL_FORCE_INLINE void store_be32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Number of equal leading bytes of two words loaded with load_word whose
// XOR is `diff` (non-zero).
MORL_FORCE_INLINE unsigned equal_prefix_bytes(uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(diff)) >> 3;
    else
        return static_cast<unsigned>(std::countl_zero(diff)) >> 3;
}

}  // namespace morl
