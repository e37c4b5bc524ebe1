#include <stdint.h>
#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "writer/common.h"
#include "writer/writer.h"
#include "xwd/bytes.h"
#include "xwd/layout.h"

namespace {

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

int32_t writeX11Header(const SaveJob& job, int32_t file) {
    const SaveDepth* found = findSaveDepth(job.bitsPerPixel);
    if (found == nullptr) return RESULT_BAD_BPP;
    const FileDepth& d = found->x11;
    uint32_t width = job.width;
    uint32_t height = job.rows;
    bool direct = d.depth == 32;

    uint32_t bytesPerLine = static_cast<uint32_t>(job.rowBytes);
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

namespace {

int32_t x11Entry(uint8_t* entries, uint32_t i, writer::Rgb c) {
    X11Color e;
    e.pixel = i;
    e.red = fullScale16(c.red);
    e.green = fullScale16(c.green);
    e.blue = fullScale16(c.blue);
    e.flags = 7;  // red, green and blue all set
    e.pad = 0;
    int32_t rc = swapX11Color(&e);
    memcpy(entries + i * X11_COLOR_BYTES, &e, X11_COLOR_BYTES);
    return rc;
}

constexpr writer::Variant X11_FILE = {writeX11Header, x11Entry, X11_COLOR_BYTES,
                                      X11_WRITTEN_HEADER_BYTES, &SaveDepth::x11};

}  // namespace

int32_t writeX11Colormap(const SaveJob& job, int32_t file) {
    return writer::writeColormap(job, file, X11_FILE);
}

int32_t saveX11(const SaveJob& job) { return writer::createAndWrite(job, X11_FILE); }
