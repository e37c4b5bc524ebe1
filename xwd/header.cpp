#include "xwd/header.h"

#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "xwd/layout.h"

namespace {

int32_t readAt0(int32_t file, void* block, uint32_t size) {
    coreSeek(file, 0, 0);
    if (coreRead(file, block, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        return RESULT_READ_FAILED;
    return RESULT_OK;
}

int32_t checkX10(const X10Header& h) {
    if (h.header_size < X10_HEADER_BYTES) return RESULT_BAD_FORMAT;
    if (h.file_version != X10_FILE_VERSION) return RESULT_BAD_FORMAT;
    if (static_cast<int32_t>(h.display_planes) > X10_MAX_PLANES) return RESULT_BAD_FORMAT;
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
    uint32_t maxColors = h.pixmap_depth <= 8 ? X11_MAX_NCOLORS_INDEXED : X11_MAX_NCOLORS_DEEP;
    if (h.ncolors > maxColors) return RESULT_BAD_FORMAT;
    if (h.bitmap_pad != 8 && h.bitmap_pad != 16 && h.bitmap_pad != 32) return RESULT_BAD_FORMAT;
    if (h.pixmap_format != XY_BITMAP && h.pixmap_format != XY_PIXMAP &&
        h.pixmap_format != Z_PIXMAP)
        return RESULT_BAD_FORMAT;
    return RESULT_OK;
}

}  // namespace

int32_t readHeader(void* block, uint32_t size, int32_t file, FieldOrder order) {
    int32_t rc = readAt0(file, block, size);
    if (rc != RESULT_OK) return rc;
    if (size == X10_HEADER_BYTES) {
        rc = fieldsToHost(swapX10Header, block, order);
        if (rc != RESULT_OK) return rc;
        X10Header h;
        memcpy(&h, block, sizeof h);
        return checkX10(h);
    }
    if (size == X11_HEADER_BYTES) {
        rc = fieldsToHost(swapX11Header, block, order);
        if (rc != RESULT_OK) return rc;
        X11Header h;
        memcpy(&h, block, sizeof h);
        return checkX11(h);
    }
    return RESULT_BAD_FORMAT;
}

int32_t describeX11(int32_t file, FieldOrder order, ImageDescription* out) {
    X11Header h;
    int32_t rc = readAt0(file, &h, sizeof h);
    if (rc != RESULT_OK) return rc;
    rc = fieldsToHost(swapX11Header, &h, order);
    if (rc != RESULT_OK) return rc;
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
    out->bitsPerPixel = h.pixmap_depth <= 8 ? h.pixmap_depth : 32;
    out->dataSize = h.pixmap_height * h.bytes_per_line;
    return RESULT_OK;
}

int32_t describeX10(int32_t file, FieldOrder order, ImageDescription* out) {
    X10Header h;
    int32_t rc = readAt0(file, &h, sizeof h);
    if (rc != RESULT_OK) return rc;
    rc = fieldsToHost(swapX10Header, &h, order);
    if (rc != RESULT_OK) return rc;
    // Modulo 2^32 at every step, as the format's own tools computed it.
    uint32_t rowBytes = ((h.pixmap_width * h.display_planes + 31u) >> 5) * 4u;
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
    out->bitsPerPixel = h.display_planes;
    out->dataSize = rowBytes * h.pixmap_height;
    return RESULT_OK;
}
