// The sizes and offsets a load derives from a validated header, each worked
// out in one place, in 64 bits, and refused (false, *out untouched) when it
// does not fit the signed 32-bit counts and offsets the core takes.
#pragma once

#include <stdint.h>

#include "xwd/bytes.h"
#include "xwd/layout.h"

// Where the pixel data starts: header_size + ncolors * 12.
inline bool x11DataOffset(const X11Header& h, uint32_t* out) {
    return fitI32(uint64_t{h.header_size} + uint64_t{h.ncolors} * X11_COLOR_BYTES, out);
}
// header_size + window_ncolors * 8; a negative count gives no offset.
inline bool x10DataOffset(const X10Header& h, uint32_t* out) {
    if (h.window_ncolors < 0) return false;
    return fitI32(uint64_t{h.header_size} + uint64_t(h.window_ncolors) * X10_COLOR_BYTES, out);
}

// A plane row of `width` pixels padded to 32 bits (X10, and every layout
// that gives no row length of its own).
inline bool planeRowBytes(uint32_t width, uint32_t* out) {
    return paddedRowBytes(width, 1, 32, out);
}

// The end of `planes` planes (1 for stored rows) of `height` rows of
// `rowBytes` each from `dataOffset`; each plane must fit on its own too,
// since plane j starts at dataOffset + j * height * rowBytes.
inline bool dataEnd(uint32_t dataOffset, uint32_t rowBytes, uint32_t height, uint32_t planes,
                    uint32_t* out) {
    uint32_t plane;
    if (!fitI32(uint64_t{height} * rowBytes, &plane)) return false;
    return fitI32(uint64_t{dataOffset} + uint64_t{plane} * planes, out);
}
