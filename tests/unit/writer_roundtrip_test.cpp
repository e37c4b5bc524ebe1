// Files the writers make load back through the module's own reader with the
// host's rows and palette unchanged.
#include <stdint.h>

#include <gtest/gtest.h>

#include <vector>

#include "filter/xwdfilter.h"
#include "tests/testcore/testcore.h"
#include "tests/unit/hostrec.h"
#include "tests/unit/writer_support.h"

using namespace writertest;

namespace {

// The pixels of a row, first pixel in the high bits: the bytes they fill,
// with the bits past the last pixel cleared. Padding is no part of the image.
std::vector<uint8_t> pixels(const std::vector<uint8_t>& row, int32_t width, int32_t depth) {
    // The count is in bits because a row may end inside a byte. For 641 pixels at depth 1 it keeps
    // 81 bytes, and 641 % 8 = 1 gives the mask 0x80, so only the top bit of the last byte is
    // compared.
    size_t bits = static_cast<size_t>(width) * static_cast<size_t>(depth);
    std::vector<uint8_t> v(row.begin(), row.begin() + (bits + 7) / 8);
    if (bits % 8 != 0) v.back() &= static_cast<uint8_t>(0xFF00 >> (bits % 8));
    return v;
}

TEST_F(WriterTest, SavedFilesLoadBackUnchanged) {
    for (int32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10}) {
        for (int32_t bpp : {1, 4, 8, 16, 24, 32}) {
            // Every width is odd, so an indexed row always ends in padding: 643 pixels at depth 8
            // fill 643 of the row's 644 bytes.
            for (int32_t width : {1, 3, 641, 643}) {
                for (int32_t orientation : {0, 2}) {
                    SCOPED_TRACE(testing::Message() << "format " << format << " bpp " << bpp
                                                    << " width " << width << " orientation "
                                                    << orientation);
                    testcore::reset();
                    const int32_t height = 3;
                    bool x11 = format == FORMAT_XWD_X11;
                    // The depth the file ends up with, matching DEPTH_TABLE: a 24-bit request
                    // becomes 32-bit rows in X11 but 8-bit indexed rows in X10.
                    int32_t depth = bpp <= 8 ? bpp : x11 ? 32 : 8;
                    int32_t rowBytes = hostRowBytes(width, depth);
                    {
                        hostrec::SaveHost h(kOut);
                        prepare(h, format, bpp, width, height, rowBytes);
                        h.bitmap.setOrientation(orientation);
                        ASSERT_EQ(h.save(), RESULT_OK);
                    }
                    // What the host handed over, in file order.
                    hostrec::SaveHost ref(kOut);
                    // This host is never saved. prepare fills rows by a fixed formula, so its
                    // source holds the same bytes the saving host started with.
                    prepare(ref, format, bpp, width, height, rowBytes);

                    hostrec::HostBitmap bitmap;
                    hostrec::LoadRequest load;
                    hostrec::RowCollector rows;
                    rows.keepBytes = static_cast<uint32_t>(rowBytes);
                    load.setFileName(kOut);
                    load.setBitmap(&bitmap);
                    rows.attach(load);
                    ASSERT_EQ(hostrec::checkedLoad(load, bitmap), RESULT_OK);

                    // Must stop the test on a mismatch, since the loop below indexes rows by k.
                    ASSERT_EQ(rows.rows.size(), static_cast<size_t>(height));
                    for (int32_t k = 0; k < height; ++k) {
                        // Orientation 2 is saved from the last row up, so with three rows the
                        // loaded rows 0, 1, 2 are source rows 2, 1, 0.
                        int32_t src = orientation == 2 ? height - 1 - k : k;
                        EXPECT_EQ(pixels(rows.rows[k].bytes, width, depth),
                              pixels(ref.source[src], width, depth))
                        << "row " << k;
                    }

                    // True-colour files carry no colormap, so the load must leave the palette
                    // handle at 0 and there are no colours to compare.
                    if (depth == 32) {
                        EXPECT_EQ(bitmap.palette(), 0u);
                        continue;
                    }
                    const testcore::Palette* p = testcore::palette(bitmap.palette());
                    ASSERT_NE(p, nullptr);
                    uint32_t count = 1u << depth;
                    ASSERT_EQ(p->rgbquads.size(), 4 * count);
                    for (uint32_t i = 0; i < count; ++i) {
                        // Palette bytes run blue, green, red, so entry 1 must read 254, 0x5B, 1.
                        // Both variants keep the 8-bit value in the high byte of their 16-bit
                        // intensity, which is why the match can be exact. The fourth byte is not
                        // compared.
                        ASSERT_EQ(p->rgbquads[4 * i], tableBlue(i)) << i;
                        ASSERT_EQ(p->rgbquads[4 * i + 1], tableGreen(i)) << i;
                        ASSERT_EQ(p->rgbquads[4 * i + 2], tableRed(i)) << i;
                    }
                }
            }
        }
    }
}

}  // namespace
