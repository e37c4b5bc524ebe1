// The depths a save takes, and what each becomes in either variant's file.
#pragma once

#include <stdint.h>

#include "xwd/layout.h"

struct FileDepth {
    uint32_t depth;   // bits per pixel of the prepared rows and of the file
    uint32_t visual;  // X11 visual_class, X10 display_type
    uint32_t colors;  // colormap entries written
};

struct SaveDepth {
    int32_t bitsPerPixel;  // SaveRequest.bitsPerPixel, and HostBitmap.bitsPerPixel
    FileDepth x11;
    FileDepth x10;
};

// Deeper requests are prepared as 32-bit true-colour rows in X11, and as
// 8-bit indexed rows in X10, which has no true colour.
constexpr SaveDepth DEPTH_TABLE[] = {
    {1, {1, GRAY_SCALE, 2}, {1, GRAY_SCALE, 2}},
    {4, {4, PSEUDO_COLOR, 16}, {4, PSEUDO_COLOR, 16}},
    {8, {8, PSEUDO_COLOR, 256}, {8, PSEUDO_COLOR, 256}},
    {16, {32, TRUE_COLOR, 0}, {8, PSEUDO_COLOR, 256}},
    {24, {32, TRUE_COLOR, 0}, {8, PSEUDO_COLOR, 256}},
    {32, {32, TRUE_COLOR, 0}, {8, PSEUDO_COLOR, 256}},
};

// The row of `bpp`, or null when a save does not take it.
constexpr const SaveDepth* findSaveDepth(int32_t bpp) {
    for (const SaveDepth& d : DEPTH_TABLE)
        if (d.bitsPerPixel == bpp) return &d;
    return nullptr;
}

// The depth to ask of the host's converter: a value the table does not hold
// is passed on when it is 8 or less (the writers then refuse it), and deeper
// ones become the variant's deepest.
constexpr int32_t convertedDepth(int32_t bpp, bool x10) {
    if (bpp <= 8) return bpp;
    const SaveDepth& deepest = *findSaveDepth(32);
    return static_cast<int32_t>(x10 ? deepest.x10.depth : deepest.x11.depth);
}
