#include <stdint.h>

#include "filter/core.h"
#include "filter/records.h"
#include "filter/xwdfilter.h"
#include "writer/common.h"
#include "writer/writer.h"
#include "xwd/layout.h"

namespace {

struct Depth {
    uint32_t displayType;
    uint32_t planes;
    int16_t colors;  // window_ncolors
};

// Every request above 8 bits was prepared as 8-bit indexed rows.
bool pickDepth(int32_t bpp, Depth* d) {
    switch (bpp) {
    case 1: *d = Depth{GRAY_SCALE, 1, 2}; return true;
    case 4: *d = Depth{PSEUDO_COLOR, 4, 16}; return true;
    case 8:
    case 16:
    case 24:
    case 32: *d = Depth{PSEUDO_COLOR, 8, 256}; return true;
    default: return false;
    }
}

uint32_t colormapCount(int32_t bpp) { return bpp <= 8 ? writer::indexedColors(bpp) : 256; }

// The low 16 bits of a 32-bit value, as the signed 16-bit window fields hold them.
//   bits 31..16 dropped | 15..0 kept
constexpr int16_t low16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// An 8-bit value as a 16-bit X10 intensity: the value in the high byte.
//   v = abcdefgh  ->  abcdefgh 00000000
constexpr uint16_t highByte16(uint8_t v) { return static_cast<uint16_t>(v << 8); }

}  // namespace

int32_t writeX10Header(const void* request, const void* convInfo, int32_t file) {
    Depth d;
    if (!pickDepth(recI32(request, SAVE_BPP), &d)) return RESULT_BAD_BPP;
    uint32_t width = recU32(convInfo, CONV_WIDTH);
    uint32_t height = recU32(convInfo, CONV_HEIGHT);

    X10Header h;
    h.header_size = X10_WRITTEN_HEADER_BYTES;
    h.file_version = X10_FILE_VERSION;
    h.display_type = d.displayType;
    h.display_planes = d.planes;
    h.pixmap_format = X10_Z_FORMAT;
    h.pixmap_width = width;
    h.pixmap_height = height;
    h.window_width = low16(width);
    h.window_height = low16(height);
    h.window_x = 0;
    h.window_y = 0;
    h.window_bdrwidth = 0;
    h.window_ncolors = d.colors;

    coreSeek(file, 0, 0);
    int32_t rc = swapX10Header(&h);
    if (rc != RESULT_OK) return rc;
    int32_t size = static_cast<int32_t>(sizeof h);
    return coreWrite(file, &h, size) == size ? RESULT_OK : RESULT_WRITE_FAILED;
}

int32_t writeX10Colormap(const void* request, int32_t file, const void* colorTable) {
    int32_t bpp = recI32(request, SAVE_BPP);
    if (!writer::supportedSaveDepth(bpp)) return RESULT_BAD_BPP;
    uint32_t count = colormapCount(bpp);

    X10Color entries[256];
    for (uint32_t i = 0; i < count; ++i) {
        writer::Rgb c = writer::tableColor(colorTable, i);
        entries[i].pixel = static_cast<uint16_t>(i);
        entries[i].red = highByte16(c.red);
        entries[i].green = highByte16(c.green);
        entries[i].blue = highByte16(c.blue);
    }
    coreSeek(file, static_cast<int32_t>(X10_WRITTEN_HEADER_BYTES), 0);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t rc = swapX10Color(&entries[i]);
        if (rc != RESULT_OK) return rc;
    }
    int32_t size = static_cast<int32_t>(count * X10_COLOR_BYTES);
    return coreWrite(file, entries, size) == size ? RESULT_OK : RESULT_WRITE_FAILED;
}

int32_t saveX10(void* request, int32_t rowBytes, const void* colorTable, const void* convInfo,
                void* rowBuffer) {
    int32_t bpp = recI32(request, SAVE_BPP);
    if (!writer::supportedSaveDepth(bpp)) return RESULT_BAD_BPP;
    uint32_t firstRow = X10_WRITTEN_HEADER_BYTES + colormapCount(bpp) * X10_COLOR_BYTES;
    return writer::createAndWrite(request, rowBytes, colorTable, convInfo, rowBuffer,
                                  writeX10Header, writeX10Colormap, firstRow);
}
