// Rows as the host receives them: the layout rules for every storage layout,
// row flags and indices, where the plane rows are read from, and the merge.
#include <gtest/gtest.h>

#include <functional>

#include "reader/planes.h"
#include "tests/unit/reader_support.h"

namespace {

using testcore::Op;
using namespace readertest;
using Bytes = std::vector<uint8_t>;

// Clears the recorded core calls before each TEST_F, so a test can index the log from its start.
// SetUp runs once per test, so tests that loop over cases call testcore::reset() again for each
// case.
class ReaderRows : public ::testing::Test {
protected:
    void SetUp() override { testcore::reset(); }
};

// Host row bytes for a header: depth bits a pixel up to 8, else 4 bytes,
// padded to 32 bits.
uint32_t hostRowBytes(uint32_t width, uint32_t depth) {
    // The division rounds the bit count up to whole 32-bit words. Width 33 at depth 8 is 264 bits;
    // (264 + 31) / 32 = 9 words, or 36 bytes. Depth 0 gives 0 bytes, which only the refused cases
    // reach.
    return depth > 8 ? width * 4 : ((width * depth + 31) / 32) * 4;
}

// Takes its own copy, so a table entry stays as written. resize cuts as well as pads: an expected
// row longer than n loses its tail before it is compared.
Bytes padTo(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
}

// Plane rows of a 1-row XYPixmap whose pixel values are `values`, depth
// planes of `planeBytes` each, the most significant plane first.
Bytes planesOf(const std::vector<uint32_t>& values, uint32_t depth, uint32_t planeBytes) {
    // For the values 1 to 8 at depth 4, the first plane holds bit 3, set only in the last value,
    // so its first byte is 0x01. The last plane holds bit 0, set in 1, 3, 5 and 7, giving 0xaa.
    Bytes out;
    for (uint32_t j = 0; j < depth; ++j) {
        // planeBytes must be at least values.size() / 8 rounded up, since the write to plane[x /
        // 8] is not bounds checked. Bytes past the last pixel stay 0 as row padding.
        Bytes plane(planeBytes, 0);
        for (size_t x = 0; x < values.size(); ++x)
            if ((values[x] >> (depth - 1 - j)) & 1) plane[x / 8] |= 0x80 >> (x % 8);
        out.insert(out.end(), plane.begin(), plane.end());
    }
    return out;
}

struct RowCase {
    const char* name;
    // Changes only the fields the case is about, on a fresh X11Fields. LayoutRules then overwrites
    // ncolors with the size of colors, so setting it here has no effect.
    std::function<void(X11Fields&)> setup;
    // Colormap entries with 16-bit levels, of which the host sees the high byte: a level of 0x4000
    // comes out as 0x40. Left empty, the file has no colormap.
    std::vector<Rgb16> colors;
    Bytes stored;    // the pixel data of the one row (all planes for XYPixmap)
    Bytes expected;  // the host row; empty when refused
    // Selects the checks LayoutRules makes: RESULT_OK needs exactly one row equal to expected,
    // while another result needs that no row was delivered.
    int32_t result;
};

// One row per case; the fields not set keep the X11Fields defaults
// (ZPixmap, LSBFirst bytes, MSBFirst bits, unit 8, pad 8).
std::vector<RowCase> ruleCases() {
    // 1-bit ZPixmap row of 32 pixels, which fills its 4 bytes exactly, so no padding bits blur the
    // effect of a byte exchange or a bit reversal. Arguments of 0 mean LSBFirst and 1 MSBFirst.
    auto z1 = [](uint32_t byteOrder, uint32_t bitOrder, uint32_t unit, uint32_t pad) {
        return [=](X11Fields& f) {
            f.pixmap_depth = 1; f.bits_per_pixel = 1; f.pixmap_width = 32; f.bytes_per_line = 4;
            f.byte_order = byteOrder; f.bitmap_bit_order = bitOrder; f.bitmap_unit = unit;
            f.bitmap_pad = pad;
        };
    };
    // Runs the given setup first and sets the format after it, so the format wins. With format 0
    // (XYBitmap) the 1-bit rules are expected to give the same bytes as for ZPixmap.
    auto withFormat = [](std::function<void(X11Fields&)> s, uint32_t format) {
        return [=](X11Fields& f) { s(f); f.pixmap_format = format; };
    };
    // Four different bytes, so that an exchange by 16 bits (2, 1, 4, 3), one by 32 bits (4, 3, 2,
    // 1) and none at all can be told apart.
    const Bytes b1234 = {0x01, 0x02, 0x03, 0x04};
    // Pixels narrower than a byte. The width is the pixels in one byte times 2, so the row fills
    // its 2 stored bytes: 4 pixels at 4 bits, 8 pixels at 2 bits. The host row is padded to 32
    // bits, hence the two zero bytes at the end of the expected rows.
    auto sub = [](uint32_t bpp, uint32_t byteOrder, uint32_t bitOrder, uint32_t unit) {
        return [=](X11Fields& f) {
            f.pixmap_depth = bpp; f.bits_per_pixel = bpp; f.pixmap_width = 8 / bpp * 2;
            f.bytes_per_line = 2; f.byte_order = byteOrder; f.bitmap_bit_order = bitOrder;
            f.bitmap_unit = unit; f.visual_class = 0;
        };
    };
    // Pixels wider than a byte. The stored row is rounded up to 4 bytes: two 24-bit pixels take 6
    // bytes and are stored in 8. The masks stay 0, so the reader must choose them from the depth:
    // 565 at 16, 555 at 15, ff0000/ff00/ff at 24 and 32, and a refusal at 12.
    auto deep = [](uint32_t depth, uint32_t bpp, uint32_t byteOrder, uint32_t width) {
        return [=](X11Fields& f) {
            f.pixmap_depth = depth; f.bits_per_pixel = bpp; f.pixmap_width = width;
            f.bytes_per_line = (width * bpp / 8 + 3) / 4 * 4; f.byte_order = byteOrder;
            f.bitmap_unit = 32; f.bitmap_pad = 32; f.visual_class = 4;
        };
    };
    // Sets the masks after the wrapped setup. Their width sets the scaling, which rounds to
    // nearest: in the 30-bit half case the pixel 0x80000 under the green mask 0xffc00 is 512 of
    // 1023, and 512 * 255 / 1023 = 127.6 becomes 128.
    auto masks = [](std::function<void(X11Fields&)> s, uint32_t r, uint32_t g, uint32_t b) {
        return [=](X11Fields& f) { s(f); f.red_mask = r; f.green_mask = g; f.blue_mask = b; };
    };
    // Two colormaps for channel lookups. The identity one gives every 8-bit channel its own value
    // back, so 32-bit pixels may be kept with their fourth byte. The other changes red only, which
    // forces the lookup and a fourth byte of 0.
    std::vector<Rgb16> identity256, redInverted;
    for (uint32_t i = 0; i < 256; ++i) {
        // Repeats the byte in both halves, so the high byte of the level is i itself: 0x12 becomes
        // 0x1212, and 0xff the full level 0xffff.
        uint16_t v = static_cast<uint16_t>(i * 0x0101);
        identity256.push_back({v, v, v});
        // Only red is inverted, which shows that each channel indexes its own column: red 0x10
        // becomes 255 - 16 = 0xef, while green 0x20 and blue 0x30 come back unchanged.
        redInverted.push_back({static_cast<uint16_t>((255 - i) << 8), v, v});
    }
    // XYPixmap with plane rows of 4 bytes, enough for 32 pixels; a width of 33 is therefore
    // refused. With the first plane as the high bit, planes 0xa0 and 0xc0 give the pixels 3, 1, 2,
    // 0 and then zeros, packed as 11 01 10 00 = 0xd8.
    auto xy = [](uint32_t depth, uint32_t width, uint32_t byteOrder, uint32_t bitOrder,
                 uint32_t unit) {
        return [=](X11Fields& f) {
            f.pixmap_format = 1; f.pixmap_depth = depth; f.pixmap_width = width;
            f.byte_order = byteOrder; f.bitmap_bit_order = bitOrder; f.bitmap_unit = unit;
            f.bitmap_pad = 32; f.bytes_per_line = 4; f.visual_class = depth > 8 ? 4 : 3;
        };
    };

    // The order of the two steps shows in the 32-bit MSB/LSB case: 01 02 03 04 is exchanged to 04
    // 03 02 01, then the bits of each byte are reversed to 20 c0 40 80. In the 565 scaling case
    // the pixel 0x8401 holds red 16 of 31, green 32 of 63 and blue 1 of 31, which round to 132,
    // 130 and 8.
    return {
        // 1: 1-bit data. Exchange by unit when byte and bit order differ,
        // then reverse the bits when the bit order is LSBFirst.
        {"1 MSB/MSB unit 32 as stored", z1(1, 1, 32, 32), {}, b1234, b1234, RESULT_OK},
        {"1 LSB/MSB unit 32 exchanged", z1(0, 1, 32, 32), {}, b1234, {4, 3, 2, 1}, RESULT_OK},
        {"1 LSB/MSB unit 16 exchanged", z1(0, 1, 16, 16), {}, b1234, {2, 1, 4, 3}, RESULT_OK},
        {"1 LSB/MSB unit 8 as stored", z1(0, 1, 8, 8), {}, b1234, b1234, RESULT_OK},
        {"1 MSB/LSB unit 32 exchanged, reversed", z1(1, 0, 32, 32), {}, b1234,
         {0x20, 0xc0, 0x40, 0x80}, RESULT_OK},
        {"1 MSB/LSB unit 16 exchanged, reversed", z1(1, 0, 16, 16), {}, {0x01, 0x02, 0, 0},
         {0x40, 0x80, 0, 0}, RESULT_OK},
        {"1 LSB/LSB unit 32 reversed", z1(0, 0, 32, 32), {}, {0x01, 0xa0, 0x0f, 0x00},
         {0x80, 0x05, 0xf0, 0x00}, RESULT_OK},
        {"1 LSB/LSB unit 24 reversed, no exchange", z1(0, 0, 24, 32), {}, b1234,
         {0x80, 0x40, 0xc0, 0x20}, RESULT_OK},
        {"1 XYBitmap MSB/LSB unit 32", withFormat(z1(1, 0, 32, 32), 0), {}, b1234,
         {0x20, 0xc0, 0x40, 0x80}, RESULT_OK},
        {"1 refused: exchange by unit 24", z1(0, 1, 24, 32), {}, b1234, {}, RESULT_BAD_FORMAT},
        {"1 refused: MSBFirst unit 24", z1(1, 1, 24, 32), {}, b1234, {}, RESULT_BAD_FORMAT},
        {"1 refused: MSBFirst unit 16 pad 32", z1(1, 1, 16, 32), {}, b1234, {},
         RESULT_BAD_FORMAT},
        {"1 refused: XYBitmap MSBFirst unit 16 pad 32", withFormat(z1(1, 0, 16, 32), 0), {},
         b1234, {}, RESULT_BAD_FORMAT},
        // 2: 2- and 4-bit pixels, first pixel to the high bits only when
        // bytes and bits are both LSBFirst; the unit plays no part.
        {"2 4-bit LSB/LSB reordered", sub(4, 0, 0, 8), {}, {0x21, 0x43},
         {0x12, 0x34, 0, 0}, RESULT_OK},
        {"2 4-bit LSB/LSB unit 32 reordered", sub(4, 0, 0, 32), {}, {0x21, 0x43},
         {0x12, 0x34, 0, 0}, RESULT_OK},
        {"2 4-bit LSB/MSB as stored", sub(4, 0, 1, 8), {}, {0x21, 0x43}, {0x21, 0x43, 0, 0},
         RESULT_OK},
        {"2 4-bit MSB/LSB as stored", sub(4, 1, 0, 8), {}, {0x21, 0x43}, {0x21, 0x43, 0, 0},
         RESULT_OK},
        {"2 4-bit MSB/MSB unit 32 as stored", sub(4, 1, 1, 32), {}, {0x21, 0x43},
         {0x21, 0x43, 0, 0}, RESULT_OK},
        {"2 2-bit LSB/LSB reordered", sub(2, 0, 0, 8), {}, {0xe4, 0x1b}, {0x1b, 0xe4, 0, 0},
         RESULT_OK},
        // 3: 8-bit pixels as stored, whatever the orders.
        {"3 8-bit LSB/LSB as stored", [](X11Fields& f) { f.bitmap_bit_order = 0; }, {},
         {0x01, 0xa0, 0x0f, 0x80}, {0x01, 0xa0, 0x0f, 0x80}, RESULT_OK},
        {"3 8-bit MSB/LSB unit 32 as stored",
         [](X11Fields& f) { f.byte_order = 1; f.bitmap_bit_order = 0; f.bitmap_unit = 32;
                            // Byte and bit order differ here with unit 32, which would exchange
                            // and reverse 1-bit data. Pixels of 8 bits must come through
                            // untouched.
                            f.bitmap_pad = 32; },
         {}, {0x01, 0xa0, 0x0f, 0x80}, {0x01, 0xa0, 0x0f, 0x80}, RESULT_OK},
        {"3 8-bit LSB unit 24 as stored", [](X11Fields& f) { f.bitmap_unit = 24; }, {},
         {9, 8, 7, 6}, {9, 8, 7, 6}, RESULT_OK},
        {"3 refused: 8-bit MSBFirst unit 24",
         [](X11Fields& f) { f.byte_order = 1; f.bitmap_unit = 24; }, {}, {9, 8, 7, 6}, {},
         RESULT_BAD_FORMAT},
        // 4: 16, 24 and 32-bit pixels of bpp/8 bytes in byte_order; shown as
        // blue, green, red, 0 (rule 6).
        {"4 16-bit LSB 565", deep(16, 16, 0, 2), {}, {0x00, 0xf8, 0x1f, 0x00},
         {0, 0, 255, 0, 255, 0, 0, 0}, RESULT_OK},
        {"4 16-bit MSB 565", deep(16, 16, 1, 2), {}, {0xf8, 0x00, 0x07, 0xe0},
         {0, 0, 255, 0, 0, 255, 0, 0}, RESULT_OK},
        {"4 24-bit in 3 bytes, LSB", deep(24, 24, 0, 2), {},
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0},
         {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0}, RESULT_OK},
        {"4 24-bit in 3 bytes, MSB, unit 32", deep(24, 24, 1, 2), {},
         {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0},
         {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0}, RESULT_OK},
        {"4 32-bit LSB kept with its fourth byte", deep(24, 32, 0, 2), {},
         {0x33, 0x22, 0x11, 0xaa, 0x66, 0x55, 0x44, 0x55},
         {0x33, 0x22, 0x11, 0xaa, 0x66, 0x55, 0x44, 0x55}, RESULT_OK},
        {"4 32-bit MSB kept with its fourth byte", deep(32, 32, 1, 2), {},
         {0xaa, 0x11, 0x22, 0x33, 0x55, 0x44, 0x55, 0x66},
         {0x33, 0x22, 0x11, 0xaa, 0x66, 0x55, 0x44, 0x55}, RESULT_OK},
        {"4 32-bit, masks in another order: fourth byte 0",
         masks(deep(24, 32, 0, 2), 0xff, 0xff00, 0xff0000), {},
         {0x33, 0x22, 0x11, 0xaa, 0x66, 0x55, 0x44, 0x55},
         {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0}, RESULT_OK},
        {"4 32-bit, identity colormap: kept", deep(24, 32, 0, 1), identity256,
         {0x11, 0x22, 0x33, 0xaa}, {0x11, 0x22, 0x33, 0xaa}, RESULT_OK},
        // Masks given, or all three 0 at depth 24 or 32 (the cases above):
        // kept alike. Zero masks at another depth stand for other masks.
        {"4 32-bit, masks ff0000, ff00, ff given: kept",
         masks(deep(24, 32, 0, 1), 0xff0000, 0xff00, 0xff), {}, {0x11, 0x22, 0x33, 0xaa},
         {0x11, 0x22, 0x33, 0xaa}, RESULT_OK},
        {"4 depth 16 in 32-bit pixels, zero masks: 565, fourth byte 0", deep(16, 32, 0, 1), {},
         {0x00, 0xf8, 0x00, 0xaa}, {0, 0, 255, 0}, RESULT_OK},
        // 5: depth up to 8 in wider pixels, repacked to depth bits.
        {"5 depth 4 in 8-bit pixels",
         [](X11Fields& f) { f.pixmap_depth = 4; f.pixmap_width = 3; }, {}, {0x01, 0x0f, 0x0a, 0},
         {0x1f, 0xa0, 0, 0}, RESULT_OK},
        {"5 depth 3 in 8-bit pixels",
         [](X11Fields& f) { f.pixmap_depth = 3; f.pixmap_width = 3; }, {}, {7, 0, 5, 0},
         {0xe2, 0x80, 0, 0}, RESULT_OK},
        {"5 depth 1 in 8-bit pixels", [](X11Fields& f) { f.pixmap_depth = 1; }, {},
         {1, 0, 1, 1}, {0xb0, 0, 0, 0}, RESULT_OK},
        {"5 depth 4 in 16-bit MSB pixels",
         [](X11Fields& f) { f.pixmap_depth = 4; f.bits_per_pixel = 16; f.pixmap_width = 2;
                            // Two bytes a pixel, high byte first, so the stored values are 0x0005
                            // and 0x000c. Only their low 4 bits are kept, packed first pixel high
                            // into 0x5c.
                            f.byte_order = 1; f.bitmap_unit = 16; f.bitmap_pad = 16; },
         {{0, 0, 0}}, {0x00, 0x05, 0x00, 0x0c}, {0x5c, 0, 0, 0}, RESULT_OK},
        {"5 depth 2 in 4-bit LSB/LSB pixels",
         [](X11Fields& f) { f.pixmap_depth = 2; f.bits_per_pixel = 4; f.pixmap_width = 4;
                            // With both orders LSBFirst the low nibble is the first pixel, so 0x21
                            // 0x03 reads as 1, 2, 3, 0. Packed at 2 bits each that is 01 10 11 00
                            // = 0x6c.
                            f.bitmap_bit_order = 0; f.bytes_per_line = 2; },
         {}, {0x21, 0x03}, {0x6c, 0, 0, 0}, RESULT_OK},
        // 6: channels by mask, from the colormap when it holds the value,
        // else scaled to 0..255.
        {"6 565 scaled", deep(16, 16, 0, 1), {}, {0x01, 0x84, 0, 0},
         {8, 130, 132, 0}, RESULT_OK},
        {"6 555 zero masks at depth 15", deep(15, 16, 0, 1), {}, {0x1f, 0x7c, 0, 0},
         {255, 0, 255, 0}, RESULT_OK},
        {"6 30-bit masks", masks(deep(30, 32, 0, 1), 0x3ff00000, 0xffc00, 0x3ff), {},
         {0x00, 0x00, 0xf0, 0x3f}, {0, 0, 255, 0}, RESULT_OK},
        {"6 30-bit half", masks(deep(30, 32, 0, 1), 0x3ff00000, 0xffc00, 0x3ff), {},
         {0x00, 0x00, 0x08, 0x00}, {0, 128, 0, 0}, RESULT_OK},
        {"6 colormap channel lookup", deep(24, 32, 0, 1), redInverted,
         {0x30, 0x20, 0x10, 0xaa}, {0x30, 0x20, 0xef, 0}, RESULT_OK},
        {"6 colormap of 16: lookup below, scale above", deep(24, 24, 0, 1),
         std::vector<Rgb16>(16, Rgb16{0x4000, 0x4000, 0x4000}), {0x0f, 0x10, 0xff, 0},
         {0x40, 0x10, 0xff, 0}, RESULT_OK},
        // A colormap whose every entry is black holds no levels (Xvfb's
        // framebuffer file): the channels scale as without one. One entry
        // with a level makes the whole colormap count.
        {"6 all-black colormap of 64: scaled", deep(16, 16, 0, 1),
         std::vector<Rgb16>(64, Rgb16{0, 0, 0}), {0x01, 0x84, 0, 0}, {8, 130, 132, 0},
         RESULT_OK},
        {"6 all-black colormap of 1024 at 30 bits: scaled",
         masks(deep(30, 32, 0, 1), 0x3ff00000, 0xffc00, 0x3ff),
         std::vector<Rgb16>(1024, Rgb16{0, 0, 0}), {0x00, 0x00, 0x08, 0x00}, {0, 128, 0, 0},
         RESULT_OK},
        {"6 all-black colormap of 256, 32-bit pixels kept", deep(24, 32, 0, 1),
         std::vector<Rgb16>(256, Rgb16{0, 0, 0}), {0x11, 0x22, 0x33, 0xaa},
         {0x11, 0x22, 0x33, 0xaa}, RESULT_OK},
        {"6 DirectColor all-black colormap: black",
         [&](X11Fields& f) { deep(24, 32, 0, 1)(f); f.visual_class = 5; },
         std::vector<Rgb16>(256, Rgb16{0, 0, 0}), {0x11, 0x22, 0x33, 0xaa}, {0, 0, 0, 0},
         RESULT_OK},
        {"6 black but for one low byte: looked up", deep(24, 24, 0, 1),
         [] { std::vector<Rgb16> m(16, Rgb16{0, 0, 0}); m[15].red = 0x0001; return m; }(),
         {0x0f, 0x10, 0xff, 0}, {0x00, 0x10, 0xff, 0}, RESULT_OK},
        {"6 XYPixmap 24 planes, all-black colormap", xy(24, 2, 0, 1, 8),
         std::vector<Rgb16>(256, Rgb16{0, 0, 0}), planesOf({0x112233, 0xff0001}, 24, 4),
         {0x33, 0x22, 0x11, 0, 0x01, 0x00, 0xff, 0}, RESULT_OK},
        {"6 BGR masks", masks(deep(24, 32, 0, 1), 0xff, 0xff00, 0xff0000), {},
         {0x11, 0x22, 0x33, 0xaa}, {0x33, 0x22, 0x11, 0}, RESULT_OK},
        {"6 one mask zero", masks(deep(24, 32, 0, 1), 0xff0000, 0, 0xff), {},
         {0x11, 0x22, 0x33, 0xaa}, {0x11, 0, 0x33, 0}, RESULT_OK},
        {"6 refused: zero masks at depth 12", deep(12, 16, 0, 1), {}, {0, 0, 0, 0}, {},
         RESULT_BAD_FORMAT},
        // 7: XYPixmap: planes fixed as 1-bit data, the first plane the
        // most significant bit.
        {"7 depth 2 first plane high", xy(2, 8, 1, 1, 32), {},
         {0xa0, 0, 0, 0, 0xc0, 0, 0, 0}, {0xd8, 0, 0, 0}, RESULT_OK},
        {"7 depth 2 LSB bits", xy(2, 8, 0, 0, 32), {}, {0x05, 0, 0, 0, 0x03, 0, 0, 0},
         {0xd8, 0, 0, 0}, RESULT_OK},
        {"7 depth 1 MSB/LSB unit 32", xy(1, 32, 1, 0, 32), {}, b1234,
         {0x20, 0xc0, 0x40, 0x80}, RESULT_OK},
        {"7 depth 1 MSB/LSB unit 16 pad 32", xy(1, 32, 1, 0, 16), {}, b1234,
         {0x40, 0x80, 0x20, 0xc0}, RESULT_OK},
        {"7 depth 4 values 1..8", xy(4, 8, 0, 1, 8), {},
         planesOf({1, 2, 3, 4, 5, 6, 7, 8}, 4, 4), {0x12, 0x34, 0x56, 0x78}, RESULT_OK},
        {"7 depth 24 through the channels", xy(24, 2, 0, 1, 8), {},
         planesOf({0x112233, 0xff0001}, 24, 4), {0x33, 0x22, 0x11, 0, 0x01, 0x00, 0xff, 0},
         RESULT_OK},
        {"7 refused: exchange by unit 24", xy(1, 32, 1, 0, 24), {}, b1234, {},
         RESULT_BAD_FORMAT},
        {"7 plane rows of bytes_per_line, padded to 8",
         [&](X11Fields& f) { xy(2, 8, 0, 1, 8)(f); f.bitmap_pad = 8; f.bytes_per_line = 1; },
         {}, {0xa0, 0xc0}, {0xd8, 0, 0, 0}, RESULT_OK},
        {"7 plane rows of 3 bytes, 24 planes",
         [&](X11Fields& f) { xy(24, 20, 0, 1, 8)(f); f.bitmap_pad = 8; f.bytes_per_line = 3; },
         {}, planesOf(std::vector<uint32_t>(20, 0x0000ff), 24, 3),
         [] { Bytes b; for (int i = 0; i < 20; ++i) b.insert(b.end(), {0xff, 0, 0, 0}); return b; }(),
         RESULT_OK},
        {"10 XYPixmap plane row too short",
         [&](X11Fields& f) { xy(2, 33, 0, 1, 8)(f); }, {}, Bytes(8, 0), {}, RESULT_BAD_FORMAT},
        // 10: refused before the first row.
        {"10 depth 0", [](X11Fields& f) { f.pixmap_depth = 0; }, {}, {0, 0, 0, 0}, {},
         RESULT_BAD_FORMAT},
        {"10 depth 33", deep(33, 32, 0, 1), {}, {0, 0, 0, 0}, {}, RESULT_BAD_FORMAT},
        {"10 XYPixmap depth 0", xy(0, 8, 0, 1, 8), {}, {0, 0, 0, 0}, {}, RESULT_BAD_FORMAT},
        {"10 bits_per_pixel 3",
         [](X11Fields& f) { f.pixmap_depth = 3; f.bits_per_pixel = 3; }, {}, {0, 0, 0, 0}, {},
         RESULT_BAD_FORMAT},
        {"10 bits_per_pixel 12", deep(12, 12, 0, 1), {}, {0, 0, 0, 0}, {}, RESULT_BAD_FORMAT},
        {"10 bits_per_pixel below depth", [](X11Fields& f) { f.bits_per_pixel = 4; }, {},
         {0, 0, 0, 0}, {}, RESULT_BAD_FORMAT},
        {"10 row too short", [](X11Fields& f) { f.pixmap_width = 5; }, {}, {0, 0, 0, 0}, {},
         RESULT_BAD_FORMAT},
        {"10 XYBitmap row too short",
         [](X11Fields& f) { f.pixmap_format = 0; f.pixmap_depth = 1; f.pixmap_width = 33; },
         {}, {0, 0, 0, 0}, {}, RESULT_BAD_FORMAT},
        {"10 pixel data beyond 2^31",
         [](X11Fields& f) { f.header_size = 0x7ffffffe; }, {}, {0, 0, 0, 0}, {},
         RESULT_BAD_FORMAT},
        {"10 rows ending beyond 2^31",
         [](X11Fields& f) { f.pixmap_height = 0x20000000; }, {}, {0, 0, 0, 0}, {},
         RESULT_BAD_FORMAT},
    };
}

// Builds a one-row file from each case, loads it and compares the row that reached the host.
// SCOPED_TRACE names the case in a failure, but a failed ASSERT still ends the whole loop, so
// later cases are then not run.
TEST_F(ReaderRows, LayoutRules) {
    for (const RowCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        // SetUp has run only once for the whole table; without this the calls of earlier cases
        // would mix into the log and the dump.
        testcore::reset();
        X11Fields f;
        c.setup(f);
        f.ncolors = static_cast<uint32_t>(c.colors.size());
        Load load;
        // Computed from the header the setup produced, not from the expected bytes, so the padding
        // at the end of the host row is compared too.
        load.keepBytes = hostRowBytes(f.pixmap_width, f.pixmap_depth);
        EXPECT_EQ(load.run(x11File(f, c.colors, c.stored)), c.result) << testcore::dump();
        if (c.result == RESULT_OK) {
            // Must be an ASSERT: the next line reads rows[0], which does not exist when the load
            // delivered nothing.
            ASSERT_EQ(load.rows.size(), 1u);
            EXPECT_EQ(load.rows[0].bytes, padTo(c.expected, load.keepBytes));
        } else {
            // A refusal has to come before the first row; a row sent and then followed by an error
            // would fail here.
            EXPECT_TRUE(load.rows.empty());
        }
        EXPECT_TRUE(clean());
    }
}

// A refused unit shows after the palette is in place; the header checks of
// the pixel layout come before anything is touched.
TEST_F(ReaderRows, WhenRefusalsHappen) {
    // MSBFirst bytes with unit 16 and pad 32 are refused, but only as the rows are about to be set
    // up. By then the colormap has been read and the palette made.
    X11Fields f;
    f.byte_order = 1;
    f.bitmap_unit = 16;
    f.bitmap_pad = 32;
    f.ncolors = 1;
    {
        Load load;
        EXPECT_EQ(load.run(x11File(f, {{0, 0, 0}}, {0, 0, 0, 0})), RESULT_BAD_FORMAT);
        // The palette differs from the preset value, and exactly one TablePalette call was made,
        // so the late refusal leaves the new palette in place.
        EXPECT_NE(load.palette(), Load::PRESET_PALETTE);
        EXPECT_EQ(testcore::calls(Op::TablePalette).size(), 1u);
        EXPECT_TRUE(load.rows.empty());
        EXPECT_TRUE(clean());
    }
    testcore::reset();
    // Drops the byte order, unit and pad of the first half, so that depth 0 is the only reason
    // left for the refusal.
    f = X11Fields{};
    f.pixmap_depth = 0;
    f.ncolors = 1;
    {
        Load load;
        EXPECT_EQ(load.run(x11File(f, {{0, 0, 0}}, {0, 0, 0, 0})), RESULT_BAD_FORMAT);
        // The preset palette must survive, which shows that the depth check runs before the
        // colormap is handled.
        EXPECT_EQ(load.palette(), Load::PRESET_PALETTE);
        // Counted from readerStart(), because the signature and header have already been read, and
        // the header block allocated, before the reader proper begins.
        EXPECT_EQ(countFrom(Op::Alloc, readerStart()), 0u);
        EXPECT_EQ(countFrom(Op::Read, readerStart()), 0u);
        EXPECT_TRUE(clean());
    }
}

// The whole conversation of a small load: core calls and RowSink calls in
// their order, and what each RowSink call receives.
TEST_F(ReaderRows, CallOrderOfAZLoad) {
    // Two colormap entries of 12 bytes follow the 100-byte header, so the pixels start at 124. The
    // three rows are 4 bytes each.
    X11Fields f;
    f.pixmap_height = 3;
    f.ncolors = 2;
    Load load;
    load.keepBytes = 4;
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(load.run(x11File(f, {{0, 0, 0}, {0xffff, 0xffff, 0xffff}}, data)), RESULT_OK);
    const std::vector<testcore::Call>& log = testcore::log();
    // The operand a is the position for a seek and the byte count for a read or an allocation.
    struct Step {
        Op op;
        int64_t a;
    };
    // Signature and header (fltLoad), colormap, palette, rows, release.
    const std::vector<Step> expected = {
        {Op::Open, 0x8000}, {Op::Seek, 0},   {Op::Read, 4},           {Op::Read, 4},
        {Op::Alloc, 100},   {Op::Seek, 0},   {Op::Read, 100},         {Op::Alloc, 24},
        {Op::Seek, 100},    {Op::Read, 12},  {Op::Read, 12},          {Op::TablePalette, 256},
        {Op::Seek, 124},    {Op::Alloc, 4},  {Op::Alloc, 4},          {Op::Read, 4},
        {Op::Read, 4},      {Op::Read, 4},   {Op::Free, 0},           {Op::Free, 0},
        {Op::Free, 0},      {Op::Close, 0},  {Op::Free, 0},
    };
    // Sizes must agree before the loop, which indexes both lists with the same i. An extra or
    // missing core call stops the test here, with the log printed.
    ASSERT_EQ(log.size(), expected.size()) << testcore::dump();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i].op, expected[i].op) << i;
        // A free or close carries the block or handle it acts on, a value known only at run time.
        // The frees are matched to their allocations at the end of the test instead.
        if (expected[i].op != Op::Free && expected[i].op != Op::Close) {
            EXPECT_EQ(log[i].a, expected[i].a) << i;
        }
    }
    // Each row goes to the host right after its read, before the next one.
    ASSERT_EQ(load.rows.size(), 3u);
    // The base is 0x23; the first row adds 0x04 and the last adds 0x08, giving 0x27, 0x23 and
    // 0x2b.
    const int32_t flags[3] = {0x27, 0x23, 0x2b};
    for (size_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // The row reads are the log entries 15, 16 and 17, so the log holds 16 + r calls when row
        // r arrives. A reader that read ahead or delivered late would show another size.
        EXPECT_EQ(load.rows[r].logSize, 16 + r);
        EXPECT_EQ(load.rows[r].flags, flags[r]);
        EXPECT_EQ(load.rows[r].index, static_cast<int32_t>(r));
        EXPECT_EQ(load.rows[r].count, 1);
        // The user data field is 32 bits wide, so the pointer is cut to its low half on a 64-bit
        // build and must be compared in the same cut form.
        EXPECT_EQ(load.rows[r].userData, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&load)));
        EXPECT_EQ(load.rows[r].sinkArg, Load::SINK_ARG);
        EXPECT_EQ(load.rows[r].bitmap, load.bitmap.ptr());
        EXPECT_EQ(load.rows[r].bytes, Bytes(data.begin() + 4 * r, data.begin() + 4 * r + 4));
    }
    // Blocks are freed in the reverse order of their allocation: output row,
    // row buffer, colormap; the header block after the close.
    EXPECT_EQ(log[18].a, log[14].result);
    EXPECT_EQ(log[19].a, log[13].result);
    EXPECT_EQ(log[20].a, log[7].result);
    EXPECT_EQ(log[22].a, log[4].result);
}

// A buffer above 16 MiB is taken only once the file is seen to hold the last
// byte of the first row the reader reads (XY: of the last plane): one seek and
// a one-byte read after the palette, then the seek the rows start with. A
// file without that byte fails before the allocation, palette set, no row.
// Loads of smaller buffers go straight from the palette to their rows.
TEST_F(ReaderRows, LargeBuffersWaitForTheFirstRow) {
    // 16 MiB exactly. The limit itself does not trigger the probe, only a larger buffer does,
    // which is why the cases use both BIG and BIG + 1.
    const uint32_t BIG = 16777216;
    struct Case {
        const char* name;
        Bytes file;
        // Absolute file position of the one-byte read. For several planes it is the header size
        // plus planes times plane row bytes, minus 1.
        int64_t probeAt;  // -1: no probe
        int64_t rowsAt;   // where the rows start
        int32_t result;
    };
    // dataBytes is independent of the row size the header claims, so a file can be cut one byte
    // short or hold almost nothing of a 1 GiB row.
    auto x11 = [](uint32_t format, uint32_t depth, uint32_t width, uint32_t bpl,
                  uint32_t ncolors, size_t dataBytes) {
        X11Fields f;
        f.pixmap_format = format;
        f.pixmap_depth = depth;
        f.bits_per_pixel = format == 2 ? depth : 1;
        f.pixmap_width = width;
        f.bytes_per_line = bpl;
        f.ncolors = ncolors;
        if (depth > 8) f.visual_class = 4;
        Bytes file = x11File(f, std::vector<Rgb16>(ncolors, Rgb16{0, 0, 0}), {});
        // Grows the finished file in place, behind header and colormap, so no second large buffer
        // is needed for the pixel data.
        file.resize(file.size() + dataBytes, 0x5A);
        return file;
    };
    // The X10 header has no row size to set here; it follows from the width. BIG + 1 pixels of 8
    // bits are rounded up to BIG + 4 bytes, and the header takes 40.
    auto x10 = [](uint32_t format, uint32_t planes, uint32_t width, size_t dataBytes) {
        X10Fields f;
        f.pixmap_format = format;
        f.display_planes = planes;
        f.pixmap_width = width;
        Bytes file = x10File(f, {}, {});
        file.resize(file.size() + dataBytes, 0x5A);
        return file;
    };
    const Case cases[] = {
        {"1 x 1 whose row claims 1 GiB", x11(2, 8, 1, 0x40000000, 1, 5),
         112 + 0x40000000 - 1, 112, RESULT_READ_FAILED},
        {"row of 16 MiB + 1, all there", x11(2, 8, BIG + 1, BIG + 1, 0, BIG + 1), 100 + BIG,
         100, RESULT_OK},
        {"row of 16 MiB, its last byte missing", x11(2, 8, BIG, BIG, 0, BIG - 1), -1, 100,
         RESULT_READ_FAILED},
        {"deep host row above 16 MiB from a short stored row",
         x11(0, 24, BIG / 4 + 1, BIG / 32 + 1, 0, BIG / 32), 100 + BIG / 32, 100,
         RESULT_READ_FAILED},
        {"XYPixmap, last plane's first row cut", x11(1, 2, 8 * (BIG + 1), BIG + 1, 0, 2 * BIG),
         100 + 2 * int64_t{BIG + 1} - 1, 100, RESULT_READ_FAILED},
        {"XYPixmap, deep host row above 16 MiB from small planes", [] {
             // A row of BIG / 4 + 32 pixels takes 4 bytes a pixel on the host, or BIG + 128 bytes,
             // although a stored plane row is only 524292 bytes. The size of the output row alone
             // must be enough to cause the probe.
             X11Fields f;  // gray: a palette from the core, with no colormap
             f.pixmap_format = 1;
             f.pixmap_depth = 15;
             f.pixmap_width = BIG / 4 + 32;
             f.bytes_per_line = f.pixmap_width / 8;
             f.visual_class = 0;
             Bytes file = x11File(f, {}, {});
             // Writes only 2 of the 15 planes, so the probe for the end of the last plane's first
             // row falls beyond the end of the file.
             file.resize(file.size() + 2 * f.bytes_per_line, 0x5A);
             return file;
         }(),
         100 + 15 * int64_t{(BIG / 4 + 32) / 8} - 1, 100, RESULT_READ_FAILED},
        {"X10 ZFormat of 8 planes", x10(1, 8, BIG + 1, 100), 40 + BIG + 4 - 1, 40,
         RESULT_READ_FAILED},
        {"X10 XYFormat of 2 planes", x10(0, 2, 8 * (BIG + 4), BIG + 4),
         40 + 2 * int64_t{BIG + 4} - 1, 40, RESULT_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        Load load;
        ASSERT_EQ(load.run(c.file), c.result) << testcore::dump();
        const std::vector<testcore::Call>& log = testcore::log();
        size_t at = 0;
        // The palette may come from any of three core calls, depending on the kind of image, so
        // the search stops at whichever occurs first.
        while (at < log.size() && log[at].op != Op::TablePalette &&
               log[at].op != Op::GrayPalette && log[at].op != Op::ColorPalette)
            ++at;
        ASSERT_LT(at, log.size()) << "no palette";
        EXPECT_NE(load.palette(), Load::PRESET_PALETTE);
        // Everything after the palette call, so that after[0] is either the probe's seek or the
        // seek to the rows.
        std::vector<testcore::Call> after(log.begin() + at + 1, log.end());
        ASSERT_GE(after.size(), 2u);
        size_t next = 0;
        // The probe must be the very next two calls: a seek to the last byte needed and a read of
        // that single byte.
        if (c.probeAt >= 0) {
            EXPECT_EQ(after[0].op, Op::Seek);
            EXPECT_EQ(after[0].a, c.probeAt);
            EXPECT_EQ(after[1].op, Op::Read);
            EXPECT_EQ(after[1].a, 1);
            next = 2;
        }
        // Both conditions are needed. The row of exactly 16 MiB also ends in RESULT_READ_FAILED,
        // but without a probe, so it must go on to the checks for a normal start of the rows.
        bool probeFailed = c.probeAt >= 0 && c.result == RESULT_READ_FAILED;
        if (probeFailed) {
            EXPECT_TRUE(load.rows.empty());
            // Starts behind the probe and runs to the end of the log: once the probe has failed,
            // nothing may be allocated, not even for clean-up.
            for (size_t i = next; i < after.size(); ++i)
                EXPECT_NE(after[i].op, Op::Alloc) << "allocated after a failed probe";
            continue;
        }
        ASSERT_GE(after.size(), next + 2);
        // With next at 0 or 2 the same checks serve loads without and with a probe: a seek back to
        // the first row, then the first buffer.
        EXPECT_EQ(after[next].op, Op::Seek);
        EXPECT_EQ(after[next].a, c.rowsAt);
        EXPECT_EQ(after[next + 1].op, Op::Alloc);
    }
}

TEST_F(ReaderRows, FlagsAndIndices) {
    struct Case {
        const char* name;
        bool x10, planes;
        uint32_t height;
    };
    const Case cases[] = {
        {"X11 Z, 1 row", false, false, 1}, {"X11 Z, 2 rows", false, false, 2},
        {"X11 Z, 5 rows", false, false, 5}, {"X11 XY, 1 row", false, true, 1},
        {"X11 XY, 4 rows", false, true, 4}, {"X10 Z, 1 row", true, false, 1},
        {"X10 Z, 3 rows", true, false, 3}, {"X10 XY, 3 rows", true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        Bytes file;
        if (c.x10) {
            // Formats are numbered differently in the two versions: X10 uses 0 for planes and 1
            // for Z, while X11 uses 1 for XYPixmap and has ZPixmap as the default.
            X10Fields f;
            f.pixmap_height = c.height;
            f.pixmap_format = c.planes ? 0 : 1;
            file = x10File(f, {}, Bytes(4 * c.height, 0x5a));
        } else {
            X11Fields f;
            f.pixmap_height = c.height;
            if (c.planes) {
                f.pixmap_format = 1;
                // A single plane keeps the file at 4 bytes a row, the same amount of data as in
                // the Z case.
                f.pixmap_depth = 1;
            }
            file = x11File(f, {}, Bytes(4 * c.height, 0x5a));
        }
        Load load;
        ASSERT_EQ(load.run(file), RESULT_OK);
        ASSERT_EQ(load.rows.size(), c.height);
        for (uint32_t r = 0; r < c.height; ++r) {
            // First and last are separate bits, so an image of one row must carry both: 0x23 |
            // 0x04 | 0x08 = 0x2f. Rows between the two carry plain 0x23.
            int32_t want = 0x23 | (r == 0 ? 0x04 : 0) | (r + 1 == c.height ? 0x08 : 0);
            EXPECT_EQ(load.rows[r].flags, want) << r;
            EXPECT_EQ(load.rows[r].index, static_cast<int32_t>(r));
            EXPECT_EQ(load.rows[r].count, 1);
        }
        EXPECT_TRUE(clean());
    }
}

TEST_F(ReaderRows, X10RowsAsStored) {
    struct Case {
        const char* name;
        // Stored row size after rounding up to 32 bits: 33 pixels of 8 bits are 33 bytes, stored
        // in 36, and 5 pixels of 4 bits are 20 bits, stored in 4 bytes.
        uint32_t width, planes, rowBytes;
    };
    const Case cases[] = {
        {"width 10, 1 plane", 10, 1, 4},
        {"width 33, 8 planes", 33, 8, 36},
        {"width 5, 4 planes", 5, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        X10Fields f;
        f.pixmap_width = c.width;
        f.display_planes = c.planes;
        f.pixmap_height = 2;
        f.window_ncolors = 2;
        Bytes data;
        // Multiplying by an odd number gives no repeats within 256 steps, and the longest case has
        // 72 bytes. A swapped row or shifted byte therefore cannot compare equal.
        for (uint32_t i = 0; i < 2 * c.rowBytes; ++i)
            data.push_back(static_cast<uint8_t>(i * 37 + 1));  // bit patterns of every kind
        Load load;
        load.keepBytes = c.rowBytes;
        ASSERT_EQ(load.run(x10File(f, {{0, 0, 0}, {1, 1, 1}}, data)), RESULT_OK);
        ASSERT_EQ(load.rows.size(), 2u);
        // The whole stored row is compared, including the unused bits behind the last pixel: at
        // width 10 the 22 bits of padding must arrive unchanged as well.
        EXPECT_EQ(load.rows[0].bytes, Bytes(data.begin(), data.begin() + c.rowBytes));
        EXPECT_EQ(load.rows[1].bytes, Bytes(data.begin() + c.rowBytes, data.end()));
        // The pixel data follows the 2 entries: 40 + 16.
        std::vector<testcore::Call> seeks = testcore::calls(Op::Seek);
        // The last seek is the one to the pixel data, so this also shows that the second row is
        // read straight after the first with no seek of its own.
        EXPECT_EQ(seeks.back().a, 56);
        EXPECT_TRUE(clean());
    }
}

TEST_F(ReaderRows, X10PlanesFirstPlaneLow) {
    X10Fields f;
    f.pixmap_format = 0;
    f.display_planes = 2;
    Load load;
    load.keepBytes = 4;
    // The second plane gives the high bit, so 0xa0 and 0xc0 make the pixels 3, 2, 1, 0, packed as
    // 11 10 01 00 = 0xe4. The same two planes in an X11 XYPixmap give 0xd8.
    ASSERT_EQ(load.run(x10File(f, {}, {0xa0, 0, 0, 0, 0xc0, 0, 0, 0})), RESULT_OK);
    ASSERT_EQ(load.rows.size(), 1u);
    EXPECT_EQ(load.rows[0].bytes, (Bytes{0xe4, 0, 0, 0}));
}

// One seek and one read per plane row, plane after plane for each image row.
TEST_F(ReaderRows, PlaneRowOffsets) {
    struct Case {
        const char* name;
        bool x10;
        uint32_t width, height, planes;
        // Header size + (plane * height + row) * planeBytes. In the X11 case plane 1 of row 0 is
        // at 100 + 3 * 8 = 124, and row 1 goes back to plane 0 at 108.
        std::vector<int64_t> offsets;  // of the plane rows, in the order read
        uint32_t planeBytes;
    };
    const Case cases[] = {
        {"X11 width 40, 3 rows, 2 planes", false, 40, 3, 2,
         {100, 124, 108, 132, 116, 140}, 8},
        {"X10 width 8, 2 rows, 3 planes", true, 8, 2, 3, {40, 48, 56, 44, 52, 60}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        // Zeros will do, as this test looks only at where and when the reads happen, not at the
        // pixels.
        Bytes data(c.planes * c.height * c.planeBytes, 0);
        Bytes file;
        if (c.x10) {
            X10Fields f;
            f.pixmap_format = 0;
            f.pixmap_width = c.width;
            f.pixmap_height = c.height;
            f.display_planes = c.planes;
            file = x10File(f, {}, data);
        } else {
            X11Fields f;
            f.pixmap_format = 1;
            f.pixmap_width = c.width;
            f.pixmap_height = c.height;
            f.pixmap_depth = c.planes;
            f.bytes_per_line = c.planeBytes;
            file = x11File(f, {}, data);
        }
        Load load;
        ASSERT_EQ(load.run(file), RESULT_OK);
        ASSERT_EQ(load.rows.size(), c.height);
        std::vector<int64_t> seen;
        const std::vector<testcore::Call>& log = testcore::log();
        // Starting at readerStart() leaves out the reads of signature and header, so seen holds
        // nothing but plane rows.
        for (size_t i = readerStart(); i < log.size(); ++i) {
            if (log[i].op != Op::Read) continue;
            // The seek must come directly before the read, and its target must equal the position
            // the read started from. A reader that relied on the file position left by the
            // previous read would fail here.
            ASSERT_EQ(log[i - 1].op, Op::Seek) << i;
            EXPECT_EQ(log[i - 1].a, log[i].b);
            EXPECT_EQ(log[i].a, c.planeBytes);
            seen.push_back(log[i].b);
        }
        EXPECT_EQ(seen, c.offsets);
        // Each merged row reaches the host once all its plane rows are in.
        for (uint32_t r = 0; r < c.height; ++r) {
            size_t readsBefore = 0;
            // logSize is the length of the log when the row was delivered, so this counts the
            // reads made by then. With 3 planes, row 0 must see 3 reads and row 1 must see 6: none
            // missing and none made ahead.
            for (size_t i = readerStart(); i < load.rows[r].logSize; ++i)
                readsBefore += log[i].op == Op::Read;
            EXPECT_EQ(readsBefore, (r + 1) * c.planes) << r;
        }
    }
}

TEST_F(ReaderRows, MergePlanes) {
    struct Case {
        const char* name;
        std::vector<Bytes> planes;  // in merge order: the last one gives the high bit
        uint32_t outBytes;
        Bytes expected;
    };
    // 8 planes: plane k holds bit k of pixel values 0x01, 0x80, 0xa5, 0x3c.
    std::vector<Bytes> eight(8, Bytes(1, 0));
    // The values include the lowest bit alone, the highest bit alone and two mixed patterns. At 8
    // planes a pixel fills one byte, so the merged output must be these four bytes again.
    const uint8_t v8[4] = {0x01, 0x80, 0xa5, 0x3c};
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t x = 0; x < 4; ++x)
            if ((v8[x] >> k) & 1) eight[k][0] |= 0x80 >> x;
    // In the 3-plane case pixels cross byte borders: 000 001 010 011 100 101 110 111 is cut into
    // 0x05, 0x39, 0x77. The last two cases fix the limits: output stops at its own size, and
    // output beyond the planes is zeroed.
    const std::vector<Case> cases = {
        {"1 plane is the plane row", {{0x5a, 0x01}}, 2, {0x5a, 0x01}},
        {"2 planes", {{0xa0, 0, 0, 0}, {0xc0, 0, 0, 0}}, 4, {0xe4, 0, 0, 0}},
        // Pixels 0..7 of values 0..7: plane k holds bit k.
        {"3 planes", {{0x55}, {0x33}, {0x0f}}, 3, {0x05, 0x39, 0x77}},
        {"8 planes", eight, 4, {0x01, 0x80, 0xa5, 0x3c}},
        {"output full before the planes end", {{0xff}, {0xff}}, 1, {0xff}},
        {"planes end before the output", {{0x80}}, 3, {0x80, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const uint8_t*> ptrs;
        // The loop variable has to be a reference. With a copy, the stored pointer would refer to
        // a vector destroyed at the end of the iteration.
        for (const Bytes& p : c.planes) ptrs.push_back(p.data());
        // Filled with 0xee, so a byte mergePlanes leaves unwritten cannot pass for a zero it
        // should have written.
        Bytes out(c.outBytes, 0xee);
        // One length is passed for all planes, taken from the first, so the planes of a case must
        // be equally long.
        EXPECT_EQ(mergePlanes(static_cast<uint8_t>(ptrs.size()), out.data(),
                              static_cast<int32_t>(out.size()), ptrs.data(),
                              static_cast<int32_t>(c.planes[0].size())),
                  RESULT_OK);
        EXPECT_EQ(out, c.expected);
    }
    Bytes out(2, 0xee);
    const uint8_t plane[1] = {0xff};
    const uint8_t* ptr = plane;
    // No planes is not an error: the call succeeds and still clears the output to zeros.
    EXPECT_EQ(mergePlanes(0, out.data(), 2, &ptr, 1), RESULT_OK);
    EXPECT_EQ(out, (Bytes{0, 0}));
    EXPECT_EQ(mergePlanes(1, nullptr, 2, &ptr, 1), RESULT_BAD_ARGUMENT);
    // Refilled because the call with 0 planes cleared it. The check below then shows that a null
    // plane list is rejected before the output is touched.
    out.assign(2, 0xee);
    EXPECT_EQ(mergePlanes(1, out.data(), 2, nullptr, 1), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(out, (Bytes{0xee, 0xee}));
}

}  // namespace
