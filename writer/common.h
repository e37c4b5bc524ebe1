// Pieces both writers share: the depths they take and the host's colours.
#pragma once

#include <stdint.h>

#include "filter/records.h"

namespace writer {

// The depths a save can be asked for; anything else is refused before the
// output file is opened, so a refused request never truncates a file.
constexpr bool supportedSaveDepth(int32_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Colormap entries of an indexed depth (1, 4 or 8): 2^bpp.
constexpr uint32_t indexedColors(int32_t bpp) { return 1u << bpp; }

struct Rgb {
    uint8_t red, green, blue;
};

// RGBQUAD i of a ColorTable, read as one little-endian word:
//   bits 31..24 unused | 23..16 red | 15..8 green | 7..0 blue
inline Rgb tableColor(const void* colorTable, uint32_t i) {
    uint32_t q = recU32(colorTable, COLOR_TABLE_ENTRIES + 4 * i);
    return Rgb{static_cast<uint8_t>(q >> 16), static_cast<uint8_t>(q >> 8),
               static_cast<uint8_t>(q)};
}

// The steps of one variant's file, in the order they are written.
typedef int32_t (*HeaderStep)(const void* saveRequest, const void* convInfo, int32_t file);
typedef int32_t (*ColormapStep)(const void* saveRequest, int32_t file, const void* colorTable);

// Creates the output file, writes header, colormap and rows (from
// `firstRow`), and closes the file on every way out. The depth has been
// checked by the caller, so a refused request never truncates a file.
int32_t createAndWrite(void* saveRequest, int32_t rowBytes, const void* colorTable,
                       const void* convInfo, void* rowBuffer, HeaderStep header,
                       ColormapStep colormap, uint32_t firstRow);

}  // namespace writer
