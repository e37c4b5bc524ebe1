#include <stdint.h>
#include <string.h>

#include "filter/core.h"
#include "filter/records.h"
#include "filter/xwdfilter.h"
#include "writer/common.h"
#include "writer/writer.h"
#include "xwd/bytes.h"
#include "xwd/layout.h"

namespace {

struct Depth {
    uint32_t depth;  // pixmap_depth and bits_per_pixel
    uint32_t visual;
    uint32_t colors;  // ncolors and colormap_entries
};

// 16- and 24-bit requests were prepared as 32-bit rows.
bool pickDepth(int32_t bpp, Depth* d) {
    switch (bpp) {
    case 1: *d = Depth{1, GRAY_SCALE, 2}; return true;
    case 4: *d = Depth{4, PSEUDO_COLOR, 16}; return true;
    case 8: *d = Depth{8, PSEUDO_COLOR, 256}; return true;
    case 16:
    case 24:
    case 32: *d = Depth{32, TRUE_COLOR, 0}; return true;
    default: return false;
    }
}

// Indexed rows are padded by how the width falls on a 4-pixel boundary; the
// 32-bit rows are whole words, so they are padded to 32.
uint32_t bitmapPad(uint32_t depth, uint32_t width) {
    if (depth == 32) return 32;
    switch (width % 4) {
    case 0: return 32;
    case 2: return 16;
    default: return 8;
    }
}

// An 8-bit value at full X scale: both bytes hold it, so 0xFF is 0xFFFF.
//   v = abcdefgh  ->  abcdefgh abcdefgh
constexpr uint16_t fullScale16(uint8_t v) { return static_cast<uint16_t>(v * 257u); }

}  // namespace

int32_t writeX11Header(const void* request, const void* convInfo, int32_t file) {
    Depth d;
    if (!pickDepth(recI32(request, SAVE_BPP), &d)) return RESULT_BAD_BPP;
    uint32_t width = recU32(convInfo, CONV_WIDTH);
    uint32_t height = recU32(convInfo, CONV_HEIGHT);
    bool direct = d.depth == 32;

    uint32_t bytesPerLine = recU32(convInfo, CONV_ROW_BYTES);
    if (direct && !fitU32(uint64_t{width} * 4, &bytesPerLine)) return RESULT_BAD_ARGUMENT;

    X11Header h;
    h.header_size = X11_WRITTEN_HEADER_BYTES;
    h.file_version = X11_FILE_VERSION;
    h.pixmap_format = Z_PIXMAP;
    h.pixmap_depth = d.depth;
    h.pixmap_width = width;
    h.pixmap_height = height;
    h.xoffset = 0;
    // Indexed rows hold their first pixel in the high bits of a byte, which
    // readers take from byte_order, not only from bitmap_bit_order.
    h.byte_order = direct ? LSB_FIRST : MSB_FIRST;
    h.bitmap_unit = 8;
    h.bitmap_bit_order = MSB_FIRST;
    h.bitmap_pad = bitmapPad(d.depth, width);
    h.bits_per_pixel = d.depth;
    h.bytes_per_line = bytesPerLine;
    h.visual_class = d.visual;
    h.red_mask = direct ? 0xff0000 : 0;
    h.green_mask = direct ? 0xff00 : 0;
    h.blue_mask = direct ? 0xff : 0;
    h.bits_per_rgb = direct ? 8 : 0;
    h.colormap_entries = d.colors;
    h.ncolors = d.colors;
    h.window_width = width;
    h.window_height = height;
    h.window_x = 0;
    h.window_y = 0;
    h.window_bdrwidth = 0;

    coreSeek(file, 0, 0);
    int32_t rc = swapX11Header(&h);
    if (rc != RESULT_OK) return rc;
    // The fixed header and the empty window name's NUL go out as one block.
    uint8_t block[X11_WRITTEN_HEADER_BYTES];
    memcpy(block, &h, X11_HEADER_BYTES);
    block[X11_HEADER_BYTES] = 0;
    int32_t size = static_cast<int32_t>(sizeof block);
    return coreWrite(file, block, size) == size ? RESULT_OK : RESULT_WRITE_FAILED;
}

int32_t writeX11Colormap(const void* request, int32_t file, const void* colorTable) {
    int32_t bpp = recI32(request, SAVE_BPP);
    if (bpp > 8) return RESULT_OK;
    if (!writer::supportedSaveDepth(bpp)) return RESULT_BAD_BPP;
    uint32_t count = writer::indexedColors(bpp);

    X11Color entries[256];
    for (uint32_t i = 0; i < count; ++i) {
        writer::Rgb c = writer::tableColor(colorTable, i);
        entries[i].pixel = i;
        entries[i].red = fullScale16(c.red);
        entries[i].green = fullScale16(c.green);
        entries[i].blue = fullScale16(c.blue);
        entries[i].flags = 7;  // red, green and blue all set
        entries[i].pad = 0;
    }
    coreSeek(file, static_cast<int32_t>(X11_WRITTEN_HEADER_BYTES), 0);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t rc = swapX11Color(&entries[i]);
        if (rc != RESULT_OK) return rc;
    }
    int32_t size = static_cast<int32_t>(count * X11_COLOR_BYTES);
    return coreWrite(file, entries, size) == size ? RESULT_OK : RESULT_WRITE_FAILED;
}

int32_t saveX11(void* request, int32_t rowBytes, const void* colorTable, const void* convInfo,
                void* rowBuffer) {
    int32_t bpp = recI32(request, SAVE_BPP);
    if (!writer::supportedSaveDepth(bpp)) return RESULT_BAD_BPP;
    uint32_t colors = bpp <= 8 ? writer::indexedColors(bpp) : 0;
    uint32_t firstRow = X11_WRITTEN_HEADER_BYTES + colors * X11_COLOR_BYTES;
    return writer::createAndWrite(request, rowBytes, colorTable, convInfo, rowBuffer,
                                  writeX11Header, writeX11Colormap, firstRow);
}
