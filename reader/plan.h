// What a load derives from its header beyond the sizes of its verdict: the
// row conversion, and where a large load looks first. The verdict has
// refused every header no reader can use and found every size to fit, so a
// plan is made from those sizes and refuses nothing.
#pragma once

#include <stdint.h>

#include "include/xwdfilter.h"
#include "reader/transform.h"
#include "xwd/layout.h"
#include "xwd/verdict.h"

// Not a cap: pixel buffers above this size are taken only once a one-byte
// read has shown the file holds the first row (a host's allocator may commit
// or clear what it gives).
constexpr uint32_t LARGE_BUFFER_BYTES = XWDF_LARGE_BUFFER_BYTES;

// Where such a load looks first.
struct FirstRowProbe {
    bool needed;  // some row, plane or merged-row buffer is above LARGE_BUFFER_BYTES
    uint32_t at;  // the last byte of the first row read: Z, the first stored row;
                  // XY, the first row of the last plane
};

struct X11Plan {
    RowPlan row;  // stored rows: the stored row; XYPixmap: the merged row
    FirstRowProbe probe;
};

struct X10Plan {
    FirstRowProbe probe;
};

// From a header whose verdict has passed the plan, and the verdict's sizes.
void planX11(const X11Header& header, const Extent& sizes, X11Plan* plan);
void planX10(const X10Header& header, const Extent& sizes, X10Plan* plan);
