#include "reader/plan.h"

#include <initializer_list>

#include "common/result.h"
#include "reader/channels.h"
#include "xwd/bytes.h"
#include "xwd/hostrow.h"
#include "xwd/sizes.h"

namespace {

bool validZBits(uint32_t bpp) {
    return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// The host row of `width` pixels, padded to 32 bits.
bool hostRowBytes(uint32_t width, uint32_t depth, uint32_t* out) {
    return paddedRowBytes(width, hostBitsPerPixel(depth), 32, out);
}

// 1-bit data (and every XYPixmap plane row): the bytes of a unit are in
// byte_order and the pixels of a byte in bitmap_bit_order. Brought to bytes
// in row order with the first pixel in the high bit; false for a unit that
// would need an exchange it cannot have.
bool oneBitFix(const X11Header& h, BitFix* fix) {
    bool msbBytes = h.byte_order == MSB_FIRST;
    bool msbBits = h.bitmap_bit_order != LSB_FIRST;
    fix->unitBytes = 0;
    fix->reorder = 0;
    fix->reverseBits = !msbBits;
    if (msbBytes != msbBits && h.bitmap_unit != 8) {
        if (h.bitmap_unit != 16 && h.bitmap_unit != 32) return false;
        fix->unitBytes = h.bitmap_unit / 8;
    }
    return true;
}

// Stored rows with MSBFirst bytes are refused for units other than 8, 16
// and 32, and for 16-bit units in 32-bit padding, whatever their pixels.
bool unitAndPadAccepted(const X11Header& h) {
    if (h.byte_order != MSB_FIRST || h.bitmap_unit == 8) return true;
    if (h.bitmap_unit != 16 && h.bitmap_unit != 32) return false;
    int32_t d = static_cast<int32_t>(h.bitmap_unit / 8) - static_cast<int32_t>(h.bitmap_pad / 8);
    return d >= 0 && d <= 3;
}

RowPath packedPath(uint32_t srcBits, uint32_t depth) {
    if (deepDepth(depth)) return RowPath::DeepBits;
    return srcBits == depth ? RowPath::Copy : RowPath::RepackBits;
}

// The buffers of the load are `rowBytes` (each a stored row, plane row,
// merged or host row) and fit in 32 bits; the plan checked the end of the
// data, so the probe's offset fits too.
FirstRowProbe firstRowProbe(const PlaneLayout& planes, uint32_t storedRowBytes,
                            std::initializer_list<uint32_t> rowBytes) {
    bool large = false;
    for (uint32_t b : rowBytes) large = large || b > LARGE_BUFFER_BYTES;
    if (!large) return FirstRowProbe{false, 0};
    if (planes.count == 0)
        return FirstRowProbe{true, planes.dataOffset + storedRowBytes - 1};
    uint64_t lastPlane = uint64_t{planes.count - 1} * planes.height * planes.planeBytes;
    return FirstRowProbe{
        true, static_cast<uint32_t>(planes.dataOffset + lastPlane + planes.planeBytes - 1)};
}

}  // namespace

int32_t planX11(const X11Header& h, X11Plan* plan) {
    const uint32_t depth = h.pixmap_depth;
    const uint32_t width = h.pixmap_width;
    if (depth == 0 || depth > 32) return RESULT_BAD_FORMAT;
    plan->deep = deepDepth(depth);
    if (plan->deep && !channelMasks(h, plan->masks)) return RESULT_BAD_FORMAT;
    uint32_t p;
    if (!x11DataOffset(h, &p)) return RESULT_BAD_FORMAT;
    plan->dataOffset = p;
    plan->height = h.pixmap_height;
    plan->planes = PlaneLayout{0, h.pixmap_height, p, 0, 0};
    plan->unitRefused = false;

    RowPlan& row = plan->row;
    row.width = width;
    row.depth = depth;
    row.msbBytes = h.byte_order == MSB_FIRST;
    row.fix = BitFix{0, false, 0};
    row.channels = nullptr;
    row.fixRow = nullptr;
    row.convert = nullptr;
    if (!hostRowBytes(width, depth, &row.outBytes)) return RESULT_BAD_FORMAT;

    if (h.pixmap_format == XY_PIXMAP) {
        // Each plane row is bytes_per_line long, as X lays out an XY image:
        // dumps padded to 8 bits have shorter rows than 32-bit padding gives.
        PlaneLayout& planes = plan->planes;
        planes.count = depth;
        row.srcBits = depth;
        row.path = packedPath(depth, depth);
        uint32_t end;
        if (!fitI32(h.bytes_per_line, &planes.planeBytes) ||
            uint64_t{width} > uint64_t{h.bytes_per_line} * 8 ||
            !paddedRowBytes(width, depth, 32, &row.srcBytes) ||
            !dataEnd(p, planes.planeBytes, h.pixmap_height, depth, &end))
            return RESULT_BAD_FORMAT;
        planes.mergedBytes = row.srcBytes;
        plan->unitRefused = !oneBitFix(h, &row.fix);
        plan->probe = firstRowProbe(planes, 0, {planes.planeBytes, planes.mergedBytes,
                                                plan->deep ? row.outBytes : 0});
        return RESULT_OK;
    }

    uint32_t bits;
    if (h.pixmap_format == Z_PIXMAP) {
        bits = h.bits_per_pixel;
        if (!validZBits(bits) || bits < depth) return RESULT_BAD_FORMAT;
    } else {
        bits = 1;  // XYBitmap
    }
    row.srcBits = bits;
    uint32_t end;
    if (!fitI32(h.bytes_per_line, &row.srcBytes) ||
        uint64_t{width} * bits > uint64_t{h.bytes_per_line} * 8 ||
        !dataEnd(p, h.bytes_per_line, h.pixmap_height, 1, &end))
        return RESULT_BAD_FORMAT;

    plan->unitRefused = !unitAndPadAccepted(h);
    plan->probe = firstRowProbe(plan->planes, row.srcBytes, {row.srcBytes, row.outBytes});
    if (bits == 1) {
        if (!oneBitFix(h, &row.fix)) plan->unitRefused = true;
        row.path = packedPath(1, depth);
    } else if (bits <= 8) {
        // 2- and 4-bit pixels: x86 servers put the first pixel of a byte in
        // its low bits.
        if (bits < 8 && h.byte_order != MSB_FIRST && h.bitmap_bit_order == LSB_FIRST)
            row.fix.reorder = bits;
        row.path = packedPath(bits, depth);
    } else {
        row.path = plan->deep ? RowPath::DeepWide : RowPath::RepackWide;
    }
    return RESULT_OK;
}

int32_t planX10(const X10Header& h, X10Plan* plan) {
    if (h.window_ncolors < 0) return RESULT_NO_MEMORY;
    int32_t depth = static_cast<int32_t>(h.display_planes);
    if (depth <= 0) return RESULT_BAD_FORMAT;
    const uint32_t n = static_cast<uint32_t>(depth);
    uint32_t p, planeBytes, end;
    if (!x10DataOffset(h, &p) || !paddedRowBytes(h.pixmap_width, n, 32, &plan->rowBytes) ||
        !planeRowBytes(h.pixmap_width, &planeBytes))
        return RESULT_BAD_FORMAT;
    plan->dataOffset = p;
    plan->height = h.pixmap_height;
    plan->planes = PlaneLayout{0, h.pixmap_height, p, 0, 0};
    if (h.pixmap_format == X10_Z_FORMAT) {
        if (!dataEnd(p, plan->rowBytes, h.pixmap_height, 1, &end)) return RESULT_BAD_FORMAT;
        plan->probe = firstRowProbe(plan->planes, plan->rowBytes, {plan->rowBytes});
        return RESULT_OK;
    }
    if (!dataEnd(p, planeBytes, h.pixmap_height, n, &end)) return RESULT_BAD_FORMAT;
    // The merged row of n planes is the stored row of the Z layout.
    plan->planes = PlaneLayout{n, h.pixmap_height, p, planeBytes, plan->rowBytes};
    plan->probe = firstRowProbe(plan->planes, 0, {planeBytes, plan->rowBytes});
    return RESULT_OK;
}
