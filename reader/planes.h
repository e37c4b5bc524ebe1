// Bit-plane data (XY layouts of both variants): every image row is fetched
// from each plane and the planes are interleaved into packed pixel values.
#pragma once

#include <stdint.h>

#include "reader/routines.h"
#include "reader/transform.h"

struct Extent;
struct LoadJob;

struct PlaneOptions {
    bool firstPlaneHigh;    // the file's first plane is the most significant bit
    BitFix fix;             // applied to every plane row as read
    const RowPlan* deep;    // converts the merged row to the host row; null: none
    const IsaRoutines* routines;  // the load's fix and merge routines
};

// Reads the planes of a layout the verdict has sized (planes 1..32), one
// seek and one read per plane row, and delivers one merged row per image row.
int32_t readPlaneRows(const Extent& layout, const PlaneOptions& options, int32_t file,
                      const LoadJob& job);

// Interleaves the planes: pixel p of the output is the p-th group of
// planeCount bits from the high bit of byte 0, the bit of planes[planeCount-1]
// first. Output bits no plane bit reaches stay 0.
int32_t mergePlanes(uint8_t planeCount, uint8_t* out, int32_t outBytes,
                    const uint8_t* const* planes, int32_t planeBytes);
