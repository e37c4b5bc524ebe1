// What the writers put into a file: header and colormap bytes, row placement
// and order, and the exact core calls of a save.
#include <stdint.h>

#include <gtest/gtest.h>

#include <vector>

#include "common/core.h"
#include "filter/xwdfilter.h"
#include "tests/testcore/testcore.h"
#include "tests/unit/hostrec.h"
#include "tests/unit/writer_support.h"
#include "filter/boundary.h"
#include "writer/writer.h"

using namespace writertest;
using testcore::Op;

namespace {

// Saves bitmaps held by a recording host and compares the resulting file with bytes worked out in
// the tests. Each test prepares a host, adjusts it if needed, saves, and then reads the output
// back through out(), while the host's records show which rows were asked for. The tests move
// through the file from front to back: header, colormap, rows, and then the calls that produced
// them. Loops reset the shared core before each new host, so that output and log belong to one
// save. The last test skips the save and calls single writing steps on a file it opened.
std::vector<uint8_t> beWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> v;
    for (uint32_t w : words) hostrec::putBE32(v, v.size(), w);
    return v;
}

int32_t saveFile(hostrec::SaveHost& h) { return h.save(); }

// The variable part of an X11 header; everything else is the same in every
// file the writer makes.
struct X11Fields {
    // Selects the save and is not itself a header value: the depth written may differ, as 16 and
    // 24 are both stored as 32.
    int32_t bpp;  // SaveRequest.bitsPerPixel
    uint32_t width, height, rowBytes;
    uint32_t depth, byteOrder, pad, bytesPerLine, visual;
    uint32_t redMask, greenMask, blueMask, bitsPerRgb, ncolors;
};

// Makes 25 words of 4 bytes and one NUL, 101 bytes in all. Depth, width, height and ncolors each
// fill two fields, so a case states them once.
std::vector<uint8_t> x11Header(const X11Fields& x) {
    std::vector<uint8_t> v = beWords({
        101,             // header_size: 100 fixed bytes + the name's NUL
        7,               // file_version
        2,               // pixmap_format ZPixmap
        x.depth,         // pixmap_depth
        x.width,         // pixmap_width
        x.height,        // pixmap_height
        0,               // xoffset
        x.byteOrder,     // byte_order
        8,               // bitmap_unit
        1,               // bitmap_bit_order MSBFirst
        x.pad,           // bitmap_pad
        x.depth,         // bits_per_pixel
        x.bytesPerLine,  // bytes_per_line
        x.visual,        // visual_class
        x.redMask,       // red_mask
        x.greenMask,     // green_mask
        x.blueMask,      // blue_mask
        x.bitsPerRgb,    // bits_per_rgb
        x.ncolors,       // colormap_entries
        x.ncolors,       // ncolors
        x.width,         // window_width
        x.height,        // window_height
        0, 0, 0,         // window_x, window_y, window_bdrwidth
    });
    v.push_back(0);      // the empty window name
    return v;
}

// Spells out the bytes without using x11Header, so a mistake in that helper cannot hide here. The
// width 641 is 0x0281 and the row size 644 is 0x0284, which need two bytes each and so show the
// byte order as well.
TEST_F(WriterTest, X11EightBitHeaderBytes) {
    hostrec::SaveHost h(kOut);
    prepare(h, FORMAT_XWD_X11, 8, 641, 2, 644);
    ASSERT_EQ(saveFile(h), RESULT_OK);
    const uint8_t expected[101] = {
        0x00, 0x00, 0x00, 0x65,  // header_size 101
        0x00, 0x00, 0x00, 0x07,  // file_version 7
        0x00, 0x00, 0x00, 0x02,  // pixmap_format ZPixmap
        0x00, 0x00, 0x00, 0x08,  // pixmap_depth 8
        0x00, 0x00, 0x02, 0x81,  // pixmap_width 641
        0x00, 0x00, 0x00, 0x02,  // pixmap_height 2
        0x00, 0x00, 0x00, 0x00,  // xoffset
        0x00, 0x00, 0x00, 0x01,  // byte_order MSBFirst
        0x00, 0x00, 0x00, 0x08,  // bitmap_unit 8
        0x00, 0x00, 0x00, 0x01,  // bitmap_bit_order MSBFirst
        0x00, 0x00, 0x00, 0x08,  // bitmap_pad 8 (641 mod 4 = 1)
        0x00, 0x00, 0x00, 0x08,  // bits_per_pixel 8
        0x00, 0x00, 0x02, 0x84,  // bytes_per_line 644 (ConversionInfo.rowBytes)
        0x00, 0x00, 0x00, 0x03,  // visual_class PseudoColor
        0x00, 0x00, 0x00, 0x00,  // red_mask
        0x00, 0x00, 0x00, 0x00,  // green_mask
        0x00, 0x00, 0x00, 0x00,  // blue_mask
        0x00, 0x00, 0x00, 0x00,  // bits_per_rgb
        0x00, 0x00, 0x01, 0x00,  // colormap_entries 256
        0x00, 0x00, 0x01, 0x00,  // ncolors 256
        0x00, 0x00, 0x02, 0x81,  // window_width 641
        0x00, 0x00, 0x00, 0x02,  // window_height 2
        0x00, 0x00, 0x00, 0x00,  // window_x
        0x00, 0x00, 0x00, 0x00,  // window_y
        0x00, 0x00, 0x00, 0x00,  // window_bdrwidth
        0x00,                    // window name "" (its NUL)
    };
    EXPECT_EQ(slice(out(), 0, 101), std::vector<uint8_t>(expected, expected + 101));
}

TEST_F(WriterTest, X11HeaderForEveryDepth) {
    // At indexed depths the pad follows the width: 3 is odd and gives 8, 6 is even and gives 16, 8
    // is a multiple of 4 and gives 32. The deeper saves share one layout of 4 bytes a pixel, so 3
    // pixels at 16 bits take 12 bytes a line.
    const X11Fields cases[] = {
        // bpp  w   h  rowB  depth order pad  bpl visual  masks                 rgb ncolors
        {1,   3, 2,  4,    1,    1,    8,   4,  1,      0, 0, 0,              0,  2},
        {4,   6, 2,  4,    4,    1,    16,  4,  3,      0, 0, 0,              0,  16},
        {8,   8, 2,  8,    8,    1,    32,  8,  3,      0, 0, 0,              0,  256},
        {16,  3, 2,  12,   32,   0,    32,  12, 4,      0xff0000, 0xff00, 0xff, 8, 0},
        {24,  5, 2,  20,   32,   0,    32,  20, 4,      0xff0000, 0xff00, 0xff, 8, 0},
        {32,  2, 2,  8,    32,   0,    32,  8,  4,      0xff0000, 0xff00, 0xff, 8, 0},
    };
    for (const X11Fields& c : cases) {
        SCOPED_TRACE(c.bpp);
        testcore::reset();
        hostrec::SaveHost h(kOut);
        prepare(h, FORMAT_XWD_X11, c.bpp, c.width, c.height, c.rowBytes);
        ASSERT_EQ(saveFile(h), RESULT_OK);
        // Compares the header alone; colormap and rows have tests of their own.
        EXPECT_EQ(slice(out(), 0, 101), x11Header(c));
    }
}

// Seven 32-bit words take the first 28 bytes and six 16-bit values the other 12. Five pixels of 4
// bits fill 3 bytes, which the host's row rounds up to 4.
TEST_F(WriterTest, X10FourBitHeaderBytes) {
    hostrec::SaveHost h(kOut);
    prepare(h, FORMAT_XWD_X10, 4, 5, 3, 4);
    ASSERT_EQ(saveFile(h), RESULT_OK);
    const uint8_t expected[40] = {
        0x00, 0x00, 0x00, 0x28,  // header_size 40
        0x00, 0x00, 0x00, 0x06,  // file_version 6
        0x00, 0x00, 0x00, 0x03,  // display_type PseudoColor
        0x00, 0x00, 0x00, 0x04,  // display_planes 4
        0x00, 0x00, 0x00, 0x01,  // pixmap_format ZFormat
        0x00, 0x00, 0x00, 0x05,  // pixmap_width 5
        0x00, 0x00, 0x00, 0x03,  // pixmap_height 3
        0x00, 0x05,              // window_width
        0x00, 0x03,              // window_height
        0x00, 0x00,              // window_x
        0x00, 0x00,              // window_y
        0x00, 0x00,              // window_bdrwidth
        0x00, 0x10,              // window_ncolors 16
    };
    EXPECT_EQ(slice(out(), 0, 40), std::vector<uint8_t>(expected, expected + 40));
}

TEST_F(WriterTest, X10HeaderForEveryDepth) {
    struct Case {
        int32_t bpp;
        uint32_t displayType, planes;
        uint16_t ncolors;
    };
    // X10 output stops at 8 planes, so 16, 24 and 32 bits expect the same header as 8. One bit is
    // the only depth here with display type 1 in place of 3.
    const Case cases[] = {
        {1, 1, 1, 2}, {4, 3, 4, 16}, {8, 3, 8, 256}, {16, 3, 8, 256}, {24, 3, 8, 256},
        {32, 3, 8, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        testcore::reset();
        hostrec::SaveHost h(kOut);
        // 12 is the row size of 9 pixels at 8 planes. It serves the smaller depths too, since the
        // comparison covers no row data.
        prepare(h, FORMAT_XWD_X10, c.bpp, 9, 2, 12);
        ASSERT_EQ(saveFile(h), RESULT_OK);
        // The seven words end at byte 28, so each 16-bit value below goes exactly at the current
        // end of the vector. Keep them in rising order of offset.
        std::vector<uint8_t> expected = beWords({40, 6, c.displayType, c.planes, 1, 9, 2});
        hostrec::putBE16(expected, 28, 9);  // window_width
        hostrec::putBE16(expected, 30, 2);  // window_height
        hostrec::putBE16(expected, 32, 0);  // window_x
        hostrec::putBE16(expected, 34, 0);  // window_y
        hostrec::putBE16(expected, 36, 0);  // window_bdrwidth
        hostrec::putBE16(expected, 38, c.ncolors);
        EXPECT_EQ(slice(out(), 0, 40), expected);
    }
}

TEST_F(WriterTest, X10WidthBeyondSixteenBits) {
    hostrec::SaveHost h(kOut);
    prepare(h, FORMAT_XWD_X10, 8, 0x12345, 0, 0x12348);
    // Raised on the conversion record after prepare was given no rows. The header is expected to
    // show this value, so its height comes from that record.
    h.conv.setHeight(0x10002);
    ASSERT_EQ(saveFile(h), RESULT_OK);
    EXPECT_EQ(be32(out(), 20), 0x12345u);  // pixmap_width whole
    // The window fields have 16 bits: 0x12345 keeps 0x2345, and the height 0x10002 keeps 0x0002.
    // The save still succeeds, because the pixmap fields hold the whole values.
    EXPECT_EQ(be16(out(), 28), 0x2345u);   // window_width, its low 16 bits
    EXPECT_EQ(be32(out(), 24), 0x10002u);
    EXPECT_EQ(be16(out(), 30), 0x0002u);
}

TEST_F(WriterTest, BitmapPadFollowsWidthAtIndexedDepthsOnly) {
    const uint32_t widths[] = {640, 641, 642, 643};
    // The pad is the largest of 32, 16 and 8 bits whose byte count divides the width: 640 is
    // divisible by 4, 642 only by 2, and 641 and 643 by neither.
    const uint32_t indexedPad[] = {32, 8, 16, 8};
    for (int32_t bpp : {1, 4, 8, 16, 24, 32}) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " width " << widths[k]);
            testcore::reset();
            hostrec::SaveHost h(kOut);
            // Above 8 bits an X11 save hands over 32-bit rows, so the row size is computed for
            // that depth and not for bpp.
            int32_t depth = bpp > 8 ? 32 : bpp;
            int32_t w = static_cast<int32_t>(widths[k]);
            prepare(h, FORMAT_XWD_X11, bpp, w, 1, hostRowBytes(w, depth));
            ASSERT_EQ(saveFile(h), RESULT_OK);
            // bitmap_pad is the eleventh word of the header, at byte 10 * 4 = 40.
            EXPECT_EQ(be32(out(), 40), bpp > 8 ? 32u : indexedPad[k]);
        }
    }
}

TEST_F(WriterTest, ColourEntryFiveInBothFormats) {
    struct Case {
        int32_t format;
        // Place of entry 5 behind header and five earlier entries: 101 + 60 = 161 for X11, 40 + 40
        // = 80 for X10.
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // pixel 5; red, green, blue 0x30, 0x20, 0x10 in both bytes; flags 7; pad
        {FORMAT_XWD_X11, 101 + 5 * 12,
         {0x00, 0x00, 0x00, 0x05, 0x30, 0x30, 0x20, 0x20, 0x10, 0x10, 0x07, 0x00}},
        // pixel 5; red, green, blue 0x30, 0x20, 0x10 in the high byte
        {FORMAT_XWD_X10, 40 + 5 * 8, {0x00, 0x05, 0x30, 0x00, 0x20, 0x00, 0x10, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        testcore::reset();
        hostrec::SaveHost h(kOut);
        prepare(h, c.format, 8, 4, 1, 4);
        // Set after prepare, which fills the colour table and would overwrite it. Three different
        // values show a swap of red and blue.
        h.colors.setEntry(5, 0x30, 0x20, 0x10);
        ASSERT_EQ(saveFile(h), RESULT_OK);
        EXPECT_EQ(slice(out(), c.offset, c.bytes.size()), c.bytes);
    }
}

TEST_F(WriterTest, ColormapsTakeEveryEntryOfTheTable) {
    for (int32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10}) {
        for (int32_t bpp : {1, 4, 8, 16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " bpp " << bpp);
            testcore::reset();
            hostrec::SaveHost h(kOut);
            // 16 bytes hold 4 pixels at the widest depth, so one row size serves the whole loop.
            prepare(h, format, bpp, 4, 1, 16);
            ASSERT_EQ(saveFile(h), RESULT_OK);
            const std::vector<uint8_t>& f = out();
            bool x11 = format == FORMAT_XWD_X11;
            // An indexed save has one entry for each pixel value, 16 at 4 bits. Above 8 bits X11
            // has no colormap, while X10 is reduced to 8 planes and needs all 256.
            uint32_t count = bpp <= 8 ? 1u << bpp : x11 ? 0 : 256;
            size_t base = x11 ? 101 : 40;
            size_t size = x11 ? 12 : 8;
            // Checks the shared helpers against an independent sum: at 8 bits 101 + 256 * 12 =
            // 3173 for X11 and 40 + 256 * 8 = 2088 for X10. With a count of 0 the loop below does
            // nothing, and this line alone covers the case.
            ASSERT_EQ(x11 ? firstRowX11(bpp) : firstRowX10(bpp), base + count * size);
            for (uint32_t i = 0; i < count; ++i) {
                size_t e = base + i * size;
                if (x11) {
                    ASSERT_EQ(be32(f, e), i);
                    // Multiplying by 257 puts the 8-bit value in both bytes: 0x30 becomes 0x3030
                    // and 0xff the full 0xffff.
                    ASSERT_EQ(be16(f, e + 4), tableRed(i) * 257u) << i;
                    ASSERT_EQ(be16(f, e + 6), tableGreen(i) * 257u) << i;
                    ASSERT_EQ(be16(f, e + 8), tableBlue(i) * 257u) << i;
                    ASSERT_EQ(f[e + 10], 7);
                    ASSERT_EQ(f[e + 11], 0);
                } else {
                    ASSERT_EQ(be16(f, e), i);
                    // Multiplying by 256 fills the high byte only, so 0xff becomes 0xff00 in an
                    // X10 entry.
                    ASSERT_EQ(be16(f, e + 2), tableRed(i) * 256u) << i;
                    ASSERT_EQ(be16(f, e + 4), tableGreen(i) * 256u) << i;
                    ASSERT_EQ(be16(f, e + 6), tableBlue(i) * 256u) << i;
                }
            }
        }
    }
}

TEST_F(WriterTest, RowsFollowTheColormapExactlyAsFetched) {
    for (int32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10}) {
        for (int32_t bpp : {1, 4, 8, 16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " bpp " << bpp);
            testcore::reset();
            hostrec::SaveHost h(kOut);
            bool x11 = format == FORMAT_XWD_X11;
            // The depth the writer is expected to request from PrepareSave. Above 8 bits it is 32
            // for X11 and 8 for X10, whatever the depth of the bitmap.
            int32_t depth = bpp <= 8 ? bpp : x11 ? 32 : 8;
            int32_t rowBytes = hostRowBytes(7, depth);
            prepare(h, format, bpp, 7, 3, rowBytes);
            ASSERT_EQ(saveFile(h), RESULT_OK);
            ASSERT_EQ(h.prepares.size(), 1u);
            EXPECT_EQ(h.prepares[0].depth, depth);
            size_t first = x11 ? firstRowX11(bpp) : firstRowX10(bpp);
            const std::vector<uint8_t>& f = out();
            // The exact size shows that nothing follows the last row and that each row is written
            // at the host's full row size, padding included.
            ASSERT_EQ(f.size(), first + 3 * static_cast<size_t>(rowBytes));
            for (size_t r = 0; r < 3; ++r)
                EXPECT_EQ(slice(f, first + r * rowBytes, rowBytes), h.source[r]) << r;
        }
    }
}

TEST_F(WriterTest, RowOrderFollowsOrientation) {
    struct Case {
        int32_t orientation;
        std::vector<int32_t> order;
    };
    // Only orientation 2 turns the order round; 0, 1 and 3 are fetched from index 0 upwards.
    const Case cases[] = {{2, {2, 1, 0}}, {0, {0, 1, 2}}, {1, {0, 1, 2}}, {3, {0, 1, 2}}};
    for (int32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << format << " orientation "
                                            << c.orientation);
            testcore::reset();
            hostrec::SaveHost h(kOut);
            prepare(h, format, 8, 4, 3, 4);
            h.bitmap.setOrientation(c.orientation);
            ASSERT_EQ(saveFile(h), RESULT_OK);
            std::vector<int32_t> fetched;
            for (const auto& call : h.fetches) fetched.push_back(call.index);
            EXPECT_EQ(fetched, c.order);
            size_t first = format == FORMAT_XWD_X11 ? firstRowX11(8) : firstRowX10(8);
            // Row k of the file must be the row fetched k-th: with orientation 2 the first 4 bytes
            // are source row 2.
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(slice(out(), first + 4 * k, 4), h.source[c.order[k]]) << k;
        }
    }
}

TEST_F(WriterTest, FetchRowReceivesTheHostsValues) {
    hostrec::SaveHost h(kOut);
    prepare(h, FORMAT_XWD_X11, 8, 4, 2, 4);
    // A high bit and two low ones are set beforehand to show that the writer adds to the flags and
    // does not replace them: 0x40000021 becomes 0x40001021.
    h.req.setFlags(0x40000021u);
    ASSERT_EQ(saveFile(h), RESULT_OK);
    ASSERT_EQ(h.fetches.size(), 2u);
    for (const auto& c : h.fetches) {
        EXPECT_EQ(c.bitmap, h.bitmap.ptr());
        EXPECT_EQ(c.conv, h.conv.ptr());
        EXPECT_EQ(c.rowBuffer, h.rowBuffer.data());
        EXPECT_EQ(c.one, 1);
        EXPECT_EQ(static_cast<uint32_t>(c.flags), 0x40001021u);
        EXPECT_EQ(c.convArg1, 0xA1A1A1A1u);
        EXPECT_EQ(c.convArg2, 0xB2B2B2B2u);
        EXPECT_EQ(c.colorTable, h.colors.ptr());
    }
    // The added bit stays in the host's request after the save, so the change is visible to the
    // caller.
    EXPECT_EQ(h.req.flags(), 0x40001021u);
}

// The whole conversation with the core for a two-row save.
TEST_F(WriterTest, CoreCallSequence) {
    // One expected call to the core, where the meaning of a depends on op.
    struct Step {
        Op op;
        int64_t a;  // open flags, seek offset, write count
    };
    struct Case {
        int32_t format;
        std::vector<Step> steps;
    };
    // The seek offsets add up from the sizes before them. For X11 the colormap starts at 101 and
    // the rows at 101 + 192 = 293; for X10 they start at 40 and 40 + 128 = 168. Sixteen pixels of
    // 4 bits make the 8-byte rows, which follow one another after a single seek.
    const Case cases[] = {
        {FORMAT_XWD_X11,
         {{Op::Open, 0x8302}, {Op::Seek, 0}, {Op::Seek, 0}, {Op::Write, 101},
          {Op::Seek, 101}, {Op::Write, 16 * 12}, {Op::Seek, 293}, {Op::Write, 8},
          {Op::Write, 8}, {Op::Close, 0}}},
        {FORMAT_XWD_X10,
         {{Op::Open, 0x8302}, {Op::Seek, 0}, {Op::Seek, 0}, {Op::Write, 40},
          {Op::Seek, 40}, {Op::Write, 16 * 8}, {Op::Seek, 168}, {Op::Write, 8},
          {Op::Write, 8}, {Op::Close, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        testcore::reset();
        hostrec::SaveHost h(kOut);
        prepare(h, c.format, 4, 16, 2, 8);
        ASSERT_EQ(saveFile(h), RESULT_OK);
        const std::vector<testcore::Call>& log = testcore::log();
        // Must stop the test on a mismatch, since the loop below indexes the steps by position in
        // the log and log[0] is read next.
        ASSERT_EQ(log.size(), c.steps.size()) << testcore::dump();
        // The open yields the handle, and each later call in the log has to carry the same one.
        int32_t handle = static_cast<int32_t>(log[0].result);
        EXPECT_EQ(log[0].name, kOut);
        EXPECT_EQ(log[0].b, 0x80);  // permission: writable
        for (size_t k = 0; k < log.size(); ++k) {
            EXPECT_EQ(log[k].op, c.steps[k].op) << k << "\n" << testcore::dump();
            if (k > 0) {
                EXPECT_EQ(log[k].handle, handle) << k;
            }
            // A close has no argument to compare, so the 0 in its table entry is a filler.
            if (log[k].op != Op::Close) {
                EXPECT_EQ(log[k].a, c.steps[k].a) << k;
            }
            if (log[k].op == Op::Seek) {
                EXPECT_EQ(log[k].b, 0) << k;
            }
        }
        // One prepare, a fetch for each of the two rows, one release.
        EXPECT_EQ(h.events, "PFFR");
    }
}

// The steps on their own, on a file the test opened.
TEST_F(WriterTest, StepsThatHaveNothingToWriteTouchNothing) {
    hostrec::SaveRequest req;
    hostrec::HostBitmap bitmap;
    hostrec::ConversionInfo conv;
    hostrec::ColorTable colors;
    req.setBitmap(&bitmap);
    conv.setWidth(4);
    conv.setHeight(1);
    conv.setRowBytes(4);
    int32_t file = coreOpen(kOut, OPEN_SAVE_FLAGS, OPEN_SAVE_PERM);
    ASSERT_GE(file, 0);
    // Taken after the open, so that the open's own log entry does not count as a call by a step.
    size_t before = testcore::log().size();

    uint8_t rowBuffer[4] = {};
    // X11 saves at these depths have no colormap, so the step must report success without even a
    // seek.
    for (int32_t bpp : {16, 24, 32}) {
        req.setBitsPerPixel(bpp);
        // The job is read again for each depth, after the request has been changed.
        SaveJob job = readSaveJob(req.ptr(), conv.ptr(), rowBuffer, colors.ptr());
        EXPECT_EQ(writeX11Colormap(job, file), RESULT_OK) << bpp;
    }
    for (int32_t bpp : {0, 2, 3, 7, 9, 33, -1}) {
        req.setBitsPerPixel(bpp);
        SaveJob job = readSaveJob(req.ptr(), conv.ptr(), rowBuffer, colors.ptr());
        EXPECT_EQ(writeX11Header(job, file), RESULT_BAD_BPP) << bpp;
        EXPECT_EQ(writeX10Header(job, file), RESULT_BAD_BPP) << bpp;
        // 9 and 33 are tried on the header steps only. 0 and -1 pass this test too, so the
        // colormap steps must refuse them before using the depth to work out a number of entries.
        if (bpp <= 8) {
            EXPECT_EQ(writeX11Colormap(job, file), RESULT_BAD_BPP) << bpp;
            EXPECT_EQ(writeX10Colormap(job, file), RESULT_BAD_BPP) << bpp;
        }
    }
    EXPECT_EQ(testcore::log().size(), before) << testcore::dump();
    EXPECT_TRUE(out().empty());
    // Closed after the comparison with before, because a close is logged as well and would change
    // the count.
    coreClose(file);
}

}  // namespace
