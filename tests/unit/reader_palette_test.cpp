// The colormap step and the palette rules of both readers, through fltLoad.
#include <gtest/gtest.h>

#include "tests/unit/reader_support.h"

namespace {

using testcore::Op;
using namespace readertest;

// The shared base of the palette tests. Each test describes a header with X11Fields or X10Fields,
// builds the file in memory, runs it through Load and then compares the core's call log and the
// bitmap's palette with what is expected. The log and the injected faults are shared state, so the
// tests that loop over cases call reset() again for each case; otherwise the counts of one case
// would carry over into the next.
class ReaderPalette : public ::testing::Test {
protected:
    void SetUp() override { testcore::reset(); }
};

// RGBQUAD bytes (blue, green, red, 0) of a colour entry: the high bytes.
std::vector<uint8_t> quad(Rgb16 c) {
    // A plain shift, without rounding: 0x1234 becomes 0x12 and 0x00ff becomes 0x00. The order is
    // blue first, the reverse of the order of the Rgb16 fields.
    return {static_cast<uint8_t>(c.blue >> 8), static_cast<uint8_t>(c.green >> 8),
            static_cast<uint8_t>(c.red >> 8), 0};
}

// Makes n colours whose entries differ. Red has i in its high byte and the inverse in its low
// byte, and blue has 0x80 as its low byte, so taking the wrong byte shows up. Entry 1 is red
// 0x01fe, green 0xfefe, blue 0x0780, which quad() turns into 07 fe 01 00. From entry 256 on the
// high bytes repeat or wrap, which is harmless in the 1024-entry case because its expected table
// is empty.
std::vector<Rgb16> ramp(uint32_t n) {
    std::vector<Rgb16> v;
    for (uint32_t i = 0; i < n; ++i)
        v.push_back({static_cast<uint16_t>(i * 0x0101 ^ 0x00ff),
                     static_cast<uint16_t>((255 - i % 256) * 0x0101),
                     static_cast<uint16_t>(((i * 7) % 256) << 8 | 0x80)});
    return v;
}

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// What a palette rule asks of the core.
struct Expect {
    Op service;                 // Op::Free stands for "no palette service"
    // Not compared when service is Op::Free, so those cases just put 0 here.
    int32_t arg;                // bits per pixel, or table entries
    std::vector<uint8_t> table; // RGBQUAD bytes, for table palettes
};

// Builds exactly size entries of 4 bytes. Colours past size are dropped and absent ones become
// four zero bytes: tableOf(two, 256) has 1024 bytes of which the first 8 come from the two
// colours, while tableOf(r256, 16) keeps the first 16 colours in 64 bytes.
std::vector<uint8_t> tableOf(const std::vector<Rgb16>& colors, uint32_t size) {
    std::vector<uint8_t> t;
    for (uint32_t i = 0; i < size; ++i) {
        std::vector<uint8_t> q = i < colors.size() ? quad(colors[i]) : std::vector<uint8_t>{0, 0, 0, 0};
        t.insert(t.end(), q.begin(), q.end());
    }
    return t;
}

// Works from the log of the load just run, so the caller must have reset the core before that
// load. The function returns void because the ASSERT macros need it; a failed ASSERT leaves this
// helper but not the calling test.
void expectPalette(const Load& load, const Expect& e) {
    std::vector<testcore::Call> gray = testcore::calls(Op::GrayPalette);
    std::vector<testcore::Call> color = testcore::calls(Op::ColorPalette);
    std::vector<testcore::Call> table = testcore::calls(Op::TablePalette);
    // Adding up all three services also catches a second palette made by a different service than
    // the expected one.
    size_t services = gray.size() + color.size() + table.size();
    if (e.service == Op::Free) {
        EXPECT_EQ(services, 0u);
        // No palette means that the bitmap's palette was set to 0, which is different from leaving
        // the preset value alone as a failed load does.
        EXPECT_EQ(load.palette(), 0u);
        return;
    }
    ASSERT_EQ(services, 1u);
    std::vector<testcore::Call> used = testcore::calls(e.service);
    // Guards used[0] below: the one service call could be of another kind than the expected one.
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].a, e.arg);
    // The handle returned by the service has to be the one that ends up in the bitmap.
    EXPECT_EQ(load.palette(), static_cast<uint32_t>(used[0].result));
    const testcore::Palette* p = testcore::palette(load.palette());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->source, e.service);
    if (e.service == Op::TablePalette) {
        EXPECT_EQ(used[0].table, e.table);
    }
}

// Collects the cases first and runs them in one loop at the end, so that all of them get the same
// checks. Setups change only what differs from the defaults, which describe a row of 4 pixels at
// depth 8 with 8 bits per pixel and visual class 3.
TEST_F(ReaderPalette, X11RulesTable) {
    const std::vector<Rgb16> two = {{0x1234, 0xff00, 0x00ff}, {0xffff, 0x8000, 0x0101}};
    const std::vector<Rgb16> r256 = ramp(256);
    const std::vector<Rgb16> eight = ramp(8);
    struct Case {
        const char* name;
        X11Fields f;
        std::vector<Rgb16> colors;
        Expect expect;
    };
    std::vector<Case> cases;
    // The setup parameter is auto because every lambda has its own type. ncolors is taken from the
    // colour list before the setup runs, so a setup could still override it.
    auto add = [&](const char* name, auto setup, std::vector<Rgb16> colors, Expect e) {
        Case c{name, X11Fields{}, colors, e};
        c.f.ncolors = static_cast<uint32_t>(colors.size());
        setup(c.f);
        cases.push_back(c);
    };
    auto none = [](X11Fields&) {};
    // Colormap palettes: size from the depth, missing entries black.
    add("depth8 two colours", none, two, {Op::TablePalette, 256, tableOf(two, 256)});
    add("depth8 256 colours", none, r256, {Op::TablePalette, 256, tableOf(r256, 256)});
    // 2^4 gives 16 entries, although the file has 256. bytes_per_line goes down to 2 because 4
    // pixels of 4 bits fill 16 bits.
    add("depth4 uses 16 of 256",
        [](X11Fields& f) { f.pixmap_depth = 4; f.bits_per_pixel = 4; f.bytes_per_line = 2; },
        r256, {Op::TablePalette, 16, tableOf(r256, 16)});
    add("depth1 two colours",
        [](X11Fields& f) { f.pixmap_depth = 1; f.bits_per_pixel = 1; f.bytes_per_line = 1; },
        two, {Op::TablePalette, 2, tableOf(two, 2)});
    add("depth2 four colours",
        [](X11Fields& f) { f.pixmap_depth = 2; f.bits_per_pixel = 2; f.bytes_per_line = 1; },
        ramp(4), {Op::TablePalette, 4, tableOf(ramp(4), 4)});
    // The pixels stay 8 bits wide here. The table size follows pixmap_depth, 2^7 = 128, and not
    // bits_per_pixel, which would give 256.
    add("depth7 uses 128 of 256",
        [](X11Fields& f) { f.pixmap_depth = 7; },
        r256, {Op::TablePalette, 128, tableOf(r256, 128)});
    // The table service is still called, with a count of 0 and no bytes, so the bitmap gets that
    // palette and not 0 as it would without a colormap.
    add("depth24 colormap: zero entries",
        [](X11Fields& f) { f.pixmap_depth = 24; f.bits_per_pixel = 32; f.bytes_per_line = 16;
                           f.visual_class = 4; },
        r256, {Op::TablePalette, 0, {}});
    add("deep colormap of 1024 entries",
        [](X11Fields& f) { f.pixmap_depth = 30; f.bits_per_pixel = 32; f.bytes_per_line = 16;
                           f.visual_class = 4; f.red_mask = 0x3ff00000; f.green_mask = 0xffc00;
                           f.blue_mask = 0x3ff; },
        ramp(1024), {Op::TablePalette, 0, {}});
    // XYBitmap: gray, whatever the colormap.
    add("XYBitmap with colormap",
        [](X11Fields& f) { f.pixmap_format = 0; f.pixmap_depth = 1; f.bytes_per_line = 1; },
        two, {Op::GrayPalette, 1, {}});
    // No colormap: by visual class, with bits_per_pixel.
    add("StaticGray", [](X11Fields& f) { f.visual_class = 0; }, {}, {Op::GrayPalette, 8, {}});
    // With a colormap, depth 4 would give 16 entries. Without one, the argument is the 8 of
    // bits_per_pixel and the depth of 4 plays no part.
    add("GrayScale bpp 8 depth 4",
        [](X11Fields& f) { f.visual_class = 1; f.pixmap_depth = 4; }, {},
        {Op::GrayPalette, 8, {}});
    add("StaticColor", [](X11Fields& f) { f.visual_class = 2; }, {}, {Op::ColorPalette, 8, {}});
    add("PseudoColor", none, {}, {Op::ColorPalette, 8, {}});
    add("TrueColor depth 24",
        [](X11Fields& f) { f.visual_class = 4; f.pixmap_depth = 24; f.bits_per_pixel = 32;
                           f.bytes_per_line = 16; },
        {}, {Op::Free, 0, {}});
    add("DirectColor depth 8, masks zero", [](X11Fields& f) { f.visual_class = 5; }, {},
        {Op::Free, 0, {}});
    // The X protocol numbers its visual classes 0 to 5. A number outside them does not fail the
    // load; it ends without a palette.
    add("visual class 7", [](X11Fields& f) { f.visual_class = 7; }, {}, {Op::Free, 0, {}});

    // TrueColor at depth 8: entry p is the colour of pixel p, channel by
    // channel (red 3 bits, green 3, blue 2).
    std::vector<uint8_t> scaled, looked;
    for (uint32_t p = 0; p < 256; ++p) {
        // Cuts the pixel by the masks of trueColor8 below. For p = 0xe5, binary 111 001 01, this
        // gives r = 7, g = 1, b = 1.
        uint32_t r = p >> 5, g = (p >> 2) & 7, b = p & 3;
        // Scales v from 0..max to 0..255, rounded to the nearest integer by adding half the
        // divisor: 4 of 7 is 145.7 and gives 2047 / 14 = 146.
        auto round = [](uint32_t v, uint32_t max) {
            return static_cast<uint8_t>((v * 255 * 2 + max) / (2 * max));
        };
        // Pixel 0xe5 becomes blue 85, green 36, red 255, 0.
        scaled.insert(scaled.end(), {round(b, 3), round(g, 7), round(r, 7), 0});
        // Each channel value indexes the colormap on its own and takes just its own component.
        // Pixel 0xe5 takes blue from entry 1, green from entry 1 and red from entry 7, giving 07
        // fe 07 00.
        looked.insert(looked.end(), {static_cast<uint8_t>(eight[b].blue >> 8),
                                     static_cast<uint8_t>(eight[g].green >> 8),
                                     static_cast<uint8_t>(eight[r].red >> 8), 0});
    }
    auto trueColor8 = [](X11Fields& f) {
        f.visual_class = 4; f.red_mask = 0xe0; f.green_mask = 0x1c; f.blue_mask = 0x03;
    };
    add("TrueColor depth 8 without colormap", trueColor8, {}, {Op::TablePalette, 256, scaled});
    // Eight entries are enough for 256 pixel values, since the widest channel has 3 bits.
    add("TrueColor depth 8 with a colormap per channel value", trueColor8, eight,
        {Op::TablePalette, 256, looked});

    // An all-black TrueColor colormap holds no levels for channels; for
    // DirectColor and the colormapped classes it is what it says.
    const std::vector<Rgb16> black8(8, Rgb16{0, 0, 0}), black256(256, Rgb16{0, 0, 0});
    add("TrueColor depth 8, all-black colormap: scaled", trueColor8, black8,
        {Op::TablePalette, 256, scaled});
    // Differs from the TrueColor setup in the visual class alone, so the class decides whether
    // black entries are taken literally.
    add("DirectColor depth 8, all-black colormap stays black",
        [&](X11Fields& f) { trueColor8(f); f.visual_class = 5; }, black256,
        {Op::TablePalette, 256, tableOf(black256, 256)});
    add("PseudoColor all-black colormap stays black", none, black256,
        {Op::TablePalette, 256, tableOf(black256, 256)});
    // The masks equal those of trueColor8, to show that their presence does not turn a StaticColor
    // file into one with channels.
    add("StaticColor all-black colormap stays black",
        [](X11Fields& f) { f.visual_class = 2; f.red_mask = 0xe0; f.green_mask = 0x1c;
                           f.blue_mask = 0x03; },
        black256, {Op::TablePalette, 256, tableOf(black256, 256)});
    add("GrayScale all-black colormap stays black",
        [](X11Fields& f) { f.visual_class = 1; f.pixmap_depth = 4; }, black8,
        {Op::TablePalette, 16, tableOf(black8, 16)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        Load load;
        // One row of zero pixels is enough, as these checks concern the palette. Its length must
        // match bytes_per_line or the load would run out of data.
        std::vector<uint8_t> file = x11File(c.f, c.colors, zeros(c.f.bytes_per_line));
        EXPECT_EQ(load.run(file), RESULT_OK);
        expectPalette(load, c.expect);
        // Every entry is read, each with its own read, from header_size on.
        size_t reads = 0;
        for (const testcore::Call& call : testcore::log())
            if (call.op == Op::Read && call.a == 12) {
                // The third entry, for example, is read at 100 + 24 = 124. The size of 12 picks
                // out colormap reads, because no row in these cases is 12 bytes long.
                EXPECT_EQ(call.b, 100 + 12 * static_cast<int64_t>(reads));
                ++reads;
            }
        // Holds even where the table is smaller than the colormap: the depth 4 case uses 16
        // entries but reads 256.
        EXPECT_EQ(reads, c.colors.size());
        ASSERT_EQ(load.rows.size(), 1u);
        // The palette is in the bitmap before the first row.
        EXPECT_TRUE(clean());
    }
}

// States the expected bytes literally and without quad(), so that a mistake in that helper cannot
// hide the same mistake in the reader.
TEST_F(ReaderPalette, RgbquadKeepsHighBytes) {
    // red 0x1234, green 0xff00, blue 0x00ff -> blue 00, green ff, red 12, 0
    X11Fields f;
    f.ncolors = 1;
    Load load;
    ASSERT_EQ(load.run(x11File(f, {{0x1234, 0xff00, 0x00ff}}, zeros(4))), RESULT_OK);
    std::vector<testcore::Call> t = testcore::calls(Op::TablePalette);
    ASSERT_EQ(t.size(), 1u);
    // The iterator begin() + 8 below needs at least two entries. The second one is absent from the
    // file and so must be black.
    ASSERT_GE(t[0].table.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(t[0].table.begin(), t[0].table.begin() + 8),
              (std::vector<uint8_t>{0x00, 0xff, 0x12, 0x00, 0, 0, 0, 0}));
}

TEST_F(ReaderPalette, ColormapAfterWindowName) {
    X11Fields f;
    // 20 bytes more than the 100 of the fixed header, the place where a window name is stored. The
    // colormap has to be found through header_size and not at a fixed 100.
    f.header_size = 120;
    f.ncolors = 2;
    Load load;
    ASSERT_EQ(load.run(x11File(f, ramp(2), {9, 8, 7, 6})), RESULT_OK);
    std::vector<testcore::Call> seeks = testcore::calls(Op::Seek);
    // fltLoad's two seeks to 0, then the colormap, then the pixel data.
    ASSERT_EQ(seeks.size(), 4u);
    EXPECT_EQ(seeks[2].a, 120);
    // The two entries take 2 * 12 = 24 bytes, so the pixels start at 144.
    EXPECT_EQ(seeks[3].a, 120 + 24);
}

// A palette that cannot be made, or a colormap that cannot be read, leaves
// the bitmap's palette as the host had it and delivers nothing.
TEST_F(ReaderPalette, FailuresLeavePaletteUntouched) {
    struct Case {
        const char* name;
        bool x10;
        uint32_t colors;
        uint32_t visual;        // visual_class or display_type
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*fault)(testcore::Faults&);
        int32_t result;
    };
    // The cut offsets fall inside the third entry: 100 + 24 + 5 = 129 for X11, where that entry
    // covers 124 to 135, and 40 + 16 + 3 = 59 for X10, where it covers 56 to 63. Allocation 2 is
    // the colormap block, since the header block comes first. The display_type 4 case needs no
    // fault: without a colormap the reader itself refuses it.
    const Case cases[] = {
        {"X11 table palette fails", false, 2, 3,
         [](testcore::Faults& f) { f.failTable = true; }, RESULT_BAD_FORMAT},
        {"X11 gray palette fails", false, 0, 0,
         [](testcore::Faults& f) { f.failGray = true; }, RESULT_BAD_FORMAT},
        {"X11 colour palette fails", false, 0, 3,
         [](testcore::Faults& f) { f.failColor = true; }, RESULT_BAD_FORMAT},
        {"X11 colormap cut in its third entry", false, 4, 3,
         [](testcore::Faults& f) { f.shortReadFrom = 100 + 2 * 12 + 5; }, RESULT_READ_FAILED},
        {"X11 colormap block not allocated", false, 4, 3,
         [](testcore::Faults& f) { f.failAllocAt = 2; }, RESULT_NO_MEMORY},
        {"X10 table palette fails", true, 2, 3,
         [](testcore::Faults& f) { f.failTable = true; }, RESULT_BAD_FORMAT},
        {"X10 gray palette fails", true, 0, 1,
         [](testcore::Faults& f) { f.failGray = true; }, RESULT_BAD_FORMAT},
        {"X10 colour palette fails", true, 0, 2,
         [](testcore::Faults& f) { f.failColor = true; }, RESULT_BAD_FORMAT},
        {"X10 without colormap, display_type 4", true, 0, 4, [](testcore::Faults&) {},
         RESULT_BAD_FORMAT},
        {"X10 colormap cut in its third entry", true, 4, 3,
         [](testcore::Faults& f) { f.shortReadFrom = 40 + 2 * 8 + 3; }, RESULT_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        std::vector<uint8_t> file;
        if (c.x10) {
            X10Fields f;
            f.display_type = c.visual;
            f.window_ncolors = static_cast<int16_t>(c.colors);
            file = x10File(f, ramp(c.colors), zeros(4));
        } else {
            X11Fields f;
            f.visual_class = c.visual;
            f.ncolors = c.colors;
            file = x11File(f, ramp(c.colors), zeros(4));
        }
        // Set after reset(), which each case relies on to drop the fault of the case before, and
        // ahead of the load that has to meet it.
        c.fault(testcore::faults());
        Load load;
        EXPECT_EQ(load.run(file), c.result);
        EXPECT_EQ(load.palette(), Load::PRESET_PALETTE);
        EXPECT_TRUE(load.rows.empty());
        EXPECT_TRUE(clean()) << testcore::dump();
    }
}

TEST_F(ReaderPalette, X10RulesTable) {
    const std::vector<Rgb16> two = {{0x1234, 0xff00, 0x00ff}, {0xffff, 0x8000, 0x0101}};
    struct Case {
        const char* name;
        uint32_t displayType, planes;
        std::vector<Rgb16> colors;
        Expect expect;
    };
    const std::vector<Case> cases = {
        // The table has one entry per colour entry, whatever the planes.
        {"two entries", 3, 1, two, {Op::TablePalette, 2, tableOf(two, 2)}},
        {"three entries, 4 planes", 0, 4, ramp(3), {Op::TablePalette, 3, tableOf(ramp(3), 3)}},
        {"gray, 1 plane", 1, 1, {}, {Op::GrayPalette, 1, {}}},
        {"StaticGray, 8 planes", 0, 8, {}, {Op::GrayPalette, 8, {}}},
        {"colour, 4 planes", 2, 4, {}, {Op::ColorPalette, 4, {}}},
        {"PseudoColor, 8 planes", 3, 8, {}, {Op::ColorPalette, 8, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        X10Fields f;
        f.display_type = c.displayType;
        f.display_planes = c.planes;
        f.window_ncolors = static_cast<int16_t>(c.colors.size());
        // Rounds the bits of a row up to whole 32-bit units: 33 pixels of 8 planes are 264 bits,
        // so 9 units or 36 bytes.
        uint32_t rowBytes = ((f.pixmap_width * c.planes + 31) / 32) * 4;
        Load load;
        EXPECT_EQ(load.run(x10File(f, c.colors, zeros(rowBytes))), RESULT_OK);
        // Unlike X11, the table is not filled up to a power of two: three colours with 4 planes
        // give 3 entries and not 16.
        expectPalette(load, c.expect);
        EXPECT_EQ(load.rows.size(), 1u);
        EXPECT_TRUE(clean());
    }
}

TEST_F(ReaderPalette, X10NegativeCountReadsNothing) {
    X10Fields f;
    // The count is a signed 16-bit field. Two real entries follow in the file all the same, so a
    // lack of data cannot be what stops the load.
    f.window_ncolors = -1;
    Load load;
    std::vector<uint8_t> file = x10File(f, ramp(2), zeros(8));
    EXPECT_EQ(load.run(file), RESULT_NO_MEMORY);
    EXPECT_EQ(load.palette(), Load::PRESET_PALETTE);
    // Nothing past fltLoad's header read: no allocation, seek or read.
    EXPECT_EQ(countFrom(Op::Alloc, readerStart()), 0u);
    EXPECT_EQ(countFrom(Op::Read, readerStart()), 0u);
    EXPECT_TRUE(clean());
}

}  // namespace
