#include "xwd/header.h"

#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "xwd/hostrow.h"
#include "xwd/layout.h"
#include "xwd/verdict.h"

namespace {

int32_t (*swapOf(const X11Header*))(void*) { return swapX11Header; }
int32_t (*swapOf(const X10Header*))(void*) { return swapX10Header; }
Verdict judge(const X11Header& h, FieldOrder order) { return judgeX11(h, order, LENGTH_UNKNOWN); }
Verdict judge(const X10Header& h, FieldOrder order) { return judgeX10(h, order, LENGTH_UNKNOWN); }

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

// The one reading of a fixed header, for loading and for describing: from
// the start of the file into `block`, into host order, judged. A short read
// fails; what the header's fields say is left to the verdict.
template <typename Header>
int32_t readFixed(int32_t file, FieldOrder order, void* block, Verdict* verdict) {
    int32_t rc = readAt0(file, block, sizeof(Header), order);
    if (rc != RESULT_OK) return rc;
    Header h;
    rc = fieldsToHost(swapOf(&h), block, order);
    if (rc != RESULT_OK) return rc;
    memcpy(&h, block, sizeof h);
    *verdict = judge(h, order);
    return RESULT_OK;
}

// A header the verdict faults before the plan is refused with it.
int32_t headerResult(const Verdict& v) {
    return v.stage == Stage::Header ? loadResultOf(v) : RESULT_OK;
}

// fltInfo describes a big-endian header as it stands; a little-endian one
// must first pass the header's tests, by which such headers are told from
// other formats.
template <typename Header>
int32_t readDescribed(int32_t file, FieldOrder order, Header* h) {
    Verdict v;
    int32_t rc = readFixed<Header>(file, order, h, &v);
    if (rc != RESULT_OK) return rc;
    return order == FieldOrder::LsbFirst ? headerResult(v) : RESULT_OK;
}

}  // namespace

int32_t readHeader(void* block, uint32_t size, int32_t file, FieldOrder order, Verdict* verdict) {
    int32_t rc;
    if (size == X10_HEADER_BYTES) {
        rc = readFixed<X10Header>(file, order, block, verdict);
    } else if (size == X11_HEADER_BYTES) {
        rc = readFixed<X11Header>(file, order, block, verdict);
    } else {
        // Read as asked, then refused: no variant has such a header.
        rc = readAt0(file, block, size, order);
        return rc != RESULT_OK ? rc : RESULT_BAD_FORMAT;
    }
    return rc != RESULT_OK ? rc : headerResult(*verdict);
}

int32_t describeX11(int32_t file, FieldOrder order, ImageDescription* out) {
    X11Header h;
    int32_t rc = readDescribed(file, order, &h);
    if (rc != RESULT_OK) return rc;
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
    out->bitsPerPixel = hostBitsPerPixel(h.pixmap_depth);
    out->dataSize = h.pixmap_height * h.bytes_per_line;
    return RESULT_OK;
}

int32_t describeX10(int32_t file, FieldOrder order, ImageDescription* out) {
    X10Header h;
    int32_t rc = readDescribed(file, order, &h);
    if (rc != RESULT_OK) return rc;
    // Modulo 2^32 at every step, as the format's own tools computed it.
    uint32_t rowBytes = ((h.pixmap_width * h.display_planes + 31u) >> 5) * 4u;
    out->width = h.pixmap_width;
    out->height = h.pixmap_height;
    out->bitsPerPixel = h.display_planes;
    out->dataSize = rowBytes * h.pixmap_height;
    return RESULT_OK;
}
