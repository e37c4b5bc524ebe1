// A save as the writers see it: plain values read once from the host's
// records at the boundary, the host's own pointers passed back to FetchRow
// untouched, and the host's flags word, which stays live.
#pragma once

#include <stdint.h>
#include <string.h>

#include "common/call.h"

// The host's FetchRow callback, arguments in the host's order.
using FetchRowFn = XwdfFetchRow;

constexpr uint32_t FLAG_CONVERTING = XWDF_SAVE_FLAG_CONVERTING;

// The host's flags word, reached through its address: PrepareSave may change
// it, and FetchRow is handed its value at the time of each call. The address
// lies in a packed record, so it may be misaligned.
struct SaveFlags {
    void* address;

    uint32_t get() const {
        uint32_t v;
        memcpy(&v, address, 4);
        return v;
    }
    void markConverting() const {
        uint32_t v = get() | FLAG_CONVERTING;
        memcpy(address, &v, 4);
    }
};

struct SaveJob {
    const char* fileName;
    int32_t bitsPerPixel;  // asked of the file, signed

    // The bitmap's rows, fetched from the first to the last unless bottomUp.
    void* bitmap;
    int32_t height;
    bool bottomUp;

    // What PrepareSave made.
    const void* conversion;
    uint32_t width;     // pixels of a converted row
    uint32_t rows;      // rows of the converted image
    int32_t rowBytes;   // bytes of a converted row
    const void* colorTable;
    const uint8_t* colors;  // its RGBQUAD entries: blue, green, red, unused
    void* rowBuffer;

    FetchRowFn fetchRow;
    uint32_t convArg1;
    uint32_t convArg2;
    SaveFlags flags;
};
