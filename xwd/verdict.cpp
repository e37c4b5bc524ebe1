#include "xwd/verdict.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "common/result.h"
#include "xwd/bytes.h"
#include "xwd/hostrow.h"
#include "xwd/masks.h"
#include "xwd/sizes.h"
#include "xwd/units.h"

namespace {

// Text made at compile time, so that a figure a message states is the
// constant the check compares with, not a second copy of it.
template <size_t N>
struct Text {
    char c[N];  // NUL-terminated
};

template <size_t N>
constexpr Text<N> text(const char (&s)[N]) {
    Text<N> t{};
    for (size_t i = 0; i < N; ++i) t.c[i] = s[i];
    return t;
}

constexpr size_t digits(uint64_t v) {
    size_t n = 1;
    for (; v >= 10; v /= 10) ++n;
    return n;
}

template <uint64_t V>
constexpr Text<digits(V) + 1> decimal() {
    Text<digits(V) + 1> t{};
    uint64_t v = V;
    for (size_t i = digits(V); i-- > 0; v /= 10) t.c[i] = static_cast<char>('0' + v % 10);
    return t;
}

template <size_t A, size_t B>
constexpr Text<A + B - 1> operator+(const Text<A>& a, const Text<B>& b) {
    Text<A + B - 1> t{};
    for (size_t i = 0; i + 1 < A; ++i) t.c[i] = a.c[i];
    for (size_t i = 0; i < B; ++i) t.c[A - 1 + i] = b.c[i];
    return t;
}

constexpr const char* FIELD_WINDOW_NCOLORS = "window_ncolors";
constexpr auto FIGURE_SIZE = decimal<MAX_FILE_BYTES>() + text(" bytes");
constexpr auto FIGURE_NCOLORS_DEEP = decimal<X11_MAX_NCOLORS_DEEP>() +
                                     text(" above pixmap_depth ") + decimal<MAX_INDEXED_DEPTH>();
constexpr auto FIGURE_NCOLORS_INDEXED = decimal<X11_MAX_NCOLORS_INDEXED>() +
                                        text(" at pixmap_depth ") + decimal<MAX_INDEXED_DEPTH>() +
                                        text(" or less");
constexpr auto FIGURE_X10_PLANES = decimal<X10_MAX_PLANES>();
constexpr auto FIGURE_X10_NCOLORS = decimal<X10_MAX_NCOLORS>();
constexpr auto FIGURE_WINDOW_NAME =
    decimal<MAX_WINDOW_NAME>() + text(" bytes in a little-endian header");
constexpr auto SIGNATURE_VERSION = text("an X11 dump has ") + decimal<X11_FILE_VERSION>() +
                                   text(", an X10 dump ") + decimal<X10_FILE_VERSION>();
constexpr auto SIGNATURE_X11_HEADER =
    text("an X11 header has at least ") + decimal<X11_HEADER_BYTES>() + text(" bytes");
constexpr auto SIGNATURE_X10_HEADER =
    text("an X10 header has at least ") + decimal<X10_HEADER_BYTES>() + text(" bytes");
// Above it, a file_version is no XWD writer's mistake.
constexpr uint32_t SIGNATURE_MAX_VERSION = 16;
constexpr auto RANGE_X10_PLANES = text("1 to ") + decimal<X10_MAX_PLANES>();
constexpr auto RANGE_X10_NCOLORS = text("0 to ") + decimal<X10_MAX_NCOLORS>();

Verdict sound(uint64_t pixelBytes) {
    Verdict v{};
    v.kind = VerdictKind::Sound;
    v.code = RESULT_OK;
    v.pixelBytesNeeded = pixelBytes;
    return v;
}

struct Named {
    const char* name;
    int64_t value;
};

// The header fields a verdict names, in place of the one field it blames.
Verdict naming(Verdict v, std::initializer_list<Named> fields) {
    v.fieldCount = 0;
    for (const Named& f : fields) {
        if (v.fieldCount == VERDICT_MAX_FIELDS) break;
        v.fields[v.fieldCount] = f.name;
        v.fieldValues[v.fieldCount++] = f.value;
    }
    return v;
}

// `field` a header field's name: the one field it names, unless naming()
// gives others.
Verdict fault(VerdictKind kind, Stage stage, const char* field, int64_t value,
              const char* expected) {
    Verdict v = sound(0);
    v.kind = kind;
    v.stage = stage;
    v.code = RESULT_BAD_FORMAT;
    v.field = field;
    v.value = value;
    v.expected = expected;
    if (field != nullptr) v = naming(v, {{field, value}});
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
// A size the plan works out from `fields` that passes the core's limit.
Verdict sizePassed(const char* what, uint64_t size, std::initializer_list<Named> fields) {
    return naming(capPassed(Stage::Plan, what, static_cast<int64_t>(size), FIGURE_SIZE.c), fields);
}

Verdict truncated(Stage stage, Region region, uint64_t present, uint64_t needed) {
    Verdict v = sound(0);
    v.kind = VerdictKind::Truncated;
    v.stage = stage;
    v.code = RESULT_READ_FAILED;
    v.region = region;
    v.present = present;
    v.needed = needed;
    return v;
}

// A file of `length` bytes, short of the pixels' end, as the load meets it
// at `stage`: where it ends, and the row and plane reached.
Verdict endsBefore(Stage stage, const Extent& e, uint64_t length) {
    Verdict v;
    if (length < e.fixedBytes) {
        v = truncated(stage, Region::Header, length, e.fixedBytes);
    } else if (length < e.headerSize) {
        v = truncated(stage, Region::WindowName, length - e.fixedBytes,
                      e.headerSize - e.fixedBytes);
    } else if (length < e.dataOffset) {
        v = truncated(stage, Region::Colormap, length - e.headerSize, e.dataOffset - e.headerSize);
    } else {
        v = truncated(stage, Region::PixelRows, length - e.dataOffset, e.pixelBytes());
    }
    v.pixelBytesNeeded = e.pixelBytes();
    if (v.region != Region::PixelRows) return v;
    v.rows = e.height;
    const uint64_t have = length - e.dataOffset, rb = e.rowBytes;
    if (e.planes == 0) {
        v.row = static_cast<uint32_t>(have / rb);
        return v;
    }
    // Each row is read plane by plane: row r of plane j at j * planeSpan + r * rowBytes.
    v.planes = e.planes;
    const uint64_t lastPlane = e.lastPlaneAt() - e.dataOffset;
    v.row = have < lastPlane + rb ? 0 : static_cast<uint32_t>((have - lastPlane) / rb);
    const uint64_t rowEnd = (uint64_t{v.row} + 1) * rb;
    v.plane = have < rowEnd ? 0 : static_cast<uint32_t>((have - rowEnd) / e.planeSpan + 1);
    return v;
}

// The colormap step, when it reads entries (a count above 0), reads them
// from header_size on.
Verdict colormapRead(const Extent& e, bool reads, uint64_t length) {
    if (reads && length != LENGTH_UNKNOWN && length < e.dataOffset)
        return endsBefore(Stage::Colormap, e, length);
    return sound(0);
}

// Past the plan every verdict carries the sizes, for the readers.
Verdict pixelsRead(const Extent& e, uint64_t length) {
    Verdict v = length != LENGTH_UNKNOWN && length < e.dataEnd ? endsBefore(Stage::Pixels, e, length)
                                                               : sound(e.pixelBytes());
    v.sizes = e;
    return v;
}

Verdict withSizes(Verdict v, const Extent& e) {
    v.sizes = e;
    return v;
}

// The planes' span and the end of the pixel data, into e; false with the
// verdict on the size that does not fit, naming the fields each comes from:
// the span's, then the colormap's end's and, for XY layouts, the planes'.
bool spanAndEnd(Extent* e, Verdict* refusal, std::initializer_list<Named> spanFrom,
                std::initializer_list<Named> endFrom) {
    const uint64_t span = planeSpan(e->rowBytes, e->height);
    if (!fitI32(span, &e->planeSpan)) {
        *refusal = sizePassed(e->planes == 0 ? "the pixel data" : "a plane of pixel data", span,
                              spanFrom);
        return false;
    }
    const uint64_t end = dataEnd(e->dataOffset, e->planeSpan, e->planes);
    if (!fitI32(end, &e->dataEnd)) {
        *refusal = sizePassed("the end of the pixel data", end, endFrom);
        return false;
    }
    return true;
}

// readHeader's tests, in its order.
Verdict headerX11(const X11Header& h, FieldOrder order) {
    const Stage s = Stage::Header;
    if (h.header_size < X11_HEADER_BYTES)
        return malformed(s, "header_size", h.header_size, "100 or more");
    if (h.file_version != X11_FILE_VERSION)
        return malformed(s, "file_version", h.file_version, "7");
    if (h.bytes_per_line == 0) return malformed(s, "bytes_per_line", 0, "1 or more");
    if (h.pixmap_width == 0) return malformed(s, "pixmap_width", 0, "1 or more");
    if (h.pixmap_height == 0) return malformed(s, "pixmap_height", 0, "1 or more");
    if (deepDepth(h.pixmap_depth)) {
        if (h.ncolors > X11_MAX_NCOLORS_DEEP)
            return capPassed(s, "ncolors", h.ncolors, FIGURE_NCOLORS_DEEP.c);
    } else if (h.ncolors > X11_MAX_NCOLORS_INDEXED) {
        return capPassed(s, "ncolors", h.ncolors, FIGURE_NCOLORS_INDEXED.c);
    }
    if (h.bitmap_pad != 8 && h.bitmap_pad != 16 && h.bitmap_pad != 32)
        return malformed(s, "bitmap_pad", h.bitmap_pad, "8, 16 or 32");
    if (h.pixmap_format > Z_PIXMAP)
        return malformed(s, "pixmap_format", h.pixmap_format, "0, 1 or 2");
    if (order == FieldOrder::MsbFirst) return sound(0);
    // Values every writer produces: other formats whose first bytes happen to
    // read as a little-endian signature fail these.
    if (h.header_size > X11_HEADER_BYTES + MAX_WINDOW_NAME)
        return naming(capPassed(s, "the window name", int64_t{h.header_size} - X11_HEADER_BYTES,
                                FIGURE_WINDOW_NAME.c),
                      {{"header_size", h.header_size}});
    if (h.pixmap_depth < 1 || h.pixmap_depth > 32)
        return malformed(s, "pixmap_depth", h.pixmap_depth, "1 to 32");
    if (h.byte_order > MSB_FIRST) return malformed(s, "byte_order", h.byte_order, "0 or 1");
    if (h.bitmap_bit_order > MSB_FIRST)
        return malformed(s, "bitmap_bit_order", h.bitmap_bit_order, "0 or 1");
    if (h.bitmap_unit != 8 && h.bitmap_unit != 16 && h.bitmap_unit != 24 && h.bitmap_unit != 32)
        return malformed(s, "bitmap_unit", h.bitmap_unit, "8, 16, 24 or 32");
    if (h.bits_per_pixel < 1 || h.bits_per_pixel > 32)
        return malformed(s, "bits_per_pixel", h.bits_per_pixel, "1 to 32");
    if (h.visual_class > DIRECT_COLOR)
        return malformed(s, "visual_class", h.visual_class, "0 to 5");
    return sound(0);
}

Verdict headerX10(const X10Header& h, FieldOrder order) {
    const Stage s = Stage::Header;
    if (h.header_size < X10_HEADER_BYTES)
        return malformed(s, "header_size", h.header_size, "40 or more");
    if (h.file_version != X10_FILE_VERSION)
        return malformed(s, "file_version", h.file_version, "6");
    const int32_t planes = static_cast<int32_t>(h.display_planes);
    if (planes > X10_MAX_PLANES) return capPassed(s, "display_planes", planes, FIGURE_X10_PLANES.c);
    const int32_t width = static_cast<int32_t>(h.pixmap_width);
    if (width < 1) return malformed(s, "pixmap_width", width, "1 or more");
    const int32_t height = static_cast<int32_t>(h.pixmap_height);
    if (height < 1) return malformed(s, "pixmap_height", height, "1 or more");
    if (h.window_ncolors > X10_MAX_NCOLORS)
        return capPassed(s, FIELD_WINDOW_NCOLORS, h.window_ncolors, FIGURE_X10_NCOLORS.c);
    if (h.pixmap_format != X10_XY_FORMAT && h.pixmap_format != X10_Z_FORMAT)
        return malformed(s, "pixmap_format", h.pixmap_format, "0 or 1");
    if (order == FieldOrder::MsbFirst) return sound(0);
    if (h.header_size > X10_HEADER_BYTES + MAX_WINDOW_NAME)
        return naming(capPassed(s, "the window name", int64_t{h.header_size} - X10_HEADER_BYTES,
                                FIGURE_WINDOW_NAME.c),
                      {{"header_size", h.header_size}});
    if (h.display_planes < 1 || h.display_planes > static_cast<uint32_t>(X10_MAX_PLANES))
        return malformed(s, "display_planes", planes, RANGE_X10_PLANES.c);
    if (h.window_ncolors < 0)
        return malformed(s, FIELD_WINDOW_NCOLORS, h.window_ncolors, RANGE_X10_NCOLORS.c);
    return sound(0);
}

}  // namespace

Verdict judgeX11(const X11Header& h, FieldOrder order, uint64_t fileLength) {
    Verdict v = headerX11(h, order);
    if (v.kind != VerdictKind::Sound) return v;

    // What the load works out before the colormap step, in its order: each
    // size once, refused here when it does not fit.
    const Stage s = Stage::Plan;
    const uint32_t depth = h.pixmap_depth, width = h.pixmap_width;
    if (depth == 0 || depth > 32) return malformed(s, "pixmap_depth", depth, "1 to 32");
    Extent e{};
    e.fixedBytes = X11_HEADER_BYTES;
    e.headerSize = h.header_size;
    e.height = h.pixmap_height;
    if (deepDepth(depth) && !channelMasks(h, e.masks))
        return naming(unsupported(s, "red_mask, green_mask and blue_mask", 0,
                                  "the masks of the usual layout of depths 15, 16, 24 and 32"),
                      {{"red_mask", h.red_mask}, {"green_mask", h.green_mask},
                       {"blue_mask", h.blue_mask}});
    const uint64_t offset = x11DataOffset(h);
    const Named headerSize{"header_size", h.header_size}, ncolors{"ncolors", h.ncolors},
        bytesPerLine{"bytes_per_line", h.bytes_per_line}, rows{"pixmap_height", h.pixmap_height};
    if (!fitI32(offset, &e.dataOffset))
        return sizePassed("the colormap's end", offset, {headerSize, ncolors});
    const uint64_t host = hostRowBytes(width, depth);
    if (!fitI32(host, &e.hostBytes))
        return sizePassed("a host row", host, {{"pixmap_width", width}, {"pixmap_depth", depth}});
    const uint32_t bpl = h.bytes_per_line;
    bool unitRefused;
    if (h.pixmap_format == XY_PIXMAP) {
        // Each plane row is bytes_per_line long, as X lays out an XY image:
        // dumps padded to 8 bits have shorter rows than 32-bit padding gives.
        if (!fitI32(bpl, &e.rowBytes)) return sizePassed("bytes_per_line", bpl, {bytesPerLine});
        if (uint64_t{width} > uint64_t{bpl} * 8)
            return malformed(s, "bytes_per_line", bpl, "pixmap_width bits or more");
        // No longer than the host row, which fits.
        e.mergedBytes = static_cast<uint32_t>(packedRowBytes(width, depth));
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
        if (!fitI32(bpl, &e.rowBytes)) return sizePassed("bytes_per_line", bpl, {bytesPerLine});
        if (uint64_t{width} * bits > uint64_t{bpl} * 8)
            return malformed(s, "bytes_per_line", bpl,
                             "pixmap_width x bits_per_pixel bits or more");
        unitRefused = !unitAndPadAccepted(h) || (bits == 1 && !oneBitUnitReorderable(h));
    }
    const Named planes{"pixmap_depth", depth};
    const bool xy = e.planes != 0;
    if (!(xy ? spanAndEnd(&e, &v, {bytesPerLine, rows}, {headerSize, ncolors, bytesPerLine, rows, planes})
             : spanAndEnd(&e, &v, {bytesPerLine, rows}, {headerSize, ncolors, bytesPerLine, rows})))
        return v;

    v = colormapRead(e, h.ncolors != 0, fileLength);
    if (v.kind != VerdictKind::Sound) return withSizes(v, e);
    if (unitRefused) {
        const Named unit{"bitmap_unit", h.bitmap_unit}, byteOrder{"byte_order", h.byte_order};
        if (h.pixmap_format != XY_PIXMAP && !unitAndPadAccepted(h)) {
            if (h.bitmap_unit == 16 || h.bitmap_unit == 32)
                return withSizes(naming(unsupported(Stage::Pixels, "bitmap_unit and bitmap_pad",
                                                    h.bitmap_pad,
                                                    "bitmap_pad no wider than bitmap_unit"),
                                        {unit, {"bitmap_pad", h.bitmap_pad}}),
                                 e);
            return withSizes(naming(unsupported(Stage::Pixels, "byte_order and bitmap_unit",
                                                h.bitmap_unit,
                                                "bitmap_unit 8, 16 or 32 with MSBFirst bytes"),
                                    {byteOrder, unit}),
                             e);
        }
        return withSizes(
            naming(unsupported(Stage::Pixels, "byte_order, bitmap_bit_order and bitmap_unit",
                               h.bitmap_unit,
                               "bitmap_unit 8, 16 or 32 where bytes and bits are in opposite orders"),
                   {byteOrder, {"bitmap_bit_order", h.bitmap_bit_order}, unit}),
            e);
    }
    return pixelsRead(e, fileLength);
}

Verdict judgeX10(const X10Header& h, FieldOrder order, uint64_t fileLength) {
    Verdict v = headerX10(h, order);
    if (v.kind != VerdictKind::Sound) return v;

    // What the load works out before the colormap step, in its order.
    const Stage s = Stage::Plan;
    if (h.window_ncolors < 0) {
        // A negative colour count is no size of any block: the colormap
        // step's code, met while planning.
        v = malformed(s, FIELD_WINDOW_NCOLORS, h.window_ncolors, RANGE_X10_NCOLORS.c);
        v.code = RESULT_NO_MEMORY;
        return v;
    }
    const int32_t depth = static_cast<int32_t>(h.display_planes);
    if (depth <= 0) return malformed(s, "display_planes", depth, RANGE_X10_PLANES.c);
    const uint32_t n = static_cast<uint32_t>(depth);
    Extent e{};
    e.fixedBytes = X10_HEADER_BYTES;
    e.headerSize = h.header_size;
    e.height = h.pixmap_height;
    const uint64_t offset = x10DataOffset(h);
    const Named headerSize{"header_size", h.header_size}, ncolors{FIELD_WINDOW_NCOLORS, h.window_ncolors},
        width{"pixmap_width", h.pixmap_width}, planes{"display_planes", depth},
        rows{"pixmap_height", h.pixmap_height};
    if (!fitI32(offset, &e.dataOffset))
        return sizePassed("the colormap's end", offset, {headerSize, ncolors});
    // The stored row of the Z layout is the merged row of the XY layout.
    const uint64_t row = packedRowBytes(h.pixmap_width, n);
    if (!fitI32(row, &e.hostBytes)) return sizePassed("a row", row, {width, planes});
    if (h.pixmap_format == X10_Z_FORMAT) {
        e.rowBytes = e.hostBytes;
    } else {
        e.rowBytes = planeRowBytes(h.pixmap_width);
        e.mergedBytes = e.hostBytes;
        e.planes = n;
    }
    // A Z row holds every plane's bits; an XY plane row one bit a pixel.
    const bool xy = e.planes != 0;
    if (!(xy ? spanAndEnd(&e, &v, {width, rows}, {headerSize, ncolors, width, rows, planes})
             : spanAndEnd(&e, &v, {width, planes, rows}, {headerSize, ncolors, width, planes, rows})))
        return v;

    v = colormapRead(e, h.window_ncolors != 0, fileLength);
    if (v.kind != VerdictKind::Sound) return withSizes(v, e);
    if (h.window_ncolors == 0 && h.display_type > PSEUDO_COLOR)
        return withSizes(unsupported(Stage::Colormap, "display_type", h.display_type,
                                     "0 to 3 (a gray or colour ramp), or a colormap"),
                         e);
    return pixelsRead(e, fileLength);
}

namespace {

// Bytes 0 to 7 as header_size and file_version, in field order `o`.
void firstFields(const uint8_t first[8], FieldOrder o, uint32_t* headerSize, uint32_t* version) {
    memcpy(headerSize, first, 4);
    memcpy(version, first + 4, 4);
    if (o == FieldOrder::MsbFirst) {
        *headerSize = swap32(*headerSize);
        *version = swap32(*version);
    }
}

}  // namespace

bool signatureOf(const uint8_t first[8], XwdVariant* variant, FieldOrder* order) {
    // header_size is taken whole: a window name of 155 bytes or more makes
    // its lowest byte alone say nothing.
    for (FieldOrder o : {FieldOrder::MsbFirst, FieldOrder::LsbFirst}) {
        uint32_t headerSize, version;
        firstFields(first, o, &headerSize, &version);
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

namespace {

// No signature, but bytes 0 to 7 read in some order as a header_size and
// file_version that only one test fails: the field that fails it. A
// file_version is a small number, and a header_size a plausible one, in
// every dump.
Verdict signatureFault(const uint8_t first[8]) {
    for (FieldOrder o : {FieldOrder::MsbFirst, FieldOrder::LsbFirst}) {
        uint32_t headerSize, version;
        firstFields(first, o, &headerSize, &version);
        if (version == X11_FILE_VERSION && headerSize < X11_HEADER_BYTES)
            return fault(VerdictKind::NotXwd, Stage::Signature, "header_size", headerSize,
                         SIGNATURE_X11_HEADER.c);
        if (version == X10_FILE_VERSION && headerSize < X10_HEADER_BYTES)
            return fault(VerdictKind::NotXwd, Stage::Signature, "header_size", headerSize,
                         SIGNATURE_X10_HEADER.c);
        if (version < SIGNATURE_MAX_VERSION && headerSize >= X10_HEADER_BYTES &&
            headerSize <= X11_HEADER_BYTES + MAX_WINDOW_NAME)
            return fault(VerdictKind::NotXwd, Stage::Signature, "file_version", version,
                         SIGNATURE_VERSION.c);
    }
    return fault(VerdictKind::NotXwd, Stage::Signature, nullptr, 0, nullptr);
}

}  // namespace

Verdict judgeFile(const uint8_t* first, uint32_t n, uint64_t fileLength) {
    if (fileLength < n) n = static_cast<uint32_t>(fileLength);
    if (n < 8) return truncated(Stage::Signature, Region::Header, n, 8);
    XwdVariant variant;
    FieldOrder order;
    if (!signatureOf(first, &variant, &order)) return signatureFault(first);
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
