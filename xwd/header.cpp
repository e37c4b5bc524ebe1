/*
 * Reads the fixed header at the start of an XWD file, brings it to host order and decides whether
 * the file can be taken. Values are looked at only after fieldsToHost, since the checks and size
 * sums assume host order. readHeader validates the variant that the block size selects and leaves
 * the converted header with the caller. The describe functions fill an ImageDescription instead
 * and run the checks only on little-endian files.
 */
#include "xwd/header.h"

#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "xwd/hostrow.h"
#include "xwd/layout.h"

namespace {

// A little-endian signature with a short header behind it is no XWD file:
// the signature alone is weak evidence (BMP sizes read as one).
int32_t readAt0(int32_t file, void* block, uint32_t size, FieldOrder order) {
    coreSeek(file, 0, 0);
    // A short count fails just as a read error does, so a partly filled block is never swapped or
    // checked.
    if (coreRead(file, block, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        return order == FieldOrder::LsbFirst ? RESULT_BAD_FORMAT : RESULT_READ_FAILED;
    return RESULT_OK;
}

constexpr uint32_t MAX_WINDOW_NAME = 65536;

int32_t checkX10(const X10Header& h) {
    if (h.header_size < X10_HEADER_BYTES) return RESULT_BAD_FORMAT;
    if (h.file_version != X10_FILE_VERSION) return RESULT_BAD_FORMAT;
    if (static_cast<int32_t>(h.display_planes) > X10_MAX_PLANES) return RESULT_BAD_FORMAT;
    // Compared as signed, so a width of 0x80000000 or more turns negative and is refused along
    // with zero.
    if (static_cast<int32_t>(h.pixmap_width) < 1) return RESULT_BAD_FORMAT;
    if (static_cast<int32_t>(h.pixmap_height) < 1) return RESULT_BAD_FORMAT;
    if (h.window_ncolors > X10_MAX_NCOLORS) return RESULT_BAD_FORMAT;
    if (h.pixmap_format != X10_XY_FORMAT && h.pixmap_format != X10_Z_FORMAT)
        return RESULT_BAD_FORMAT;
    return RESULT_OK;
}

int32_t checkX11(const X11Header& h) {
    if (h.header_size < X11_HEADER_BYTES) return RESULT_BAD_FORMAT;
    if (h.file_version != X11_FILE_VERSION) return RESULT_BAD_FORMAT;
    if (h.bytes_per_line == 0) return RESULT_BAD_FORMAT;
    if (h.pixmap_width == 0) return RESULT_BAD_FORMAT;
    if (h.pixmap_height == 0) return RESULT_BAD_FORMAT;
    // Deep visuals carry one colormap entry per channel value (1024 on a
    // 30-bit server), so their bound is wider.
    uint32_t maxColors = deepDepth(h.pixmap_depth) ? X11_MAX_NCOLORS_DEEP : X11_MAX_NCOLORS_INDEXED;
    // At pixmap_depth 8 a count of 257 is refused, while depth 24 admits up to 4096.
    if (h.ncolors > maxColors) return RESULT_BAD_FORMAT;
    if (h.bitmap_pad != 8 && h.bitmap_pad != 16 && h.bitmap_pad != 32) return RESULT_BAD_FORMAT;
    if (h.pixmap_format != XY_BITMAP && h.pixmap_format != XY_PIXMAP &&
        h.pixmap_format != Z_PIXMAP)
        return RESULT_BAD_FORMAT;
    return RESULT_OK;
}

// Values a writer produces (bitmap_pad checkX11 holds to already); other
// formats whose first bytes happen to read as a little-endian signature fail
// these.
bool writerValuesX11(const X11Header& h) {
    // header_size may reach 100 + 65536 = 65636. Fields read in the wrong order tend to land far
    // outside these ranges: a depth of 8 becomes 0x08000000.
    return h.header_size <= X11_HEADER_BYTES + MAX_WINDOW_NAME && h.pixmap_format <= Z_PIXMAP &&
           h.pixmap_depth >= 1 && h.pixmap_depth <= 32 && h.byte_order <= MSB_FIRST &&
           h.bitmap_bit_order <= MSB_FIRST &&
           (h.bitmap_unit == 8 || h.bitmap_unit == 16 || h.bitmap_unit == 24 ||
            h.bitmap_unit == 32) &&
           h.bits_per_pixel >= 1 && h.bits_per_pixel <= 32 && h.visual_class <= DIRECT_COLOR;
}

bool writerValuesX10(const X10Header& h) {
    return h.header_size <= X10_HEADER_BYTES + MAX_WINDOW_NAME && h.display_planes >= 1 &&
           h.display_planes <= static_cast<uint32_t>(X10_MAX_PLANES) && h.window_ncolors >= 0 &&
           h.window_ncolors <= X10_MAX_NCOLORS;
}

// Big-endian headers are validated by the loader only; little-endian ones
// must pass the whole check before either entry point takes them.
int32_t checkX11(const X11Header& h, FieldOrder order) {
    // The common check comes first for both orders. A visual_class of 9 then passes in a
    // big-endian header but is refused in a little-endian one, where DIRECT_COLOR (5) is the
    // ceiling.
    int32_t rc = checkX11(h);
    if (rc != RESULT_OK || order == FieldOrder::MsbFirst) return rc;
    return writerValuesX11(h) ? RESULT_OK : RESULT_BAD_FORMAT;
}

int32_t checkX10(const X10Header& h, FieldOrder order) {
    int32_t rc = checkX10(h);
    if (rc != RESULT_OK || order == FieldOrder::MsbFirst) return rc;
    return writerValuesX10(h) ? RESULT_OK : RESULT_BAD_FORMAT;
}

}  // namespace

// block must have room for size bytes; a size that is neither 100 nor 40 is read and then refused.
// When a check fails the block has already been converted, so swapping it again would undo the
// conversion.
int32_t readHeader(void* block, uint32_t size, int32_t file, FieldOrder order) {
    int32_t rc = readAt0(file, block, size, order);
    if (rc != RESULT_OK) return rc;
    if (size == X10_HEADER_BYTES) {
        rc = fieldsToHost(swapX10Header, block, order);
        if (rc != RESULT_OK) return rc;
        X10Header h;
        // The checks work on a typed copy, so block needs no particular alignment.
        memcpy(&h, block, sizeof h);
        return checkX10(h, order);
    }
    if (size == X11_HEADER_BYTES) {
        rc = fieldsToHost(swapX11Header, block, order);
        if (rc != RESULT_OK) return rc;
        X11Header h;
        memcpy(&h, block, sizeof h);
        return checkX11(h, order);
    }
    return RESULT_BAD_FORMAT;
}

int32_t describeX11(int32_t file, FieldOrder order, ImageDescription* out) {
    X11Header h;
    int32_t rc = readAt0(file, &h, sizeof h, order);
    if (rc != RESULT_OK) return rc;
    rc = fieldsToHost(swapX11Header, &h, order);
    if (rc != RESULT_OK) return rc;
    // Comes after the conversion and before the first write to out, so a refused file leaves the
    // description untouched.
    if (order == FieldOrder::LsbFirst && (rc = checkX11(h, order)) != RESULT_OK) return rc;
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
    // Derived from the depth, not from the file's own bits_per_pixel: depth 24 reports 32, depth 4
    // reports 4.
    out->bitsPerPixel = hostBitsPerPixel(h.pixmap_depth);
    out->dataSize = h.pixmap_height * h.bytes_per_line;
    return RESULT_OK;
}

int32_t describeX10(int32_t file, FieldOrder order, ImageDescription* out) {
    X10Header h;
    int32_t rc = readAt0(file, &h, sizeof h, order);
    if (rc != RESULT_OK) return rc;
    rc = fieldsToHost(swapX10Header, &h, order);
    if (rc != RESULT_OK) return rc;
    if (order == FieldOrder::LsbFirst && (rc = checkX10(h, order)) != RESULT_OK) return rc;
    // Modulo 2^32 at every step, as the format's own tools computed it.
    uint32_t rowBytes = ((h.pixmap_width * h.display_planes + 31u) >> 5) * 4u;
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
    out->bitsPerPixel = h.display_planes;
    // For 10 pixels on 8 planes, rowBytes is (80 + 31) >> 5 = 3 units of 4 bytes, or 12; 20 rows
    // then give 240.
    out->dataSize = rowBytes * h.pixmap_height;
    return RESULT_OK;
}
