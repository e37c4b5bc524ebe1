// Everything a load derives from its header before touching pixel data:
// sizes and offsets (checked to fit the core's 32-bit arguments) and the row
// conversion. A header no reader can use is refused here.
#pragma once

#include <stdint.h>

#include "reader/transform.h"
#include "xwd/layout.h"

struct X11Plan {
    uint32_t dataOffset;  // P: header_size + ncolors * 12
    uint32_t height;
    bool planes;          // XYPixmap: one plane row per bit, merged
    uint32_t planeBytes;  // XYPixmap: bytes of a stored plane row
    bool unitRefused;     // a unit the stored bits cannot be reordered by
    bool deep;            // pixmap_depth above 8
    uint32_t masks[3];    // deep only
    RowPlan row;          // Z layout: the stored row; XY: the merged row
};

struct X10Plan {
    uint32_t dataOffset;  // P: header_size + window_ncolors * 8
    uint32_t planes;      // display_planes, 1..8
    uint32_t rowBytes;    // R
    uint32_t height;
};

// RESULT_OK, or RESULT_BAD_FORMAT for a header whose pixel data cannot be
// read within bounds.
int32_t planX11(const X11Header& header, X11Plan* plan);
// As planX11; a negative window_ncolors gives RESULT_NO_MEMORY, as the
// colormap step would.
int32_t planX10(const X10Header& header, X10Plan* plan);
