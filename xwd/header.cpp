#include "xwd/header.h"

#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "xwd/hostrow.h"
#include "xwd/layout.h"
#include "xwd/verdict.h"

namespace {

// A little-endian signature with a short header behind it is no XWD file:
// the signature alone is weak evidence (BMP sizes read as one).
int32_t readAt0(int32_t file, void* block, uint32_t size, FieldOrder order) {
    coreSeek(file, 0, 0);
    if (coreRead(file, block, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        return order == FieldOrder::LsbFirst ? RESULT_BAD_FORMAT : RESULT_READ_FAILED;
    return RESULT_OK;
}

// A header the verdict faults before the plan is refused here.
int32_t headerResult(const Verdict& v) {
    return v.stage == Stage::Header ? loadResultOf(v) : RESULT_OK;
}

}  // namespace

int32_t readHeader(void* block, uint32_t size, int32_t file, FieldOrder order, Verdict* verdict) {
    int32_t rc = readAt0(file, block, size, order);
    if (rc != RESULT_OK) return rc;
    if (size == X10_HEADER_BYTES) {
        rc = fieldsToHost(swapX10Header, block, order);
        if (rc != RESULT_OK) return rc;
        X10Header h;
        memcpy(&h, block, sizeof h);
        *verdict = judgeX10(h, order, LENGTH_UNKNOWN);
        return headerResult(*verdict);
    }
    if (size == X11_HEADER_BYTES) {
        rc = fieldsToHost(swapX11Header, block, order);
        if (rc != RESULT_OK) return rc;
        X11Header h;
        memcpy(&h, block, sizeof h);
        *verdict = judgeX11(h, order, LENGTH_UNKNOWN);
        return headerResult(*verdict);
    }
    return RESULT_BAD_FORMAT;
}

int32_t describeX11(int32_t file, FieldOrder order, ImageDescription* out) {
    X11Header h;
    int32_t rc = readAt0(file, &h, sizeof h, order);
    if (rc != RESULT_OK) return rc;
    rc = fieldsToHost(swapX11Header, &h, order);
    if (rc != RESULT_OK) return rc;
    if (order == FieldOrder::LsbFirst) {
        rc = headerResult(judgeX11(h, order, LENGTH_UNKNOWN));
        if (rc != RESULT_OK) return rc;
    }
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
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
    if (order == FieldOrder::LsbFirst) {
        rc = headerResult(judgeX10(h, order, LENGTH_UNKNOWN));
        if (rc != RESULT_OK) return rc;
    }
    // Modulo 2^32 at every step, as the format's own tools computed it.
    uint32_t rowBytes = ((h.pixmap_width * h.display_planes + 31u) >> 5) * 4u;
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
    out->bitsPerPixel = h.display_planes;
    out->dataSize = rowBytes * h.pixmap_height;
    return RESULT_OK;
}
