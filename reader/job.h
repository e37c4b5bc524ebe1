// A load as the readers see it: the host's RowSink with the values it is
// handed back, and the bitmap's palette slot, all read once at the boundary.
#pragma once

#include <stdint.h>
#include <string.h>

#include "common/call.h"

// The host's RowSink callback, arguments in the host's order.
using RowSinkFn = XwdfRowSink;

// Row flags: every row carries the base, the first and last row a mark.
constexpr int32_t ROW_FLAGS_BASE = XWDF_ROW_BASE;
constexpr int32_t ROW_FIRST = XWDF_ROW_FIRST;
constexpr int32_t ROW_LAST = XWDF_ROW_LAST;

inline int32_t rowFlags(uint32_t row, uint32_t height) {
    return ROW_FLAGS_BASE | (row == 0 ? ROW_FIRST : 0) | (row + 1 == height ? ROW_LAST : 0);
}

// Where the palette handle goes: a field of the host's bitmap, reached
// through its address (the bitmap may be packed like the requests).
struct PaletteSlot {
    void* address;

    void store(uint32_t handle) const { memcpy(address, &handle, 4); }
};

struct LoadJob {
    RowSinkFn rowSink;
    uint32_t userData;  // RowSink's first argument
    void* bitmap;       // its second
    uint32_t sinkArg;   // its last
    PaletteSlot palette;
};

inline int32_t deliverRow(const LoadJob& job, const uint8_t* row, uint32_t index,
                          uint32_t height) {
    return job.rowSink(job.userData, job.bitmap, row, rowFlags(index, height),
                       static_cast<int32_t>(index), 1, job.sinkArg);
}
