/*
 * Supplies what is particular to X10 files and leaves the order of steps to the shared
 * createAndWrite. X10_FILE ties the header writer and entry converter to their sizes and to the
 * x10 column of the depth table, and both saveX10 and writeX10Colormap pass it on. Header and
 * entries are filled in host order, then swapped in place before their bytes leave the local
 * struct.
 */
#include <stdint.h>

#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "writer/common.h"
#include "writer/writer.h"
#include "xwd/layout.h"

namespace {

// The low 16 bits of a 32-bit value, as the signed 16-bit window fields hold them.
//   bits 31..16 dropped | 15..0 kept
constexpr int16_t low16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// An 8-bit value as a 16-bit X10 intensity: the value in the high byte.
//   v = abcdefgh  ->  abcdefgh 00000000
constexpr uint16_t highByte16(uint8_t v) { return static_cast<uint16_t>(v << 8); }

}  // namespace

int32_t writeX10Header(const SaveJob& job, int32_t file) {
    const SaveDepth* found = findSaveDepth(job.bitsPerPixel);
    if (found == nullptr) return RESULT_BAD_BPP;
    const FileDepth& d = found->x10;
    uint32_t width = job.width;
    uint32_t height = job.rows;

    X10Header h;
    h.header_size = X10_WRITTEN_HEADER_BYTES;
    h.file_version = X10_FILE_VERSION;
    h.display_type = d.visual;
    h.display_planes = d.depth;
    h.pixmap_format = X10_Z_FORMAT;
    h.pixmap_width = width;
    h.pixmap_height = height;
    // The window fields hold 16 bits where the pixmap fields hold 32, so a width of 40000 is
    // stored here as -25536.
    h.window_width = low16(width);
    h.window_height = low16(height);
    h.window_x = 0;
    h.window_y = 0;
    h.window_bdrwidth = 0;
    h.window_ncolors = static_cast<int16_t>(d.colors);

    coreSeek(file, 0, 0);
    int32_t rc = swapX10Header(&h);
    if (rc != RESULT_OK) return rc;
    int32_t size = static_cast<int32_t>(sizeof h);
    return coreWrite(file, &h, size) == size ? RESULT_OK : RESULT_WRITE_FAILED;
}

namespace {

// Entry 3 goes to byte 24 of the buffer, and a red of 0x5A is stored as 0x5A00. A failed swap
// still copies the entry, but writeColormap returns on that result before it writes the buffer.
int32_t x10Entry(uint8_t* entries, uint32_t i, writer::Rgb c) {
    X10Color e;
    e.pixel = static_cast<uint16_t>(i);
    e.red = highByte16(c.red);
    e.green = highByte16(c.green);
    e.blue = highByte16(c.blue);
    int32_t rc = swapX10Color(&e);
    memcpy(entries + i * X10_COLOR_BYTES, &e, X10_COLOR_BYTES);
    return rc;
}

constexpr writer::Variant X10_FILE = {writeX10Header, x10Entry, X10_COLOR_BYTES,
                                      X10_WRITTEN_HEADER_BYTES, &SaveDepth::x10};

}  // namespace

int32_t writeX10Colormap(const SaveJob& job, int32_t file) {
    return writer::writeColormap(job, file, X10_FILE);
}

int32_t saveX10(const SaveJob& job) { return writer::createAndWrite(job, X10_FILE); }
