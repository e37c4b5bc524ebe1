// The sizes and offsets a load derives from a header, each worked out in one
// place and in 64 bits. The verdict takes each once, with fitI32, and
// refuses the header there when it does not fit the signed 32-bit counts and
// offsets the core takes; the readers use what it kept.
#pragma once

#include <stdint.h>

#include "xwd/bytes.h"
#include "xwd/hostrow.h"
#include "xwd/layout.h"

// Where the pixel data starts: header_size + ncolors * 12.
inline uint64_t x11DataOffset(const X11Header& h) {
    return uint64_t{h.header_size} + uint64_t{h.ncolors} * X11_COLOR_BYTES;
}
// header_size + window_ncolors * 8, for a count of 0 or more.
inline uint64_t x10DataOffset(const X10Header& h) {
    return uint64_t{h.header_size} + static_cast<uint64_t>(h.window_ncolors) * X10_COLOR_BYTES;
}

// The row handed to the host: `width` pixels of the host's bits, padded to 32.
inline uint64_t hostRowBytes(uint32_t width, uint32_t depth) {
    return paddedBytes(width, hostBitsPerPixel(depth), 32);
}
// `width` pixels of `bits` each, padded to 32: an X10 row, a merged row.
inline uint64_t packedRowBytes(uint32_t width, uint32_t bits) {
    return paddedBytes(width, bits, 32);
}
// A plane row of `width` pixels padded to 32 bits (X10, and every layout
// that gives no row length of its own): below 2^29 for any width, so it
// needs no check.
inline uint32_t planeRowBytes(uint32_t width) {
    return static_cast<uint32_t>(paddedBytes(width, 1, 32));
}

// `height` rows of `rowBytes`: one plane, or all the stored rows.
inline uint64_t planeSpan(uint32_t rowBytes, uint32_t height) {
    return uint64_t{height} * rowBytes;
}
// The end of `planes` planes (0: stored rows, one span) of `span` bytes each
// from `dataOffset`; each plane must fit on its own too, since plane j starts
// at dataOffset + j * span.
inline uint64_t dataEnd(uint32_t dataOffset, uint32_t span, uint32_t planes) {
    return uint64_t{dataOffset} + uint64_t{span} * (planes != 0 ? planes : 1);
}
