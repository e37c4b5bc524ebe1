// Small XWD header fixtures for unit tests: a valid header of each variant,
// most significant byte first, and a way to change single fields.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "tests/unit/hostrec.h"

namespace fixtures {

// A field change: offset into the header, width in bytes (4 or 2), value.
struct Field {
    uint32_t off;
    uint32_t width;
    uint32_t value;
};

inline void apply(std::vector<uint8_t>& h, std::initializer_list<Field> fields) {
    for (const Field& f : fields) {
        if (f.width == 4) hostrec::putBE32(h, f.off, f.value);
        else hostrec::putBE16(h, f.off, static_cast<uint16_t>(f.value));
    }
}

// X11 fixed header of an 8-bit PseudoColor ZPixmap, 4 x 3, two colours.
inline std::vector<uint8_t> x11Header() {
    std::vector<uint8_t> h(100, 0);
    apply(h, {
        {0, 4, 100},   // header_size: no window name
        {4, 4, 7},     // file_version
        {8, 4, 2},     // pixmap_format ZPixmap
        {12, 4, 8},    // pixmap_depth
        {16, 4, 4},    // pixmap_width
        {20, 4, 3},    // pixmap_height
        {24, 4, 0},    // xoffset
        {28, 4, 1},    // byte_order MSBFirst
        {32, 4, 8},    // bitmap_unit
        {36, 4, 1},    // bitmap_bit_order MSBFirst
        {40, 4, 32},   // bitmap_pad
        {44, 4, 8},    // bits_per_pixel
        {48, 4, 4},    // bytes_per_line
        {52, 4, 3},    // visual_class PseudoColor
        {56, 4, 0},    // red_mask
        {60, 4, 0},    // green_mask
        {64, 4, 0},    // blue_mask
        {68, 4, 8},    // bits_per_rgb
        {72, 4, 256},  // colormap_entries
        {76, 4, 2},    // ncolors
        {80, 4, 4},    // window_width
        {84, 4, 3},    // window_height
        {88, 4, 0},    // window_x
        {92, 4, 0},    // window_y
        {96, 4, 0},    // window_bdrwidth
    });
    return h;
}

// X10 header of a 1-plane XYFormat image, 10 x 2, no colormap.
inline std::vector<uint8_t> x10Header() {
    std::vector<uint8_t> h(40, 0);
    apply(h, {
        {0, 4, 40},   // header_size
        {4, 4, 6},    // file_version
        {8, 4, 0},    // display_type
        {12, 4, 1},   // display_planes
        {16, 4, 0},   // pixmap_format XYFormat
        {20, 4, 10},  // pixmap_width
        {24, 4, 2},   // pixmap_height
        {28, 2, 10},  // window_width
        {30, 2, 2},   // window_height
        {32, 2, 0},   // window_x
        {34, 2, 0},   // window_y
        {36, 2, 0},   // window_bdrwidth
        {38, 2, 0},   // window_ncolors
    });
    return h;
}

// The same file as a writer on a little-endian machine stored it: every field
// of the fixed header and of each colour entry byte-reversed; the window name
// and the pixel data as they were. `file` is a big-endian file whose fixed
// header has `fixedBytes` (100 X11, 40 X10), its colour entries possibly cut
// short.
inline std::vector<uint8_t> littleEndianCopy(std::vector<uint8_t> f, uint32_t fixedBytes) {
    auto be = [&](size_t off, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | f[off + i];
        return v;
    };
    auto reverse = [&](size_t off, size_t n) {
        if (off + n <= f.size()) std::reverse(f.begin() + off, f.begin() + off + n);
    };
    uint32_t headerSize = be(0, 4);
    bool entries = headerSize >= fixedBytes;  // else there is no place for them
    if (fixedBytes == 100) {
        uint32_t ncolors = be(76, 4);
        for (size_t off = 0; off < 100; off += 4) reverse(off, 4);
        for (size_t i = 0; entries && i < ncolors && headerSize + 12 * i < f.size(); ++i) {
            size_t e = headerSize + 12 * i;
            reverse(e, 4);
            for (size_t c = 4; c < 10; c += 2) reverse(e + c, 2);  // flags and pad stay
        }
    } else {
        int16_t ncolors = static_cast<int16_t>(be(38, 2));
        for (size_t off = 0; off < 28; off += 4) reverse(off, 4);
        for (size_t off = 28; off < 40; off += 2) reverse(off, 2);
        for (int i = 0; entries && i < ncolors && headerSize + 8u * i < f.size(); ++i)
            for (size_t c = 0; c < 8; c += 2) reverse(headerSize + 8u * i + c, 2);
    }
    return f;
}

}  // namespace fixtures
