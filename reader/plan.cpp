#include "reader/plan.h"

#include <initializer_list>

#include "xwd/hostrow.h"
#include "xwd/units.h"

namespace {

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

// `buffers`: the bytes of each buffer the load takes.
FirstRowProbe firstRowProbe(const Extent& e, std::initializer_list<uint32_t> buffers) {
    bool large = false;
    for (uint32_t b : buffers) large = large || b > LARGE_BUFFER_BYTES;
    if (!large) return FirstRowProbe{false, 0};
    return FirstRowProbe{true, e.lastPlaneAt() + e.rowBytes - 1};
}

}  // namespace

void planX11(const X11Header& h, const Extent& e, X11Plan* plan) {
    const uint32_t depth = h.pixmap_depth;
    const bool deep = deepDepth(depth);
    RowPlan& row = plan->row;
    row.width = h.pixmap_width;
    row.depth = depth;
    row.msbBytes = h.byte_order == MSB_FIRST;
    row.fix = BitFix{0, false, 0};
    row.channels = nullptr;
    row.fixRow = nullptr;
    row.convert = nullptr;
    row.outBytes = e.hostBytes;

    if (e.planes != 0) {
        row.srcBits = depth;
        row.srcBytes = e.mergedBytes;
        row.path = packedPath(depth, depth);
        oneBitFix(h, &row.fix);
        plan->probe = firstRowProbe(e, {e.rowBytes, e.mergedBytes, deep ? e.hostBytes : 0});
        return;
    }

    const uint32_t bits = h.pixmap_format == Z_PIXMAP ? h.bits_per_pixel : 1;  // 1: XYBitmap
    row.srcBits = bits;
    row.srcBytes = e.rowBytes;
    plan->probe = firstRowProbe(e, {e.rowBytes, e.hostBytes});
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
        row.path = deep ? RowPath::DeepWide : RowPath::RepackWide;
    }
}

void planX10(const X10Header&, const Extent& e, X10Plan* plan) {
    // The merged row of the XY layout is the stored row of the Z layout.
    plan->probe = e.planes != 0 ? firstRowProbe(e, {e.rowBytes, e.hostBytes})
                                : firstRowProbe(e, {e.rowBytes});
}
