#include "reader/plan.h"

#include <initializer_list>

#include "common/result.h"
#include "reader/channels.h"
#include "xwd/bytes.h"
#include "xwd/hostrow.h"
#include "xwd/sizes.h"
#include "xwd/units.h"

namespace {

// The host row of `width` pixels, padded to 32 bits.
bool hostRowBytes(uint32_t width, uint32_t depth, uint32_t* out) {
    return paddedRowBytes(width, hostBitsPerPixel(depth), 32, out);
}

// 1-bit data (and every XYPixmap plane row): the bytes of a unit are in
// byte_order and the pixels of a byte in bitmap_bit_order. Brought to bytes
// in row order with the first pixel in the high bit (a unit that cannot be
// exchanged is refused by the verdict before any row).
void oneBitFix(const X11Header& h, BitFix* fix) {
    bool msbBytes = h.byte_order == MSB_FIRST;
    bool msbBits = h.bitmap_bit_order != LSB_FIRST;
    fix->unitBytes = 0;
    fix->reorder = 0;
    fix->reverseBits = !msbBits;
    if (msbBytes != msbBits && h.bitmap_unit != 8 && oneBitUnitReorderable(h))
        fix->unitBytes = h.bitmap_unit / 8;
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

// The verdict has made every test of the plan: a header it faults here is
// refused at once, and for any other the sizes below fit. Each calculator's
// answer is still looked at, so that no size is used unset.
int32_t planX11(const X11Header& h, const Verdict& v, X11Plan* plan) {
    if (v.stage == Stage::Plan) return loadResultOf(v);
    const uint32_t depth = h.pixmap_depth;
    const uint32_t width = h.pixmap_width;
    plan->deep = deepDepth(depth);
    uint32_t p;
    if ((plan->deep && !channelMasks(h, plan->masks)) || !x11DataOffset(h, &p))
        return RESULT_BAD_FORMAT;
    plan->dataOffset = p;
    plan->height = h.pixmap_height;
    plan->planes = PlaneLayout{0, h.pixmap_height, p, 0, 0};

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
            !paddedRowBytes(width, depth, 32, &row.srcBytes) ||
            !dataEnd(p, planes.planeBytes, h.pixmap_height, depth, &end))
            return RESULT_BAD_FORMAT;
        planes.mergedBytes = row.srcBytes;
        oneBitFix(h, &row.fix);
        plan->probe = firstRowProbe(planes, 0, {planes.planeBytes, planes.mergedBytes,
                                                plan->deep ? row.outBytes : 0});
        return RESULT_OK;
    }

    const uint32_t bits = h.pixmap_format == Z_PIXMAP ? h.bits_per_pixel : 1;  // 1: XYBitmap
    row.srcBits = bits;
    uint32_t end;
    if (!fitI32(h.bytes_per_line, &row.srcBytes) ||
        !dataEnd(p, h.bytes_per_line, h.pixmap_height, 1, &end))
        return RESULT_BAD_FORMAT;

    plan->probe = firstRowProbe(plan->planes, row.srcBytes, {row.srcBytes, row.outBytes});
    if (bits == 1) {
        oneBitFix(h, &row.fix);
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

int32_t planX10(const X10Header& h, const Verdict& v, X10Plan* plan) {
    if (v.stage == Stage::Plan) return loadResultOf(v);
    const uint32_t n = h.display_planes;  // 1..8 once the verdict passed the plan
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
