// Small XWD header fixtures for unit tests: a valid header of each variant,
// most significant byte first, and a way to change single fields.
#pragma once

#include <stdint.h>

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

}  // namespace fixtures
