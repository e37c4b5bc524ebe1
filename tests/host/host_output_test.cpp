// The output writers and convertXwd over in-memory streams: what each format
// holds, the PNG colour choice, and failures of the stream at any byte.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <unistd.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "files/fileoutput.h"
#include "files/platform.h"
#include "pictures/picture.h"
#include "base/kinds.h"
#include "linkedfilter.h"
#include "memorystream.h"
#include "module/convert.h"
#include "pictures/pngfilter.h"
#include "pictures/writers.h"
#include "module/xwdload.h"
#include "module/xwdsave.h"

using namespace host;

namespace {

using hosttest::kNoSpace;
using hosttest::MemoryStream;

// The rows are packed with no padding: `rgb` holds width * height * 3 bytes, red first, and `row`
// depends on that. It doesn't check `y`, so callers keep it below `height`.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* row(uint32_t y) const { return rgb.data() + static_cast<size_t>(y) * width * 3; }
};

// `colors` (0xRRGGBB) laid out over width x height, a colour per pixel in turn.
Picture pictureOf(const std::vector<uint32_t>& colors, uint32_t width, uint32_t height) {
    Picture p;
    p.width = width;
    p.height = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // The list starts over when it runs out, so 300 colours over 40 x 30 pixels appear
            // four times each. With fewer pixels than colours the tail is left out. An empty list
            // would divide by zero.
            uint32_t c = colors[(static_cast<size_t>(y) * width + x) % colors.size()];
            p.rgb.push_back(static_cast<uint8_t>(c >> 16));
            p.rgb.push_back(static_cast<uint8_t>(c >> 8));
            p.rgb.push_back(static_cast<uint8_t>(c));
        }
    return p;
}

std::vector<uint32_t> grays(std::initializer_list<uint32_t> levels) {
    std::vector<uint32_t> out;
    // The multiplication copies the level into each of the three bytes: 85 (0x55) becomes
    // 0x555555. Levels must stay below 256, or they would carry into the next channel.
    for (uint32_t v : levels) out.push_back(v * 0x010101u);
    return out;
}

std::vector<uint32_t> distinctColors(uint32_t n) {
    std::vector<uint32_t> out;
    // The multiplier is odd, so for i below 2^24 the low 24 bits never repeat. The caller gets
    // exactly `n` colours, which the tests at the 16/17 and 256/257 boundaries need. Black (i = 0)
    // is one of them and sorts first.
    for (uint32_t i = 0; i < n; ++i) out.push_back((i * 0x9E3779B1u) & 0xFFFFFF);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

ColorCensus censusOf(const Picture& p, bool bwOnly = false) {
    ColorCensus c;
    CensusTaker taker(&c, p.width, bwOnly);
    // The loop ends at the first row that `takeRow` turns down, so the census of a picture with
    // too many colours covers only the rows up to that point.
    for (uint32_t y = 0; y < p.height && taker.takeRow(y, p.row(y)); ++y) {
    }
    return c;
}

// --- decoders of what the writers wrote -----------------------------------

struct Decoded {
    // An empty `kind` is how `decode` reports bytes it could not read. The 99 is no PNG colour
    // type, so a result that never came from a PNG can't match an expected one.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string kind;  // netpbm magic, "BMP" or the PNG's colour
    uint32_t pngColorType = 99, pngBitDepth = 0;
};

// Netpbm header tokens up to and including the single byte after the last.
bool pnmHeader(const std::vector<uint8_t>& b, size_t* pos, int count, std::vector<std::string>* t) {
    // `count` is 3 for P4, which has no maxval, and 4 for P5 and P6. Tokens are split at
    // whitespace alone; a comment in the header would be taken for tokens.
    while (static_cast<int>(t->size()) < count) {
        while (*pos < b.size() && isspace(b[*pos])) ++*pos;
        std::string tok;
        while (*pos < b.size() && !isspace(b[*pos])) tok += static_cast<char>(b[(*pos)++]);
        // A token is empty only when the bytes ran out, so a cut-off header fails here instead of
        // looping.
        if (tok.empty()) return false;
        t->push_back(tok);
    }
    // Exactly one byte is skipped, not a run of whitespace: the first pixel byte may itself be 10
    // or 32 and must not be swallowed.
    ++*pos;
    return true;
}

Decoded decode(const std::vector<uint8_t>& b) {
    // The first bytes choose the reader: P4 to P6, P7, BM, and PNG for the rest. The uncompressed
    // formats must have exactly the length their header implies, so a missing or surplus byte
    // makes the output unreadable rather than slightly wrong.
    Decoded d;
    if (b.size() > 2 && b[0] == 'P' && (b[1] == '4' || b[1] == '5' || b[1] == '6')) {
        size_t pos = 0;
        std::vector<std::string> t;
        int kind = b[1] - '0';
        if (!pnmHeader(b, &pos, kind == 4 ? 3 : 4, &t)) return d;
        d.kind = t[0];
        d.width = std::stoul(t[1]);
        d.height = std::stoul(t[2]);
        // PBM packs eight pixels to a byte and starts each row on a new byte: 13 pixels take (13 +
        // 7) / 8 = 2 bytes. PGM has one byte a pixel and PPM three.
        size_t rowBytes = kind == 4 ? (d.width + 7) / 8 : d.width * (kind == 5 ? 1 : 3);
        // `kind` is already set by now, so a fresh `Decoded` is returned to keep the rule that
        // unreadable output has an empty kind.
        if (b.size() != pos + rowBytes * d.height) return Decoded();
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x) {
                const uint8_t* r = b.data() + pos + rowBytes * y;
                uint8_t px[3];
                // The leftmost pixel is the highest bit, and a set bit means black: in a row byte
                // of 0x80 pixel 0 gives 0 and pixels 1 to 7 give 255.
                if (kind == 4) px[0] = px[1] = px[2] = (r[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
                if (kind == 5) px[0] = px[1] = px[2] = r[x];
                if (kind == 6) memcpy(px, r + 3 * x, 3);
                d.rgb.insert(d.rgb.end(), px, px + 3);
            }
        return d;
    }
    if (b.size() > 2 && b[0] == 'P' && b[1] == '7') {
        const char* end = "ENDHDR\n";
        auto it = std::search(b.begin(), b.end(), end, end + strlen(end));
        if (it == b.end()) return d;
        std::string head(b.begin(), it);
        unsigned w = 0, h = 0, depth = 0, maxval = 0;
        char tupl[32] = {};
        // All five fields must be there in this order, which is stricter than PAM itself: the
        // check is on what the writer emits, not on PAM files at large.
        if (sscanf(head.c_str(), "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL %u\nTUPLTYPE %31s", &w,
                   &h, &depth, &maxval, tupl) != 5 ||
            depth != 3 || maxval != 255 || strcmp(tupl, "RGB") != 0)
            return d;
        size_t pos = static_cast<size_t>(it - b.begin()) + strlen(end);
        if (b.size() != pos + size_t{w} * h * 3) return d;
        d.kind = "P7";
        d.width = w;
        d.height = h;
        d.rgb.assign(b.begin() + pos, b.end());
        return d;
    }
    if (b.size() > 54 && b[0] == 'B' && b[1] == 'M') {
        // Reads a little-endian number. The top byte is widened to unsigned first, because a value
        // of 128 or more shifted by 24 would not fit a signed int.
        auto u32 = [&](size_t o) { return uint32_t{b[o]} | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t{b[o + 3]} << 24; };
        uint32_t off = u32(10), w = u32(18), h = u32(22), bpp = b[28] | b[29] << 8;
        // The size stored in the header has to match the real length, and only uncompressed 24-bit
        // pixels are accepted. The early returns leave `kind` empty.
        if (u32(2) != b.size() || bpp != 24 || u32(30) != 0) return d;
        // BMP rows are padded to a multiple of four bytes: 13 pixels are 39 bytes, and (39 + 3) &
        // ~3 gives 40.
        size_t stride = (size_t{w} * 3 + 3) & ~size_t{3};
        if (b.size() != off + stride * h) return d;
        d.kind = "BMP";
        d.width = w;
        d.height = h;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The rows are stored bottom up, so picture row 0 is the last one in the file. The
                // bytes of a pixel are blue, green, red and are pushed in reverse.
                const uint8_t* p = b.data() + off + stride * (h - 1 - y) + 3 * x;
                d.rgb.push_back(p[2]);
                d.rgb.push_back(p[1]);
                d.rgb.push_back(p[0]);
            }
        return d;
    }
    // Whatever has none of the other signatures is tried as a PNG. If libspng rejects it at any
    // step, `kind` stays empty and the context is still freed below.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, b.data(), b.size());
    spng_ihdr ihdr;
    size_t n = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n) == 0) {
        // RGBA8 makes libspng expand palettes and low bit depths, so one comparison serves each
        // colour type. The type and depth actually stored are taken from the header instead.
        std::vector<uint8_t> rgba(n);
        if (spng_decode_image(ctx, rgba.data(), n, SPNG_FMT_RGBA8, 0) == 0) {
            d.kind = "PNG";
            d.width = ihdr.width;
            d.height = ihdr.height;
            d.pngColorType = ihdr.color_type;
            d.pngBitDepth = ihdr.bit_depth;
            // Three of each four bytes are copied, which drops the alpha.
            for (size_t i = 0; i < n; i += 4) d.rgb.insert(d.rgb.end(), &rgba[i], &rgba[i] + 3);
        }
    }
    spng_ctx_free(ctx);
    return d;
}

std::vector<uint8_t> grayOf(const Picture& p) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        // The usual luma weights add up to 1, so the rounded value stays within 0 to 255. Pure red
        // gives 0.299 * 255 = 76.245, hence 76. It is repeated three times to line up with the
        // `rgb` that `decode` makes of a PGM.
        double l = 0.299 * p.rgb[i] + 0.587 * p.rgb[i + 1] + 0.114 * p.rgb[i + 2];
        uint8_t v = static_cast<uint8_t>(lround(l));
        out.insert(out.end(), {v, v, v});
    }
    return out;
}

// Writes `p` as `kind`; false when any call failed.
bool writeAll(OutputKind kind, const Picture& p, MemoryStream* s, std::string* error,
              unsigned threads = 1) {
    // A PBM needs to know only whether the picture is black and white, so its census is taken in
    // that mode. It is declared before the writer, so it is still there when the writer is
    // destroyed.
    ColorCensus census = censusOf(p, kind == OutputKind::Pbm);
    std::unique_ptr<RowWriter> w =
        makeWriter(kind, *s, p.width, p.height, &census, error, threads);
    // `makeWriter` was handed `error` itself, so nothing is copied here. Once a writer exists, its
    // own `error()` has the reason.
    if (!w) return false;
    for (uint32_t y = 0; y < p.height; ++y)
        if (!w->writeRow(p.row(y))) {
            *error = w->error();
            return false;
        }
    // `finish` comes after the last row and its result counts as much as theirs: a writer may hold
    // bytes back, so a stream that fills near its end may show the failure only here.
    if (!w->finish()) {
        *error = w->error();
        return false;
    }
    return true;
}

const char* kindName(OutputKind k) {
    switch (k) {
    case OutputKind::Png: return "png";
    case OutputKind::Ppm: return "ppm";
    case OutputKind::Pgm: return "pgm";
    case OutputKind::Pbm: return "pbm";
    case OutputKind::Pam: return "pam";
    case OutputKind::Bmp: return "bmp";
    }
    return "?";
}

// PBM is in the list, so a test that loops over it must give that kind a black-and-white picture
// or expect the refusal.
constexpr OutputKind kAllKinds[] = {OutputKind::Png, OutputKind::Ppm, OutputKind::Pgm,
                                    OutputKind::Pbm, OutputKind::Pam, OutputKind::Bmp};

}  // namespace

// Grays are preferred to a palette even at a cost in depth: levels 0 and 100 need 8 bits as gray,
// though two palette entries would fit in 1. The gray depth follows from the levels: multiples of
// 85 fit 2 bits and multiples of 17 fit 4, which 100 is not. The palette depth follows from the
// count: 3 colours take 2 bits, 16 take 4, 17 take 8, and 257 no longer fit.
TEST(PngPlan, GrayThenPaletteThenRgbAtTheSmallestDepth) {
    struct Case {
        const char* name;
        std::vector<uint32_t> colors;
        PngColor color;
        uint32_t depth;
    } cases[] = {
        {"black and white", grays({0, 255}), PngColor::Gray, 1},
        {"white only", grays({255}), PngColor::Gray, 1},
        {"four levels of 2 bits", grays({0, 85, 170, 255}), PngColor::Gray, 2},
        {"levels of 4 bits", grays({0, 17, 34, 119, 255}), PngColor::Gray, 4},
        {"two grays off the 4-bit levels", grays({0, 100}), PngColor::Gray, 8},
        {"a 256-level ramp", [] { std::vector<uint32_t> v; for (uint32_t i = 0; i < 256; ++i) v.push_back(i * 0x010101u); return v; }(), PngColor::Gray, 8},
        {"one colour", {0x336699}, PngColor::Palette, 1},
        {"two colours", {0xFF0000, 0x0000FF}, PngColor::Palette, 1},
        {"three colours", {0xFF0000, 0x00FF00, 0x0000FF}, PngColor::Palette, 2},
        {"grays and one colour", {0x000000, 0xFFFFFF, 0x808080, 0x808081}, PngColor::Palette, 2},
        {"sixteen colours", distinctColors(16), PngColor::Palette, 4},
        {"seventeen colours", distinctColors(17), PngColor::Palette, 8},
        {"256 colours", distinctColors(256), PngColor::Palette, 8},
        {"257 colours", distinctColors(257), PngColor::Rgb, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 40 x 9 is 360 pixels, enough for each case's colours, up to 257, to appear at least
        // once.
        Picture p = pictureOf(c.colors, 40, 9);
        PngPlan plan = planPng(censusOf(p));
        EXPECT_EQ(static_cast<int>(c.color), static_cast<int>(plan.color));
        EXPECT_EQ(c.depth, plan.bitDepth);
        if (plan.color == PngColor::Palette) {
            EXPECT_EQ(c.colors.size(), plan.palette.size());
        }
    }
}

TEST(PngPlan, TheCensusStopsAtTheFirstColourTooMany) {
    // The 300 pixels of row 0 all differ, so the limit of 256 is passed within the first row and
    // the other 49 are not needed.
    Picture p = pictureOf(distinctColors(300), 300, 50);
    ColorCensus c;
    CensusTaker taker(&c, p.width, false);
    EXPECT_FALSE(taker.takeRow(0, p.row(0)));
    EXPECT_TRUE(c.tooMany);
    ColorCensus bw;
    CensusTaker bwTaker(&bw, 4, true);
    // The third pixel is 0, 0, 1. One step away from black in a single channel must already
    // disqualify the row.
    const uint8_t row[] = {0, 0, 0, 255, 255, 255, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(bwTaker.takeRow(0, row));
    EXPECT_FALSE(bw.blackAndWhite());
}

TEST(Writers, EachKindHoldsThePicture) {
    // Each width leaves a BMP row one byte short of a multiple of four, so padding is always
    // exercised, and 13 also leaves a PBM row with a partly used last byte. The 61 x 43 picture
    // has 2,623 pixels of different colours and so goes beyond a palette.
    struct Pic {
        const char* name;
        Picture p;
    } pics[] = {
        {"black and white, width 13", pictureOf(grays({0, 255}), 13, 5)},
        {"five colours", pictureOf(distinctColors(5), 17, 6)},
        {"gray ramp", pictureOf(grays({0, 3, 77, 128, 200, 254}), 9, 4)},
        {"thousands of colours", pictureOf(distinctColors(3000), 61, 43)},
        {"one pixel", pictureOf({0x123456}, 1, 1)},
    };
    for (const Pic& pic : pics) {
        for (OutputKind kind : kAllKinds) {
            // Output must also succeed without seeking, BMP included, at these small sizes. A
            // large BMP on such a stream is refused, as `RefusesBeforeWritingAnything` checks.
            for (bool seek : {true, false}) {
                SCOPED_TRACE(std::string(pic.name) + " as " + kindName(kind) +
                             (seek ? "" : " (no seek)"));
                MemoryStream s;
                s.canSeek = seek;
                std::string error;
                bool bw = censusOf(pic.p, true).blackAndWhite();
                bool ok = writeAll(kind, pic.p, &s, &error);
                // Refusing is the right result for a PBM of other colours, and it must come before
                // the first byte so that no partial output is left.
                if (kind == OutputKind::Pbm && !bw) {
                    EXPECT_FALSE(ok);
                    EXPECT_NE(std::string::npos, error.find("only black and white")) << error;
                    EXPECT_TRUE(s.bytes.empty());
                    continue;
                }
                ASSERT_TRUE(ok) << error;
                Decoded d = decode(s.bytes);
                ASSERT_FALSE(d.kind.empty()) << "unreadable output of " << s.bytes.size() << " bytes";
                EXPECT_EQ(pic.p.width, d.width);
                EXPECT_EQ(pic.p.height, d.height);
                // PGM can't give the colours back, so it is compared with the computed luma. A
                // difference of 1 is allowed because the writer may round differently from the
                // floating-point sum.
                if (kind == OutputKind::Pgm) {
                    std::vector<uint8_t> want = grayOf(pic.p);
                    ASSERT_EQ(want.size(), d.rgb.size());
                    for (size_t i = 0; i < want.size(); ++i)
                        ASSERT_LE(abs(want[i] - d.rgb[i]), 1) << "at byte " << i;
                } else {
                    EXPECT_TRUE(pic.p.rgb == d.rgb);
                }
                if (kind == OutputKind::Png) {
                    PngPlan plan = planPng(censusOf(pic.p));
                    // The numbers are the colour types of the PNG header: 0 gray, 3 palette, 2
                    // RGB. This ties the written file to the plan that `planPng` makes from the
                    // same census.
                    uint32_t type = plan.color == PngColor::Gray ? 0 : plan.color == PngColor::Palette ? 3 : 2;
                    EXPECT_EQ(type, d.pngColorType);
                    EXPECT_EQ(plan.bitDepth, d.pngBitDepth);
                }
            }
        }
    }
}

TEST(Writers, AFullStreamAtAnyByteIsAFailureWithItsReason) {
    Picture color = pictureOf(distinctColors(3000), 45, 30);
    Picture bw = pictureOf(grays({0, 255}), 45, 30);
    for (OutputKind kind : kAllKinds) {
        const Picture& p = kind == OutputKind::Pbm ? bw : color;
        // A run on a stream with room for everything gives the real length, from which the middle
        // and last offsets are taken.
        MemoryStream whole;
        std::string error;
        ASSERT_TRUE(writeAll(kind, p, &whole, &error)) << error;
        const uint64_t size = whole.bytes.size();
        // Bytes 0, 1 and 17 fall at or near the start, `size / 2` in the middle, and `size - 1`
        // refuses only the final byte. That last one catches a writer that ignores the result of
        // its closing write.
        for (uint64_t at : {uint64_t{0}, uint64_t{1}, uint64_t{17}, size / 2, size - 1}) {
            for (bool seek : {true, false}) {
                SCOPED_TRACE(std::string(kindName(kind)) + " full at byte " + std::to_string(at) +
                             " of " + std::to_string(size) + (seek ? "" : " (no seek)"));
                MemoryStream s;
                s.canSeek = seek;
                s.failAt = at;
                // Cleared so that a reason left by the round before can't satisfy the comparison
                // below.
                error.clear();
                EXPECT_FALSE(writeAll(kind, p, &s, &error));
                EXPECT_EQ(kNoSpace, error);
            }
        }
    }
}

// Each row's filter byte, from the IDAT stream of a PNG of rows `rowBytes` long.
std::vector<uint8_t> rowFilters(const std::vector<uint8_t>& png, size_t rowBytes) {
    std::vector<uint8_t> idat;
    // Chunks start after the 8-byte signature. Each has 12 bytes besides its data: length, type
    // and checksum. The stored length counts the data alone, hence the step of 12 + len.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = uint32_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        // The data of the IDAT chunks is joined before inflating, because together they form one
        // zlib stream and a chunk may end anywhere in it.
        if (memcmp(&png[at + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + len);
        at += 12 + len;
    }
    std::vector<uint8_t> raw(4096);
    z_stream z;
    // Zeroed allocator fields make zlib use its default ones.
    memset(&z, 0, sizeof z);
    std::vector<uint8_t> filters;
    if (inflateInit(&z) != Z_OK) return filters;
    z.next_in = idat.data();
    z.avail_in = static_cast<uInt>(idat.size());
    std::vector<uint8_t> line;
    int rc = Z_OK;
    // The loop ends at the end of the stream or at an error. After damaged data the list is short,
    // which the caller notices by comparing its size with the picture's height.
    while (rc == Z_OK) {
        z.next_out = raw.data();
        z.avail_out = static_cast<uInt>(raw.size());
        rc = inflate(&z, Z_NO_FLUSH);
        for (size_t i = 0; i < raw.size() - z.avail_out; ++i) {
            // `line` keeps its contents from one 4,096-byte chunk to the next, since a row may
            // straddle them. It is empty just before a row's first byte, the filter byte: with
            // rows of 3,000 bytes those are bytes 0, 3001, 6002 and so on.
            if (line.empty()) filters.push_back(raw[i]);
            line.push_back(raw[i]);
            if (line.size() == rowBytes + 1) line.clear();
        }
    }
    inflateEnd(&z);
    return filters;
}

// The sixteen-at-a-time filter costs against the plain ones, on widths
// around the vector's and bytes at the ends of the range, where a widened
// Paeth or a rounded average would go wrong first.
TEST(PngFilterCosts, FastSumsAreThePlainOnes) {
    // The fixed seed makes a failing combination repeatable.
    std::mt19937 rnd(9);
    for (size_t bpp : {1u, 3u}) {
        // The lengths run from less than one vector of sixteen to five whole ones with every
        // remainder between, and include rows shorter than one 3-byte pixel.
        for (size_t n = 1; n <= 80; ++n) {
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<uint8_t> row(n), prev(n);
                for (size_t i = 0; i < n; ++i) {
                    uint32_t r = rnd();
                    if (kind == 0) {
                        row[i] = static_cast<uint8_t>(r);
                        prev[i] = static_cast<uint8_t>(r >> 8);
                    } else if (kind == 1) {  // only the extremes
                        // With only 0 and 255, sums reach 510 and differences run from -255 to
                        // 255, neither of which fits in a byte.
                        row[i] = (r & 1) ? 255 : 0;
                        prev[i] = (r & 2) ? 255 : 0;
                    } else {  // a smooth ramp with small steps
                        // Bytes here differ from the one above by at most 3 and from the left
                        // neighbour by 0 to 6, so the predictions are close. At i = 79 the value
                        // is at most 240, so the ramp doesn't wrap.
                        row[i] = static_cast<uint8_t>(i * 3 + (r & 3));
                        prev[i] = static_cast<uint8_t>(i * 3 + ((r >> 2) & 3));
                    }
                }
                uint32_t plain[5], fast[5];
                host::filterCostsPlain(row.data(), prev.data(), n, bpp, plain);
                host::filterCostsFast(row.data(), prev.data(), n, bpp, fast);
                for (int f = 0; f < 5; ++f)
                    ASSERT_EQ(plain[f], fast[f]) << "filter " << f << ", " << n << " bytes, bpp "
                                                 << bpp << ", kind " << kind;
            }
        }
    }
}

// Pictures of several strips, one for each way a strip is compressed: noise,
// a tile repeated across (noisy, but matches pay), a smooth ramp, palette
// indices. The bytes must not depend on the thread count, and every strip
// must join the one stream the decoder reads.
TEST(PngWriter, TheSameBytesOnAnyNumberOfThreads) {
    std::mt19937 rnd(5);
    // Calls `pixel` row by row from the left. The order matters for the cases that draw from
    // `rnd`: adding or moving one changes the noise of those after it.
    auto make = [&](uint32_t w, uint32_t h, auto pixel) {
        Picture p;
        p.width = w;
        p.height = h;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t c = pixel(x, y);
                p.rgb.insert(p.rgb.end(), {static_cast<uint8_t>(c >> 16),
                                           static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
            }
        return p;
    };
    // The random tile repeats every 64 pixels across and down, so a row has no smoothness to
    // filter but plenty of earlier bytes to match.
    std::vector<uint32_t> tile(64 * 64);
    for (uint32_t& c : tile) c = rnd() & 0xFFFFFF;
    const struct {
        const char* name;
        Picture picture;
    } cases[] = {
        {"noise", make(700, 800, [&](uint32_t, uint32_t) { return rnd() & 0xFFFFFF; })},
        // Noise comes out in stored blocks, which start on a byte: a strip
        // of it after one of flat colour starts wherever that one ended.
        {"noise between flat bands", make(1000, 640, [&](uint32_t, uint32_t y) {
             // Bands of 64 rows alternate. In a flat band each row has one colour and only red
             // changes with y: row 40 gives 280 & 0xFF = 24, so 0x18285A.
             return (y / 64) % 2 == 0 ? (y * 7 & 0xFF) << 16 | 0x285A : rnd() & 0xFFFFFF;
         })},
        {"tile", make(1000, 600, [&](uint32_t x, uint32_t y) { return tile[(y % 64) * 64 + x % 64]; })},
        {"ramp", make(900, 700, [](uint32_t x, uint32_t y) { return (x / 4) << 16 | (y / 3) << 8 | ((x + y) & 0xFF); })},
        {"palette", make(1700, 1300, [](uint32_t x, uint32_t y) { return ((x / 37 + y / 23) % 16) * 0x0F0F0F; })},
        // Strips that go into the stream unfiltered beside strips filtered
        // row by row: each starts from the other's bytes.
        {"rings and tiles", make(1000, 1200, [&](uint32_t x, uint32_t y) {
             // Rows 0-249, 500-749 and 1000-1199 hold rings, the rows between them tiles.
             if ((y / 250) % 2 == 1) return tile[(y % 64) * 64 + x % 64];
             const double d = sqrt((x - 500.0) * (x - 500.0) + (y % 500 - 250.0) * (y % 500 - 250.0));
             // The farthest pixel from the centre is sqrt(500² + 250²), about 559.02, away, which
             // gives v = 254. Dividing by 560 thus keeps v within a byte and 255 - v from going
             // below zero.
             const uint32_t v = static_cast<uint32_t>(d * 255 / 560);
             return v << 16 | (255 - v) << 8 | (v / 2 + 60);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> first;
        for (unsigned threads : {1u, 3u, 0u}) {
            MemoryStream s;
            std::string error;
            ASSERT_TRUE(writeAll(OutputKind::Png, c.picture, &s, &error, threads)) << error;
            // The single-threaded run comes first and becomes the reference. Only it is decoded,
            // because the other runs must match it byte for byte.
            if (first.empty()) {
                first = s.bytes;
                Decoded d = decode(s.bytes);
                EXPECT_EQ(c.picture.width, d.width);
                EXPECT_TRUE(c.picture.rgb == d.rgb);
                if (strcmp(c.name, "rings and tiles") == 0) {
                    // The row length assumes three bytes a pixel, which holds because the rings
                    // and tiles have far more than 256 colours and so need RGB.
                    const std::vector<uint8_t> filters = rowFilters(s.bytes, c.picture.width * 3);
                    ASSERT_EQ(c.picture.height, filters.size());
                    size_t run = 0, longest = 0, filtered = 0;
                    for (uint8_t f : filters) {
                        // `run` counts neighbouring rows with filter 0 and restarts at any other
                        // filter, while `filtered` counts the rest over the whole picture. Both
                        // must reach 150, or the case no longer mixes the two sorts of strip it is
                        // there for.
                        run = f == 0 ? run + 1 : 0;
                        longest = std::max(longest, run);
                        filtered += f != 0;
                    }
                    EXPECT_GE(longest, 150u) << "no strip went in unfiltered";
                    EXPECT_GE(filtered, 150u) << "no strip went in filtered";
                }
            } else {
                EXPECT_TRUE(first == s.bytes) << threads << " threads";
            }
        }
    }
}

TEST(PngWriter, TextBetweenFlatRowsIsJudgedByTheText) {
    // Gray lines of "text" (glyphs of a small font, words of them repeated)
    // on a flat background, lying where samples spread evenly over a
    // strip's rows would find flat colour only: a strip of 1,001-byte rows
    // is 130 rows, sampled at rows 24-40 and 89-105.
    std::mt19937 rnd(9);
    constexpr uint32_t kW = 1000, kH = 390, kGlyphW = 10, kGlyphH = 14;
    std::vector<std::vector<uint8_t>> glyphs(48, std::vector<uint8_t>(kGlyphW * kGlyphH, 230));
    // About three pixels in ten become dark, 40 to 119, and the others keep the background's 230.
    for (auto& g : glyphs)
        for (uint8_t& v : g)
            if (rnd() % 10 < 3) v = static_cast<uint8_t>(40 + rnd() % 80);
    std::vector<std::vector<int>> words(40);
    for (auto& w : words)
        for (size_t n = 2 + rnd() % 6; n-- > 0;) w.push_back(static_cast<int>(rnd() % glyphs.size()));
    std::vector<uint8_t> gray(size_t{kW} * kH, 230);
    auto textRows = [](uint32_t y) {
        // Within each 130 rows, text may lie in rows 0-19, 45-79 and 110-129. The gaps, 20-44 and
        // 80-109, contain the sampled rows 24-40 and 89-105.
        const uint32_t r = y % 130;
        return r < 20 || (r >= 45 && r < 80) || r >= 110;
    };
    for (uint32_t top = 0; top + kGlyphH <= kH; top += kGlyphH + 2) {
        // Testing the first and last row is enough, because both gaps are longer than the 14 rows
        // of a glyph. A line at row 16 would end at 29 and is skipped; one at 48 ends at 61 and is
        // drawn.
        if (!textRows(top) || !textRows(top + kGlyphH - 1)) continue;
        for (uint32_t x = 4; x + 60 < kW;) {
            for (int gi : words[rnd() % words.size()]) {
                for (uint32_t gy = 0; gy < kGlyphH; ++gy)
                    memcpy(&gray[size_t{top + gy} * kW + x], &glyphs[gi][gy * kGlyphW], kGlyphW);
                x += kGlyphW;
            }
            x += kGlyphW;
        }
    }
    Picture p;
    p.width = kW;
    p.height = kH;
    // Equal channels make the picture gray, and its levels need 8 bits, so a filtered row is 1 +
    // 1,000 bytes. That is where the 1,001 above comes from.
    for (uint8_t v : gray) p.rgb.insert(p.rgb.end(), {v, v, v});
    MemoryStream s;
    std::string error;
    ASSERT_TRUE(writeAll(OutputKind::Png, p, &s, &error)) << error;
    size_t idat = 0;
    for (size_t at = 8; at + 12 <= s.bytes.size();) {
        const uint32_t len = uint32_t{s.bytes[at]} << 24 | s.bytes[at + 1] << 16 |
                             s.bytes[at + 2] << 8 | s.bytes[at + 3];
        // Only the compressed data is added up, so chunk overhead doesn't blur the comparison with
        // a bare zlib stream.
        if (memcmp(&s.bytes[at + 4], "IDAT", 4) == 0) idat += len;
        at += 12 + len;
    }
    // Against one level-9 stream of the rows unfiltered.
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < kH; ++y) {
        // Each row gets the filter byte 0, so the reference compresses the same layout that an
        // unfiltered PNG would.
        rows.push_back(0);
        rows.insert(rows.end(), gray.begin() + size_t{y} * kW, gray.begin() + size_t{y + 1} * kW);
    }
    // `bound` is the buffer's capacity going into `compress2` and the compressed length coming
    // out, so the buffer has to be sized before the call.
    uLongf bound = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> one(bound);
    ASSERT_EQ(Z_OK, compress2(one.data(), &bound, rows.data(), static_cast<uLong>(rows.size()), 9));
    // One percent is allowed on top: against 50,000 bytes the writer may use up to 50,500.
    EXPECT_LE(idat, bound + bound / 100) << "unfiltered in one stream: " << bound;
}

namespace {

struct Progress {
    uint64_t calls = 0, lastDone = 0, lastTotal = 0;
    bool ordered = true;
    static void fn(void* ctx, uint64_t done, uint64_t total) {
        Progress* p = static_cast<Progress*>(ctx);
        // Each step must go strictly beyond the last, so a first call with `done` at 0 would also
        // count as out of order. One bad step leaves `ordered` false for good. The total may
        // differ between calls, as it does when the first pass stops early.
        p->ordered = p->ordered && done > p->lastDone && done <= total;
        p->calls++;
        p->lastDone = done;
        p->lastTotal = total;
    }
};

}  // namespace

TEST(ConvertXwd, StreamsEveryKindFromAFile) {
    // Few colours: the first pass reads every row. Many in the first rows:
    // it stops there, and the count shrinks to what is read.
    const Picture pictures[] = {pictureOf(distinctColors(12), 33, 21),
                                pictureOf(distinctColors(5000), 200, 40)};
    FilterModule filter = hosttest::linkedFilter();
    for (const Picture& p : pictures) {
        hosttest::TempFile file(hosttest::trueColorXwd(p.width, p.height, p.rgb));
        const bool fewColors = p.width == 33;
        // PGM and PBM are left out because the pixels are compared exactly.
        for (OutputKind kind : {OutputKind::Png, OutputKind::Ppm, OutputKind::Pam, OutputKind::Bmp}) {
            SCOPED_TRACE(kindName(kind));
            MemoryStream s;
            Progress progress;
            ConvertOptions options;
            options.progress = Progress::fn;
            options.progressContext = &progress;
            Failure failure;
            ASSERT_TRUE(convertXwd(filter, file.path(), kind, s, options, &failure)) << failure.text;
            Decoded d = decode(s.bytes);
            EXPECT_EQ(p.width, d.width);
            EXPECT_TRUE(p.rgb == d.rgb);
            EXPECT_TRUE(progress.ordered);
            // The last call has to report completion, even where the total shrank on the way.
            EXPECT_EQ(progress.lastTotal, progress.lastDone);
            if (kind != OutputKind::Png)
                EXPECT_EQ(p.height, progress.lastTotal);
            else if (fewColors)
                EXPECT_EQ(2u * p.height, progress.lastTotal);
            else
                EXPECT_LT(progress.lastTotal, p.height + 5u);
        }
    }
    filter.info = filter.load = filter.save = nullptr;
}

TEST(ConvertXwd, AWriteFailureMidStreamFailsWithTheReason) {
    Picture p = pictureOf(distinctColors(5000), 200, 120);
    hosttest::TempFile file(hosttest::trueColorXwd(p.width, p.height, p.rgb));
    FilterModule filter = hosttest::linkedFilter();
    for (OutputKind kind : {OutputKind::Png, OutputKind::Ppm, OutputKind::Pgm, OutputKind::Pam,
                            OutputKind::Bmp}) {
        SCOPED_TRACE(kindName(kind));
        MemoryStream s;
        // A PPM row takes 600 bytes here, so the stream fills in the fourth row, after the header
        // and some rows have gone out.
        s.failAt = 2000;  // some rows in
        Failure failure;
        EXPECT_FALSE(convertXwd(filter, file.path(), kind, s, ConvertOptions(), &failure));
        // `convertXwd` puts its own prefix before the stream's reason, while the writers used
        // directly pass that reason on bare.
        EXPECT_EQ(std::string("write failed: ") + kNoSpace, failure.text);
        EXPECT_TRUE(failure.kind == FailureKind::System && failure.subject == Subject::Output);
    }
    filter.info = filter.load = filter.save = nullptr;
}

TEST(ConvertXwd, RefusesBeforeWritingAnything) {
    FilterModule filter = hosttest::linkedFilter();
    Picture colour = pictureOf({0x000000, 0xFFFFFF, 0xFF0000}, 8, 4);
    hosttest::TempFile colourFile(hosttest::trueColorXwd(colour.width, colour.height, colour.rgb));
    // A header whose rows could not be held: no pixel data behind it at all.
    hosttest::TempFile wideFile(hosttest::trueColorXwd(kMaxRowPixels + 1, 1, {}));
    // Headers only, again: a BMP past 4 GiB, and one too large to hold.
    hosttest::TempFile hugeFile(hosttest::trueColorXwd(40000, 40000, {}));
    hosttest::TempFile bigFile(hosttest::trueColorXwd(9000, 8000, {}));
    struct Case {
        const char* name;
        const std::string& path;
        OutputKind kind;
        bool seekable;
        const char* says;
    } cases[] = {
        {"PBM of colours", colourFile.path(), OutputKind::Pbm, true, "only black and white"},
        {"rows too wide for PNG", wideFile.path(), OutputKind::Png, true, "too wide for this host"},
        {"rows too wide for PPM", wideFile.path(), OutputKind::Ppm, true, "too wide for this host"},
        {"BMP past 4 GiB", hugeFile.path(), OutputKind::Bmp, true, "too large for BMP"},
        {"BMP to hold, unseekable", bigFile.path(), OutputKind::Bmp, false, "can seek"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s;
        s.canSeek = c.seekable;
        Failure failure;
        EXPECT_FALSE(convertXwd(filter, c.path, c.kind, s, ConvertOptions(), &failure));
        // Each refusal is charged to the input, unlike a failed write, which names the output.
        // Nothing may have been written by then, not even a header.
        EXPECT_TRUE(failure.subject == Subject::Input) << failure.text;
        EXPECT_NE(std::string::npos, failure.text.find(c.says)) << failure.text;
        EXPECT_TRUE(s.bytes.empty());
    }
    filter.info = filter.load = filter.save = nullptr;
}

TEST(OutputKinds, NamesAndExtensions) {
    // A bare format name is accepted only as a name and an extension only in a path, both in
    // either case. The last extension decides, and one in a directory's name doesn't count. Where
    // both flags are false, `kind` is not looked at.
    struct Case {
        const char* text;
        bool byName, byPath;
        OutputKind kind;
    } cases[] = {
        {"png", true, false, OutputKind::Png},   {"PGM", true, false, OutputKind::Pgm},
        {"a/b.Pbm", false, true, OutputKind::Pbm}, {"x.pam", false, true, OutputKind::Pam},
        {"x.tar.bmp", false, true, OutputKind::Bmp}, {"x.ppm", false, true, OutputKind::Ppm},
        {"x.jpg", false, false, OutputKind::Png}, {"dir.png/x", false, false, OutputKind::Png},
        {"", false, false, OutputKind::Png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // `k` starts as PPM, so any other kind found in it afterwards must have been set by the
        // call.
        OutputKind k = OutputKind::Ppm;
        EXPECT_EQ(c.byName, outputKindFromName(c.text, &k));
        if (c.byName) {
            EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(k));
        }
        k = OutputKind::Ppm;
        EXPECT_EQ(c.byPath, outputKindFromPath(c.text, &k));
        if (c.byPath) {
            EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(k));
        }
    }
    EXPECT_TRUE(outputNeedsSeek(OutputKind::Bmp));
    EXPECT_FALSE(outputNeedsSeek(OutputKind::Ppm));
}

// --- a callback that throws ------------------------------------------------

// Throws what `kind` says at the third progress step.
struct ThrowingProgress {
    int kind = 0;  // 0 bad_alloc, 1 any other exception
    int calls = 0;
    static void fn(void* self, uint64_t, uint64_t) {
        ThrowingProgress* p = static_cast<ThrowingProgress*>(self);
        // The count goes up before the test, so calls after the throwing one are still counted.
        // That lets the test show that none came.
        if (++p->calls != 3) return;
        if (p->kind == 0) throw std::bad_alloc();
        throw std::runtime_error("thrown in a callback");
    }
};

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    // `-A` lists hidden files too, so a leftover temporary file shows up whatever its name. The
    // names keep their newline, which does no harm since only emptiness is tested.
    std::string cmd = "ls -A '" + dir + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[512];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr) names.push_back(line);
    if (p != nullptr) pclose(p);
    return names;
}

// The exception stops the module through the callback's stop value, the
// call fails with the reason, and the output's temporary file goes with it;
// the next call is not charged with the old fault.
TEST(Callbacks, AThrowStopsTheCallWithItsReasonAndLeavesNoFile) {
    Picture p = pictureOf(distinctColors(300), 40, 30);
    hosttest::TempFile file(hosttest::trueColorXwd(p.width, p.height, p.rgb));
    FilterModule filter = hosttest::linkedFilter();
    char tmpl[] = "/tmp/hostcbXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string target = dir + "/out";
    RgbPicture picture;
    ASSERT_TRUE(picture.resize(p.width, p.height));
    // One copy fills the whole picture, which relies on `RgbPicture` keeping its rows next to each
    // other without padding, as `p.rgb` does.
    memcpy(picture.row(0), p.rgb.data(), p.rgb.size());
    // Indexed by `kind`, so the order must match the numbering in `ThrowingProgress`.
    const char* const says[] = {"out of memory", "a host callback failed"};
    for (int kind = 0; kind < 2; ++kind) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(std::string(save ? "save, " : "load, ") + says[kind]);
            ThrowingProgress thrower;
            thrower.kind = kind;
            FileOutput out;
            std::string error;
            Failure opened;
            bool ok;
            if (save) {
                // Saving goes through a file name, so the module writes to `writeName()` and the
                // error begins with that name. Converting writes to `out` as a stream, and its
                // failure text is the bare reason.
                ASSERT_TRUE(out.openByName(target + ".xwd", &opened)) << failureLine(opened);
                SaveOptions options;
                options.progress = ThrowingProgress::fn;
                options.progressContext = &thrower;
                ok = saveXwd(filter, picture, out.writeName(), options, &error);
                EXPECT_EQ(out.writeName() + ": " + says[kind], error);
            } else {
                ASSERT_TRUE(out.open(target + ".png", false, &opened)) << failureLine(opened);
                ConvertOptions options;
                options.progress = ThrowingProgress::fn;
                options.progressContext = &thrower;
                Failure failure;
                ok = convertXwd(filter, file.path(), OutputKind::Png, out, options, &failure);
                EXPECT_EQ(says[kind], failure.text);
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(3, thrower.calls) << "no callback after the one that threw";
            // The output has to be abandoned before the directory is listed, and the directory
            // must be empty after every round for `rmdir` to succeed at the end.
            out.abandon();
            EXPECT_TRUE(namesIn(dir).empty());
        }
    }
    // The same `filter` has been through four throws by now. A plain conversion must succeed with
    // it, which shows that no stored exception is left behind.
    MemoryStream s;
    Failure failure;
    EXPECT_TRUE(convertXwd(filter, file.path(), OutputKind::Ppm, s, ConvertOptions(), &failure)) << failure.text;
    rmdir(dir.c_str());
    filter.info = filter.load = filter.save = nullptr;
}
