#include "xwd/verdict.h"

#include <string.h>

#include <initializer_list>

#include "common/result.h"
#include "xwd/bytes.h"
#include "xwd/hostrow.h"
#include "xwd/masks.h"
#include "xwd/sizes.h"
#include "xwd/units.h"

namespace {

constexpr const char* FIELD_WINDOW_NCOLORS = "window_ncolors";
constexpr const char* FIGURE_SIZE = "2147483647 bytes";

Verdict sound(uint64_t pixelBytes) {
    return Verdict{VerdictKind::Sound, Stage::None, nullptr, 0, nullptr, Region::None,
                   0, 0, 0, 0, 0, 0, pixelBytes};
}

Verdict fault(VerdictKind kind, Stage stage, const char* field, int64_t value,
              const char* expected) {
    Verdict v = sound(0);
    v.kind = kind;
    v.stage = stage;
    v.field = field;
    v.value = value;
    v.expected = expected;
    return v;
}

Verdict malformed(Stage stage, const char* field, int64_t value, const char* expected) {
    return fault(VerdictKind::Malformed, stage, field, value, expected);
}
Verdict unsupported(Stage stage, const char* field, int64_t value, const char* expected) {
    return fault(VerdictKind::Unsupported, stage, field, value, expected);
}
Verdict capPassed(Stage stage, const char* cap, int64_t value, const char* figure) {
    return fault(VerdictKind::CapPassed, stage, cap, value, figure);
}

Verdict truncated(Stage stage, Region region, uint64_t present, uint64_t needed) {
    Verdict v = sound(0);
    v.kind = VerdictKind::Truncated;
    v.stage = stage;
    v.region = region;
    v.present = present;
    v.needed = needed;
    return v;
}

// The bytes a header promises before its pixels, and what the layout of the
// pixels needs; the plan's calculators have accepted all of them.
struct Extent {
    uint32_t fixedBytes;   // 100 or 40
    uint32_t headerSize;   // window name included
    uint32_t dataOffset;   // colormap included
    uint32_t rowBytes;     // a stored row, or a plane row
    uint32_t height;
    uint32_t planes;       // 0 for stored rows
    uint64_t pixelBytes() const { return uint64_t{rowBytes} * height * (planes ? planes : 1); }
};

// A file of `length` bytes, short of the pixels' end, as the load meets it
// at `stage`: where it ends, and the row and plane reached.
Verdict endsBefore(Stage stage, const Extent& e, uint64_t length) {
    if (length < e.fixedBytes) return truncated(stage, Region::Header, length, e.fixedBytes);
    if (length < e.headerSize)
        return truncated(stage, Region::WindowName, length - e.fixedBytes,
                         e.headerSize - e.fixedBytes);
    if (length < e.dataOffset)
        return truncated(stage, Region::Colormap, length - e.headerSize,
                         e.dataOffset - e.headerSize);
    Verdict v = truncated(stage, Region::PixelRows, length - e.dataOffset, e.pixelBytes());
    v.pixelBytesNeeded = e.pixelBytes();
    v.rows = e.height;
    const uint64_t have = length - e.dataOffset, rb = e.rowBytes;
    if (e.planes == 0) {
        v.row = static_cast<uint32_t>(have / rb);
        return v;
    }
    // Rows are read plane by plane: row r of plane j at (j * height + r) * rowBytes.
    v.planes = e.planes;
    const uint64_t lastPlane = uint64_t{e.planes - 1} * e.height * rb;
    v.row = have < lastPlane + rb ? 0 : static_cast<uint32_t>((have - lastPlane) / rb);
    const uint64_t rowEnd = (uint64_t{v.row} + 1) * rb;
    v.plane = have < rowEnd ? 0 : static_cast<uint32_t>((have - rowEnd) / (e.height * rb) + 1);
    return v;
}

// The colormap step reads `count` entries from header_size on.
Verdict colormapRead(const Extent& e, bool reads, uint64_t length) {
    if (reads && length != LENGTH_UNKNOWN && length < e.dataOffset)
        return endsBefore(Stage::Colormap, e, length);
    return sound(0);
}

Verdict pixelsRead(const Extent& e, uint64_t length) {
    if (length != LENGTH_UNKNOWN && length < e.dataOffset + e.pixelBytes())
        return endsBefore(Stage::Pixels, e, length);
    return sound(e.pixelBytes());
}

// A size above the core's limit: the size itself, or the end of the data.
Verdict dataEndPassed(uint32_t dataOffset, uint32_t rowBytes, uint32_t height, uint32_t planes) {
    uint64_t plane = uint64_t{height} * rowBytes;
    if (plane > MAX_FILE_BYTES)
        return capPassed(Stage::Plan, "a plane of pixel data", static_cast<int64_t>(plane),
                         FIGURE_SIZE);
    return capPassed(Stage::Plan, "the end of the pixel data",
                     static_cast<int64_t>(dataOffset + plane * planes), FIGURE_SIZE);
}

// readHeader's tests, in its order.
Verdict headerX11(const X11Header& h, FieldOrder order) {
    const Stage s = Stage::Header;
    if (h.header_size < X11_HEADER_BYTES)
        return malformed(s, "header_size", h.header_size, "100 or more");
    if (h.file_version != X11_FILE_VERSION) return malformed(s, "file_version", h.file_version, "7");
    if (h.bytes_per_line == 0) return malformed(s, "bytes_per_line", 0, "1 or more");
    if (h.pixmap_width == 0) return malformed(s, "pixmap_width", 0, "1 or more");
    if (h.pixmap_height == 0) return malformed(s, "pixmap_height", 0, "1 or more");
    if (deepDepth(h.pixmap_depth)) {
        if (h.ncolors > X11_MAX_NCOLORS_DEEP)
            return capPassed(s, "ncolors", h.ncolors, "4096 above pixmap_depth 8");
    } else if (h.ncolors > X11_MAX_NCOLORS_INDEXED) {
        return capPassed(s, "ncolors", h.ncolors, "256 at pixmap_depth 8 or less");
    }
    if (h.bitmap_pad != 8 && h.bitmap_pad != 16 && h.bitmap_pad != 32)
        return malformed(s, "bitmap_pad", h.bitmap_pad, "8, 16 or 32");
    if (h.pixmap_format > Z_PIXMAP) return malformed(s, "pixmap_format", h.pixmap_format, "0, 1 or 2");
    if (order == FieldOrder::MsbFirst) return sound(0);
    // Values every writer produces: other formats whose first bytes happen to
    // read as a little-endian signature fail these.
    if (h.header_size > X11_HEADER_BYTES + MAX_WINDOW_NAME)
        return capPassed(s, "window name", int64_t{h.header_size} - X11_HEADER_BYTES,
                         "65536 bytes in a little-endian header");
    if (h.pixmap_depth < 1 || h.pixmap_depth > 32)
        return malformed(s, "pixmap_depth", h.pixmap_depth, "1 to 32");
    if (h.byte_order > MSB_FIRST) return malformed(s, "byte_order", h.byte_order, "0 or 1");
    if (h.bitmap_bit_order > MSB_FIRST)
        return malformed(s, "bitmap_bit_order", h.bitmap_bit_order, "0 or 1");
    if (h.bitmap_unit != 8 && h.bitmap_unit != 16 && h.bitmap_unit != 24 && h.bitmap_unit != 32)
        return malformed(s, "bitmap_unit", h.bitmap_unit, "8, 16, 24 or 32");
    if (h.bits_per_pixel < 1 || h.bits_per_pixel > 32)
        return malformed(s, "bits_per_pixel", h.bits_per_pixel, "1 to 32");
    if (h.visual_class > DIRECT_COLOR) return malformed(s, "visual_class", h.visual_class, "0 to 5");
    return sound(0);
}

Verdict headerX10(const X10Header& h, FieldOrder order) {
    const Stage s = Stage::Header;
    if (h.header_size < X10_HEADER_BYTES)
        return malformed(s, "header_size", h.header_size, "40 or more");
    if (h.file_version != X10_FILE_VERSION) return malformed(s, "file_version", h.file_version, "6");
    const int32_t planes = static_cast<int32_t>(h.display_planes);
    if (planes > X10_MAX_PLANES) return capPassed(s, "display_planes", planes, "8");
    const int32_t width = static_cast<int32_t>(h.pixmap_width);
    if (width < 1) return malformed(s, "pixmap_width", width, "1 or more");
    const int32_t height = static_cast<int32_t>(h.pixmap_height);
    if (height < 1) return malformed(s, "pixmap_height", height, "1 or more");
    if (h.window_ncolors > X10_MAX_NCOLORS)
        return capPassed(s, FIELD_WINDOW_NCOLORS, h.window_ncolors, "256");
    if (h.pixmap_format != X10_XY_FORMAT && h.pixmap_format != X10_Z_FORMAT)
        return malformed(s, "pixmap_format", h.pixmap_format, "0 or 1");
    if (order == FieldOrder::MsbFirst) return sound(0);
    if (h.header_size > X10_HEADER_BYTES + MAX_WINDOW_NAME)
        return capPassed(s, "window name", int64_t{h.header_size} - X10_HEADER_BYTES,
                         "65536 bytes in a little-endian header");
    if (h.display_planes < 1 || h.display_planes > static_cast<uint32_t>(X10_MAX_PLANES))
        return malformed(s, "display_planes", planes, "1 to 8");
    if (h.window_ncolors < 0)
        return malformed(s, FIELD_WINDOW_NCOLORS, h.window_ncolors, "0 to 256");
    return sound(0);
}

}  // namespace

Verdict judgeX11(const X11Header& h, FieldOrder order, uint64_t fileLength) {
    Verdict v = headerX11(h, order);
    if (v.kind != VerdictKind::Sound) return v;

    // planX11's refusals, in its order.
    const Stage s = Stage::Plan;
    const uint32_t depth = h.pixmap_depth, width = h.pixmap_width, height = h.pixmap_height;
    if (depth == 0 || depth > 32) return malformed(s, "pixmap_depth", depth, "1 to 32");
    uint32_t masks[3];
    if (deepDepth(depth) && !channelMasks(h, masks))
        return unsupported(s, "red_mask, green_mask and blue_mask", 0,
                           "the masks of the usual layout of depths 15, 16, 24 and 32");
    uint32_t p, rowBytes, end;
    if (!x11DataOffset(h, &p))
        return capPassed(s, "the colormap's end",
                         static_cast<int64_t>(uint64_t{h.header_size} +
                                              uint64_t{h.ncolors} * X11_COLOR_BYTES),
                         FIGURE_SIZE);
    if (!paddedRowBytes(width, hostBitsPerPixel(depth), 32, &rowBytes))
        return capPassed(s, "a host row", static_cast<int64_t>(uint64_t{width} * 4), FIGURE_SIZE);
    const uint32_t bpl = h.bytes_per_line;
    Extent e{X11_HEADER_BYTES, h.header_size, p, bpl, height, 0};
    bool unitRefused;
    if (h.pixmap_format == XY_PIXMAP) {
        if (!fitI32(bpl, &rowBytes)) return capPassed(s, "bytes_per_line", bpl, FIGURE_SIZE);
        if (uint64_t{width} > uint64_t{bpl} * 8)
            return malformed(s, "bytes_per_line", bpl, "pixmap_width bits or more");
        if (!paddedRowBytes(width, depth, 32, &rowBytes))
            return capPassed(s, "a merged row", static_cast<int64_t>(uint64_t{width} * depth / 8),
                             FIGURE_SIZE);
        if (!dataEnd(p, bpl, height, depth, &end)) return dataEndPassed(p, bpl, height, depth);
        e.planes = depth;
        unitRefused = !oneBitUnitReorderable(h);
    } else {
        uint32_t bits = 1;  // XYBitmap
        if (h.pixmap_format == Z_PIXMAP) {
            bits = h.bits_per_pixel;
            bool valid = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                         bits == 24 || bits == 32;
            if (!valid) return malformed(s, "bits_per_pixel", bits, "1, 2, 4, 8, 16, 24 or 32");
            if (bits < depth) return malformed(s, "bits_per_pixel", bits, "pixmap_depth or more");
        }
        if (!fitI32(bpl, &rowBytes)) return capPassed(s, "bytes_per_line", bpl, FIGURE_SIZE);
        if (uint64_t{width} * bits > uint64_t{bpl} * 8)
            return malformed(s, "bytes_per_line", bpl, "pixmap_width x bits_per_pixel bits or more");
        if (!dataEnd(p, bpl, height, 1, &end)) return dataEndPassed(p, bpl, height, 1);
        unitRefused = !unitAndPadAccepted(h) || (bits == 1 && !oneBitUnitReorderable(h));
    }

    v = colormapRead(e, h.ncolors != 0, fileLength);
    if (v.kind != VerdictKind::Sound) return v;
    if (unitRefused) {
        if (h.pixmap_format != XY_PIXMAP && !unitAndPadAccepted(h)) {
            if (h.bitmap_unit == 16 || h.bitmap_unit == 32)
                return unsupported(Stage::Pixels, "bitmap_unit and bitmap_pad", h.bitmap_pad,
                                   "bitmap_pad no wider than bitmap_unit");
            return unsupported(Stage::Pixels, "byte_order and bitmap_unit", h.bitmap_unit,
                               "bitmap_unit 8, 16 or 32 with MSBFirst bytes");
        }
        return unsupported(Stage::Pixels, "byte_order, bitmap_bit_order and bitmap_unit",
                           h.bitmap_unit,
                           "bitmap_unit 8, 16 or 32 where bytes and bits are in opposite orders");
    }
    return pixelsRead(e, fileLength);
}

Verdict judgeX10(const X10Header& h, FieldOrder order, uint64_t fileLength) {
    Verdict v = headerX10(h, order);
    if (v.kind != VerdictKind::Sound) return v;

    // planX10's refusals, in its order.
    const Stage s = Stage::Plan;
    if (h.window_ncolors < 0)
        return malformed(s, FIELD_WINDOW_NCOLORS, h.window_ncolors, "0 to 256");
    const int32_t depth = static_cast<int32_t>(h.display_planes);
    if (depth <= 0) return malformed(s, "display_planes", depth, "1 to 8");
    const uint32_t n = static_cast<uint32_t>(depth);
    uint32_t p, rowBytes, planeBytes, end;
    if (!x10DataOffset(h, &p))
        return capPassed(s, "the colormap's end",
                         static_cast<int64_t>(uint64_t{h.header_size} +
                                              uint64_t(h.window_ncolors) * X10_COLOR_BYTES),
                         FIGURE_SIZE);
    if (!paddedRowBytes(h.pixmap_width, n, 32, &rowBytes))
        return capPassed(s, "a row", static_cast<int64_t>(uint64_t{h.pixmap_width} * n / 8),
                         FIGURE_SIZE);
    if (!planeRowBytes(h.pixmap_width, &planeBytes))
        return capPassed(s, "a plane row", h.pixmap_width / 8, FIGURE_SIZE);
    const uint32_t height = h.pixmap_height;
    Extent e{X10_HEADER_BYTES, h.header_size, p, rowBytes, height, 0};
    if (h.pixmap_format == X10_Z_FORMAT) {
        if (!dataEnd(p, rowBytes, height, 1, &end)) return dataEndPassed(p, rowBytes, height, 1);
    } else {
        if (!dataEnd(p, planeBytes, height, n, &end)) return dataEndPassed(p, planeBytes, height, n);
        e.rowBytes = planeBytes;
        e.planes = n;
    }

    v = colormapRead(e, h.window_ncolors != 0, fileLength);
    if (v.kind != VerdictKind::Sound) return v;
    if (h.window_ncolors == 0 && h.display_type > PSEUDO_COLOR)
        return unsupported(Stage::Colormap, "display_type", h.display_type,
                           "0 to 3 (a gray or colour ramp), or a colormap");
    return pixelsRead(e, fileLength);
}

bool signatureOf(const uint8_t first[8], XwdVariant* variant, FieldOrder* order) {
    // header_size is taken whole: a window name of 155 bytes or more makes
    // its lowest byte alone say nothing.
    for (FieldOrder o : {FieldOrder::MsbFirst, FieldOrder::LsbFirst}) {
        uint32_t headerSize, version;
        memcpy(&headerSize, first, 4);
        memcpy(&version, first + 4, 4);
        if (o == FieldOrder::MsbFirst) {
            headerSize = swap32(headerSize);
            version = swap32(version);
        }
        if (version == X11_FILE_VERSION && headerSize >= X11_HEADER_BYTES)
            *variant = XwdVariant::X11;
        else if (version == X10_FILE_VERSION && headerSize >= X10_HEADER_BYTES)
            *variant = XwdVariant::X10;
        else
            continue;
        *order = o;
        return true;
    }
    return false;
}

Verdict judgeFile(const uint8_t* first, uint32_t n, uint64_t fileLength) {
    if (fileLength < n) n = static_cast<uint32_t>(fileLength);
    if (n < 8) return truncated(Stage::Signature, Region::Header, n, 8);
    XwdVariant variant;
    FieldOrder order;
    if (!signatureOf(first, &variant, &order))
        return fault(VerdictKind::NotXwd, Stage::Signature, nullptr, 0, nullptr);
    const uint32_t fixed = variant == XwdVariant::X11 ? X11_HEADER_BYTES : X10_HEADER_BYTES;
    if (n < fixed) {
        // A little-endian signature with a short header behind it is no XWD
        // file: the signature alone is weak evidence (BMP sizes read as one).
        if (order == FieldOrder::LsbFirst)
            return fault(VerdictKind::NotXwd, Stage::Header, nullptr, 0, nullptr);
        return truncated(Stage::Header, Region::Header, n, fixed);
    }
    if (variant == XwdVariant::X11) {
        X11Header h;
        memcpy(&h, first, sizeof h);
        fieldsToHost(swapX11Header, &h, order);
        return judgeX11(h, order, fileLength);
    }
    X10Header h;
    memcpy(&h, first, sizeof h);
    fieldsToHost(swapX10Header, &h, order);
    return judgeX10(h, order, fileLength);
}

int32_t loadResultOf(const Verdict& v) {
    switch (v.kind) {
        case VerdictKind::Sound: return RESULT_OK;
        case VerdictKind::Truncated: return RESULT_READ_FAILED;
        case VerdictKind::Malformed:
            // A negative colour count is no size of any block: the colormap
            // step's code, met while planning.
            if (v.stage == Stage::Plan && v.field != nullptr &&
                strcmp(v.field, FIELD_WINDOW_NCOLORS) == 0)
                return RESULT_NO_MEMORY;
            return RESULT_BAD_FORMAT;
        default: return RESULT_BAD_FORMAT;
    }
}
