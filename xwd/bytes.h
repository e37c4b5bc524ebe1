// Byte-order and size helpers shared by every layer.
#pragma once

#include <stdint.h>
#include <string.h>

#include "include/xwdfilter.h"

// A big-endian field in memory becomes host (little-endian) order:
//   bytes  b0 b1 b2 b3   ->   value b0<<24 | b1<<16 | b2<<8 | b3
inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// In-place exchange of the field at byte offset off of a block.
inline void swapField32(void* block, uint32_t off) {
    uint32_t v;
    memcpy(&v, static_cast<uint8_t*>(block) + off, 4);
    v = swap32(v);
    memcpy(static_cast<uint8_t*>(block) + off, &v, 4);
}
inline void swapField16(void* block, uint32_t off) {
    uint16_t v;
    memcpy(&v, static_cast<uint8_t*>(block) + off, 2);
    v = swap16(v);
    memcpy(static_cast<uint8_t*>(block) + off, &v, 2);
}

// Derived sizes and offsets are computed in 64 bits and refused when they do
// not fit the 32-bit sizes the core services take. Each returns false on
// overflow and leaves *out untouched.
inline bool fitU32(uint64_t v, uint32_t* out) {
    if (v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}
// Core reads, writes and seeks take signed counts and offsets.
inline bool fitI32(uint64_t v, uint32_t* out) {
    if (v > uint64_t{XWDF_MAX_FILE_BYTES}) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Bytes of `count` items of `bits` each, padded to `padBits` (a power of two).
inline uint64_t paddedBytes(uint64_t count, uint64_t bits, uint64_t padBits) {
    uint64_t total = count * bits;  // both below 2^32: no 64-bit overflow
    return (total + padBits - 1) / padBits * (padBits / 8);
}
