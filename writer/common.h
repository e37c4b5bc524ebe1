// Pieces both writers share: the host's colours and the file's steps.
#pragma once

#include <stdint.h>
#include <string.h>

#include "writer/depths.h"
#include "writer/job.h"

namespace writer {

struct Rgb {
    uint8_t red, green, blue;
};

// RGBQUAD i of the host's colour table, read as one little-endian word:
//   bits 31..24 unused | 23..16 red | 15..8 green | 7..0 blue
inline Rgb tableColor(const uint8_t* colors, uint32_t i) {
    uint32_t q;
    memcpy(&q, colors + 4 * i, 4);
    return Rgb{static_cast<uint8_t>(q >> 16), static_cast<uint8_t>(q >> 8),
               static_cast<uint8_t>(q)};
}

// One variant's file: its header, its colour entries and where rows start.
struct Variant {
    int32_t (*header)(const SaveJob& job, int32_t file);
    // Fills entry i of `entries` (entryBytes each) in host order, then
    // converts it to file order.
    int32_t (*entry)(uint8_t* entries, uint32_t i, Rgb color);
    uint32_t entryBytes;
    uint32_t colormapOffset;  // the written header's size
    FileDepth SaveDepth::*depth;
};

// Colour entries of the job's depth (none above 8 bits in X11), built and
// written as one block after the header.
int32_t writeColormap(const SaveJob& job, int32_t file, const Variant& v);

// Creates the output file, writes header, colormap and rows, and closes the
// file on every way out. A depth the table does not hold is refused before
// the file is opened, so a refused request never truncates a file.
int32_t createAndWrite(const SaveJob& job, const Variant& v);

}  // namespace writer
