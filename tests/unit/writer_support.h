// Helpers shared by the writer tests: a scripted save with recognisable rows
// and colours, and big-endian reads of the file it produced.
#pragma once

#include <stdint.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testcore/testcore.h"
#include "tests/unit/hostrec.h"

namespace writertest {

constexpr const char* kOut = "out.xwd";

inline uint32_t be32(const std::vector<uint8_t>& f, size_t off) {
    return uint32_t{f.at(off)} << 24 | uint32_t{f.at(off + 1)} << 16 |
           uint32_t{f.at(off + 2)} << 8 | f.at(off + 3);
}
inline uint16_t be16(const std::vector<uint8_t>& f, size_t off) {
    return static_cast<uint16_t>(f.at(off) << 8 | f.at(off + 1));
}
inline std::vector<uint8_t> slice(const std::vector<uint8_t>& f, size_t off, size_t n) {
    EXPECT_LE(off + n, f.size());
    if (off + n > f.size()) return {};
    return std::vector<uint8_t>(f.begin() + off, f.begin() + off + n);
}

// Rows padded to 32 bits, as the host lays out a bitmap.
inline int32_t hostRowBytes(int32_t width, int32_t depth) {
    return static_cast<int32_t>((int64_t{width} * depth + 31) / 32 * 4);
}

// Byte j of bitmap row r: differs between rows and along a row.
inline uint8_t rowByte(size_t r, size_t j) { return static_cast<uint8_t>(r * 37 + j * 11 + 5); }

// Colour i of the host's table: red i, green i ^ 0x5A, blue 255 - i; the
// unused fourth byte is 0xEE so that reading it would show.
inline uint8_t tableRed(uint32_t i) { return static_cast<uint8_t>(i); }
inline uint8_t tableGreen(uint32_t i) { return static_cast<uint8_t>(i ^ 0x5A); }
inline uint8_t tableBlue(uint32_t i) { return static_cast<uint8_t>(255 - i); }

// A save of `height` rows of `rowBytes` bytes, `width` pixels wide, at
// SaveRequest.bitsPerPixel `bpp` in `format`.
inline void prepare(hostrec::SaveHost& h, int32_t format, int32_t bpp, int32_t width,
                    int32_t height, int32_t rowBytes) {
    h.req.setFormat(format);
    h.req.setBitsPerPixel(bpp);
    h.req.setConvArgs(0xA1A1A1A1u, 0xB2B2B2B2u);
    h.setImage(width, height, rowBytes);
    for (size_t r = 0; r < h.source.size(); ++r)
        for (size_t j = 0; j < h.source[r].size(); ++j) h.source[r][j] = rowByte(r, j);
    for (uint32_t i = 0; i < 256; ++i) {
        h.colors.setEntry(i, tableRed(i), tableGreen(i), tableBlue(i));
        h.colors.bytes[8 + 4 * i + 3] = 0xEE;
    }
}

inline const std::vector<uint8_t>& out() { return testcore::file(kOut); }

// Offset of the first row of a file written at `bpp`.
inline size_t firstRowX11(int32_t bpp) {
    return bpp == 1 ? 125 : bpp == 4 ? 293 : bpp == 8 ? 3173 : 101;
}
inline size_t firstRowX10(int32_t bpp) { return bpp == 1 ? 56 : bpp == 4 ? 168 : 2088; }

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { testcore::reset(); }
    void TearDown() override {
        EXPECT_EQ(testcore::openHandles(), 0) << testcore::dump();
        EXPECT_EQ(testcore::badCloses(), 0) << testcore::dump();
        EXPECT_EQ(testcore::liveBlocks(), 0);
    }
};

}  // namespace writertest
