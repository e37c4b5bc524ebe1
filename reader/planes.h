// Bit-plane data (XY layouts of both variants): every image row is fetched
// from each plane and the planes are interleaved into packed pixel values.
#pragma once

#include <stdint.h>

#include "reader/routines.h"
#include "reader/transform.h"

struct PlaneOptions {
    bool firstPlaneHigh;    // the file's first plane is the most significant bit
    BitFix fix;             // applied to every plane row as read
    const RowPlan* deep;    // converts the merged row to the host row; null: none
    uint32_t planeBytes;    // bytes of a stored plane row; 0: the width padded to 32 bits
    const IsaRoutines* routines;  // the load's fix and merge routines
};

// Reads `planes` planes of `height` rows of `width` pixels stored from file
// offset dataOffset, one seek and one read per plane row, and delivers one
// merged row per image row.
int32_t readPlaneRows(uint32_t planes, uint32_t width, uint32_t height, uint32_t dataOffset,
                      int32_t file, void* loadRequest, const PlaneOptions& options);

// Interleaves the planes: pixel p of the output is the p-th group of
// planeCount bits from the high bit of byte 0, the bit of planes[planeCount-1]
// first. Output bits no plane bit reaches stay 0.
int32_t mergePlanes(uint8_t planeCount, uint8_t* out, int32_t outBytes,
                    const uint8_t* const* planes, int32_t planeBytes);

// Bytes of one plane row of `width` pixels, padded to 32 bits.
bool planeRowBytes(uint32_t width, uint32_t* out);
