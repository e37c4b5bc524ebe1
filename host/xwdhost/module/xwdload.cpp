#include "xwdload.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "host/records/contract.h"
#include "host/records/layout.h"
#include "base/verdicttext.h"
#include "vxcore.h"

namespace host {

using namespace hostrec;

namespace {
// What the verdict reads of a file: its fixed header, the larger variant's.
constexpr uint32_t kJudgedBytes = 100;
}  // namespace

int32_t describeXwd(const FilterModule& filter, const std::string& path, XwdDescription* out,
                    std::string* layoutError) {
    int32_t file = coreOpen(path.c_str(), XWDF_OPEN_LOAD_FLAGS, XWDF_OPEN_LOAD_PERM);
    if (file < 0) return kOpenFailed;

    // The request: the file, open, and the ImageInfo to fill.
    ImageInfo info;
    InfoRequest request;
    info.fill(kUnsetFill);
    request.fill(kUnsetFill);
    request.setFile(file);
    request.setInfo(&info);

    InfoContract contract(request, info);
    int32_t rc = filter.info(request.ptr());
    *layoutError = contract.finish(rc);
    coreClose(file);
    if (rc != kOk) return rc;

    out->format = info.format();
    out->width = info.width();
    out->height = info.height();
    out->bitsPerPixel = info.bitsPerPixel();
    out->dataSize = info.dataSize();
    size_t len = strnlen(info.compression(), image_info::kCompressionBytes);
    out->compression.clear();
    for (size_t i = 0; i < len; ++i) {
        const char c = info.compression()[i];
        out->compression += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return rc;
}

uint64_t pixelBytesInFile(const ::Verdict& v) {
    if (v.kind == VerdictKind::Sound) return v.pixelBytesNeeded;
    if (v.kind == VerdictKind::Truncated) return v.region == Region::PixelRows ? v.present : 0;
    return LENGTH_UNKNOWN;
}

std::string describeText(const XwdDescription& d, const ::Verdict& v, uint64_t wholeDataSize) {
    std::string format = d.format == kFormatX11   ? "X11"
                         : d.format == kFormatX10 ? "X10"
                                                  : "unknown (" + std::to_string(d.format) + ")";
    // The module's figure is one plane's for XY layouts: say what it counts.
    const char* dataSize = d.format == kFormatX10 ? "data size (height x rows of width x display_planes bits, padded to 32)"
                                                  : "data size (height x bytes_per_line)";
    std::string line = "format " + format + ", width " + std::to_string(d.width) + ", height " +
                       std::to_string(d.height) + ", " + std::to_string(d.bitsPerPixel) +
                       " bits per pixel, " + dataSize + " " + std::to_string(d.dataSize) + " bytes, ";
    if (wholeDataSize != LENGTH_UNKNOWN && wholeDataSize != d.dataSize)
        line += "wrapped to 32 bits from " + withThousands(wholeDataSize) + ", ";
    const uint64_t pixels = pixelBytesInFile(v);
    if (pixels != LENGTH_UNKNOWN) line += "pixels in the file " + std::to_string(pixels) + " bytes, ";
    return line + "compression " + d.compression;
}

namespace {

struct LoadContext {
    HostBitmap* bitmap = nullptr;
    RgbRowConsumer* consumer = nullptr;
    std::vector<uint8_t> rgb;  // the row being converted
    bool stopped = false;      // the consumer said no more
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bpp = 0;
    uint32_t rowsSeen = 0;
    uint8_t palette[256][3];
    uint32_t paletteWord[256];  // red | green << 8 | blue << 16, for 8-bit rows
    // Below 8 bits, the RGB of all the pixels one byte holds, by byte value.
    uint8_t byteRgb[256][24];
    void buildByteTable();
    std::string error;

    int32_t fail(const std::string& why) {
        if (error.empty()) error = why;
        return 0;
    }
    bool readPalette();
    void storeRow(const uint8_t* row);
};

// Depths up to 8 index the palette the filter put in the bitmap; without one,
// a gray ramp of the depth stands in.
bool LoadContext::readPalette() {
    memset(palette, 0, sizeof palette);
    uint32_t handle = bitmap->palette();
    if (bpp > 8) return true;
    if (handle == 0) {
        uint32_t levels = 1u << bpp;
        for (uint32_t i = 0; i < levels; ++i) {
            uint8_t v = static_cast<uint8_t>(levels == 1 ? 0 : (i * 255 + (levels - 1) / 2) / (levels - 1));
            palette[i][0] = palette[i][1] = palette[i][2] = v;
        }
        return true;
    }
    int32_t n = corePaletteSize(handle);
    if (n < 0 || n > 256) {
        fail("the bitmap's palette has " + std::to_string(n) + " entries");
        return false;
    }
    uint8_t quads[256 * 4];
    n = corePaletteEntries(handle, quads);
    if (n < 0 || n > 256) n = 0;
    for (int32_t i = 0; i < n; ++i) {
        palette[i][0] = quads[4 * i + 2];  // RGBQUAD: blue, green, red, 0
        palette[i][1] = quads[4 * i + 1];
        palette[i][2] = quads[4 * i];
    }
    return true;
}

// Row layouts the filter delivers: up to 8 bits per pixel, packed, the first
// pixel in the most significant bits; 32 bits, blue, green, red, 0 per pixel.
void LoadContext::buildByteTable() {
    for (uint32_t i = 0; i < 256; ++i)
        paletteWord[i] = palette[i][0] | palette[i][1] << 8 | static_cast<uint32_t>(palette[i][2]) << 16;
    if (bpp >= 8 || 8 % bpp != 0) return;
    const uint32_t perByte = 8 / bpp, mask = (1u << bpp) - 1;
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t k = 1; k <= perByte; ++k)
            memcpy(byteRgb[v] + 3 * (k - 1), palette[(v >> (8 - bpp * k)) & mask], 3);
}

// Pixels of BPP bits, first pixel in the high bits of a byte, into RGB: a
// byte's pixels at once from the table built for this palette.
template <uint32_t BPP>
void expandIndexed(const uint8_t* row, uint32_t width, const uint8_t (*byteRgb)[24], uint8_t* out) {
    constexpr uint32_t perByte = 8 / BPP;
    uint32_t whole = width / perByte;
    for (uint32_t b = 0; b < whole; ++b, out += 3 * perByte)
        memcpy(out, byteRgb[row[b]], 3 * perByte);
    if (width % perByte) memcpy(out, byteRgb[row[whole]], 3 * (width % perByte));
}

// Four pixels at a time as three 32-bit words, stored one by one.
void expandBytes(const uint8_t* row, uint32_t width, const uint32_t* word, uint8_t* out) {
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, row += 4, out += 12) {
        const uint32_t a = word[row[0]], b = word[row[1]], c = word[row[2]], d = word[row[3]];
        const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
        memcpy(out, &w0, 4);
        memcpy(out + 4, &w1, 4);
        memcpy(out + 8, &w2, 4);
    }
    for (; x < width; ++x, ++row, out += 3) {
        const uint32_t c = word[*row];
        out[0] = static_cast<uint8_t>(c);
        out[1] = static_cast<uint8_t>(c >> 8);
        out[2] = static_cast<uint8_t>(c >> 16);
    }
}

// Blue, green, red, 0 per pixel into red, green, blue: four pixels at a time
// as three 32-bit words (the host is little-endian).
void expandDeep(const uint8_t* row, uint32_t width, uint8_t* out) {
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, row += 16, out += 12) {
        uint32_t a, b, c, d;
        memcpy(&a, row, 4);
        memcpy(&b, row + 4, 4);
        memcpy(&c, row + 8, 4);
        memcpy(&d, row + 12, 4);
        a = __builtin_bswap32(a) >> 8;  // 0x00BBGGRR: red, green, blue in memory
        b = __builtin_bswap32(b) >> 8;
        c = __builtin_bswap32(c) >> 8;
        d = __builtin_bswap32(d) >> 8;
        // Word by word: one wide store of words just built would wait on them.
        const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
        memcpy(out, &w0, 4);
        memcpy(out + 4, &w1, 4);
        memcpy(out + 8, &w2, 4);
    }
    for (; x < width; ++x, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

void LoadContext::storeRow(const uint8_t* row) {
    uint8_t* out = rgb.data();
    if (bpp == 32) {
        expandDeep(row, width, out);
        return;
    }
    // readPalette cleared the entries beyond the palette: those pixels are black.
    const uint32_t mask = (1u << bpp) - 1;
    switch (bpp) {  // whole pixels in each byte
        case 1: expandIndexed<1>(row, width, byteRgb, out); return;
        case 2: expandIndexed<2>(row, width, byteRgb, out); return;
        case 4: expandIndexed<4>(row, width, byteRgb, out); return;
        case 8: expandBytes(row, width, paletteWord, out); return;
        default: break;
    }
    const uint32_t rowBytes = static_cast<uint32_t>((static_cast<uint64_t>(width) * bpp + 7) / 8);
    for (uint32_t x = 0; x < width; ++x) {
        // A 16-bit window from the pixel's first byte holds it whole:
        //   [byte b | byte b+1], pixel at bits 15-(bit&7) down to 16-(bit&7)-bpp.
        uint32_t bit = x * bpp;
        uint32_t b = bit >> 3;
        uint32_t win = static_cast<uint32_t>(row[b]) << 8;
        if ((bit & 7) + bpp > 8 && b + 1 < rowBytes) win |= row[b + 1];
        uint32_t v = (win >> (16 - (bit & 7) - bpp)) & mask;
        memcpy(out + 3 * x, palette[v], 3);
    }
}

int32_t takeRow(uint32_t userData, const uint8_t* row, int32_t index);

// The filter's rows, one call each, top row first.
int32_t HOST_CALL rowSink(uint32_t userData, void*, const uint8_t* row, int32_t, int32_t index,
                          int32_t, uint32_t) noexcept {
    return callbackGuard(0, [&] { return takeRow(userData, row, index); });
}

int32_t takeRow(uint32_t userData, const uint8_t* row, int32_t index) {
    LoadContext* ctx = reinterpret_cast<LoadContext*>(static_cast<uintptr_t>(userData));
    // The RGB row has room for the picture's rows alone, in order.
    if (index < 0 || static_cast<uint32_t>(index) != ctx->rowsSeen || ctx->rowsSeen >= ctx->height)
        return ctx->fail("row " + std::to_string(index) + " arrived where row " +
                         std::to_string(ctx->rowsSeen) + " of " + std::to_string(ctx->height) +
                         " was due");
    const uint32_t y = static_cast<uint32_t>(index);
    if (!(ctx->bpp >= 1 && ctx->bpp <= 8) && ctx->bpp != 32)
        return ctx->fail("rows of " + std::to_string(ctx->bpp) +
                         " bits per pixel are not a layout this host takes");
    if (y == 0) {
        if (!ctx->readPalette()) return 0;
        ctx->buildByteTable();
    }
    ctx->storeRow(row);
    ctx->rowsSeen++;
    if (!ctx->consumer->takeRow(y, ctx->rgb.data())) {
        ctx->stopped = true;
        return 0;
    }
    return kOk;
}

}  // namespace

::Verdict judgeXwd(const XwdInput& in, bool* x10) {
    uint8_t first[kJudgedBytes];
    int32_t got = 0;
    const int32_t file = coreOpen(in.coreName.c_str(), XWDF_OPEN_LOAD_FLAGS, XWDF_OPEN_LOAD_PERM);
    if (file >= 0) {
        got = coreRead(file, first, static_cast<int32_t>(sizeof first));
        coreClose(file);
    }
    const uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
    *x10 = isX10(first, n);
    return judgeFile(first, n, in.length);
}

bool isX10(const uint8_t* first, size_t n) {
    XwdVariant variant;
    FieldOrder order;
    return n >= 8 && signatureOf(first, &variant, &order) && variant == XwdVariant::X10;
}

std::string moduleText(int32_t code) {
    if (const char* text = xwdfResultText(code)) return text;
    // Anything else that leaves the filter is a callback's own result.
    return code >= 0 ? "stopped by the host" : "unknown error";
}

Failure refusalOf(int32_t rc, const ::Verdict& v, bool x10) {
    if (v.kind != VerdictKind::Sound && loadResultOf(v) == rc)
        return Failure::of(FailureKind::File, Subject::Input, verdictText(v, x10), rc);
    // A sound header refused as a format: the core made no palette of its colours.
    if (v.kind == VerdictKind::Sound && rc == kBadFormat)
        return Failure::of(FailureKind::Module, Subject::Input, "the core made no palette for the colormap", rc);
    return Failure::of(FailureKind::Module, Subject::Input, moduleText(rc), rc);
}

bool rowsFit(const XwdDescription& d, Failure* failure) {
    if (d.width == 0 || d.height == 0) {
        *failure = Failure::of(FailureKind::Host, Subject::Input,
                               "the picture has no pixels (" + std::to_string(d.width) + " x " +
                                   std::to_string(d.height) + ")");
        return false;
    }
    if (d.width > kMaxRowPixels) {
        *failure = Failure::of(FailureKind::Host, Subject::Input,
                               "rows of " + std::to_string(d.width) + " pixels are too wide for this host (at most " +
                                   std::to_string(kMaxRowPixels) + ")");
        return false;
    }
    return true;
}

bool describeForLoad(const FilterModule& filter, const XwdInput& in, XwdDescription* d,
                     Failure* failure) {
    std::string layout;
    int32_t rc = describeXwd(filter, in.coreName, d, &layout);
    bool x10;
    if (rc != kOk) {
        const ::Verdict v = judgeXwd(in, &x10);
        *failure = refusalOf(rc, v, x10);
        return false;
    }
    if (!layout.empty()) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, layout);
        return false;
    }
    if (rowsFit(*d, failure)) return true;
    // What the file gets wrong comes before what this host cannot hold.
    const ::Verdict v = judgeXwd(in, &x10);
    if (v.kind != VerdictKind::Sound) *failure = refusalOf(loadResultOf(v), v, x10);
    return false;
}

uint32_t rowsBeforeCut(const ::Verdict& v) {
    return v.kind == VerdictKind::Truncated && v.region == Region::PixelRows ? v.row : 0;
}

std::string keptRowsText(uint32_t rows, uint32_t height) {
    if (rows == 0) return "no row";
    return "rows 0-" + std::to_string(rows - 1) + " of " + std::to_string(height);
}

std::string planesNote(const ::Verdict& v, bool where) {
    if (v.kind != VerdictKind::Truncated || v.region != Region::PixelRows || v.planes < 2) return "";
    const std::string why = "an XY dump gives a row only once all its planes are read";
    if (!where) return why;
    return "row " + std::to_string(v.row) + " is cut in plane " + std::to_string(v.plane) + " of " +
           std::to_string(v.planes) + ": " + why;
}

StreamEnd streamXwd(const FilterModule& filter, const XwdInput& in, const XwdDescription& d,
                    RgbRowConsumer* consumer, Failure* failure, CutShort* cut) {
    if (!rowsFit(d, failure)) return StreamEnd::Failed;
    LoadContext ctx;
    ctx.consumer = consumer;
    ctx.width = d.width;
    ctx.height = d.height;
    ctx.bpp = d.bitsPerPixel;
    try {
        ctx.rgb.assign(static_cast<size_t>(d.width) * 3, 0);
    } catch (const std::bad_alloc&) {
        *failure = Failure::of(FailureKind::Host, Subject::Input,
                               "out of memory for a row of " + std::to_string(d.width) + " pixels");
        return StreamEnd::Failed;
    }

    // The request: the file's name, the bitmap the rows are for, the RowSink
    // and its context.
    HostBitmap bitmap;
    bitmap.fill(kUnsetFill);
    bitmap.setHeight(static_cast<int32_t>(d.height));
    bitmap.setBitsPerPixel(static_cast<int32_t>(d.bitsPerPixel));
    bitmap.setPalette(0);
    ctx.bitmap = &bitmap;
    LoadRequest request;
    request.fill(kUnsetFill);
    request.setFileName(in.coreName.c_str());
    request.setBitmap(&bitmap);
    request.setRowSink(&rowSink);
    request.setUserData(&ctx);

    takeCallbackFault();
    LoadContract contract(request, bitmap, d.height);
    int32_t rc = filter.load(request.ptr());
    std::string broken = contract.finish(rc);
    const CallbackFault fault = takeCallbackFault();

    // The palette the filter made is the host's now.
    if (bitmap.palette() != 0) corePaletteRelease(bitmap.palette());

    if (fault != CallbackFault::None) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, callbackFaultText(fault));
        return StreamEnd::Failed;
    }
    if (!broken.empty()) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, broken);
        return StreamEnd::Failed;
    }
    if (!ctx.error.empty()) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, ctx.error);
        return StreamEnd::Failed;
    }
    // The filter hands back the sink's own 0; anything else is its own failure.
    if (ctx.stopped && (rc == 0 || rc == kOk)) return StreamEnd::Stopped;
    if (rc != kOk) {
        bool x10;
        const ::Verdict v = judgeXwd(in, &x10);
        *failure = refusalOf(rc, v, x10);
        if (cut == nullptr || v.kind != VerdictKind::Truncated || failure->kind != FailureKind::File)
            return StreamEnd::Failed;
        cut->rowsDelivered = ctx.rowsSeen;
        cut->verdict = v;
        return StreamEnd::Cut;
    }
    return StreamEnd::Done;
}

namespace {

struct ImageFiller : RgbRowConsumer {
    RgbPicture* picture = nullptr;
    bool takeRow(uint32_t y, const uint8_t* rgb) override {
        memcpy(picture->row(y), rgb, static_cast<size_t>(picture->width) * 3);
        return true;
    }
};

}  // namespace

bool loadXwd(const FilterModule& filter, const XwdInput& in, RgbPicture* picture, Failure* failure) {
    XwdDescription d;
    if (!describeForLoad(filter, in, &d, failure)) return false;
    if (!picture->resize(d.width, d.height)) {
        *failure = Failure::of(FailureKind::Host, Subject::Input,
                               "image of " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                                   " pixels is too large for this host");
        return false;
    }
    ImageFiller filler;
    filler.picture = picture;
    return streamXwd(filter, in, d, &filler, failure) == StreamEnd::Done;
}

}  // namespace host
