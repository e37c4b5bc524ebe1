// Everything a load derives from its header before touching pixel data:
// sizes and offsets (checked to fit the core's 32-bit arguments) and the row
// conversion. A header no reader can use is refused here; what the plan
// holds needs no checking again.
#pragma once

#include <stdint.h>

#include "reader/transform.h"
#include "xwd/layout.h"
#include "xwd/verdict.h"

// Bit planes stored one after the other, each `height` rows of planeBytes:
// plane j's row r at dataOffset + (j * height + r) * planeBytes.
struct PlaneLayout {
    uint32_t count;        // planes, 1..32; 0: the image is stored as rows
    uint32_t height;
    uint32_t dataOffset;
    uint32_t planeBytes;   // one stored plane row
    uint32_t mergedBytes;  // the merged row: count bits a pixel, padded to 32
};

// Not a cap: pixel buffers above this size are taken only once a one-byte
// read has shown the file holds the first row (a host's allocator may commit
// or clear what it gives). The SDK header's XWDF_LARGE_BUFFER_BYTES.
constexpr uint32_t LARGE_BUFFER_BYTES = 16777216;

// Where such a load looks first.
struct FirstRowProbe {
    bool needed;  // some row, plane or merged-row buffer is above LARGE_BUFFER_BYTES
    uint32_t at;  // the last byte of the first row read: Z, the first stored row;
                  // XY, the first row of the last plane
};

struct X11Plan {
    uint32_t dataOffset;  // header_size + ncolors * 12
    uint32_t height;
    PlaneLayout planes;   // XYPixmap; count 0 for stored rows
    bool deep;            // pixmap_depth above 8
    uint32_t masks[3];    // deep only
    RowPlan row;          // stored rows: the stored row; XYPixmap: the merged row
    FirstRowProbe probe;
};

struct X10Plan {
    uint32_t dataOffset;  // header_size + window_ncolors * 8
    uint32_t height;
    PlaneLayout planes;   // XYFormat; count 0 for stored rows
    uint32_t rowBytes;    // a stored row: display_planes bits a pixel, padded to 32
    FirstRowProbe probe;
};

// RESULT_OK, or the code of the fault the verdict finds in planning (a header
// whose pixel data cannot be read within bounds; X10's negative
// window_ncolors gives RESULT_NO_MEMORY, as the colormap step would).
int32_t planX11(const X11Header& header, const Verdict& v, X11Plan* plan);
int32_t planX10(const X10Header& header, const Verdict& v, X10Plan* plan);
