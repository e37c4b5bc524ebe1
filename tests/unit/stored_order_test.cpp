// Files whose header and colour entries a little-endian writer stored as its
// machine held them: each loads and is described exactly as the same file
// stored most significant byte first, its pixel data untouched by the swap.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <utility>

#include "tests/unit/fixtures.h"
#include "tests/unit/reader_support.h"
#include "tests/unit/seeds.h"

namespace {

using testcore::Op;
using namespace readertest;
using Bytes = std::vector<uint8_t>;

// Builds small XWD files in big-endian form, swaps each into its little-endian twin and checks
// that loading and describing the two gives the same outcome. loadAndDescribe does the observing:
// one run through the reader while the core's call log fills, then a fresh core and an info
// request, with the results copied into an Outcome. The first test takes its files from the table
// in cases(), the second from the seed directory. The log and the files belong to a core shared by
// the runs, so each run starts with a reset.
class StoredOrder : public ::testing::Test {
protected:
    void SetUp() override { testcore::reset(); }
};

// Holds copies of what one run did, so that two runs can be compared after the core has been reset
// between them.
struct Outcome {
    int32_t result = 0;
    std::vector<std::pair<Op, int64_t>> services;  // palette services and their argument
    std::vector<Bytes> tables;
    std::vector<std::pair<int64_t, int64_t>> reads;  // count, position
    std::vector<Bytes> rows;
    std::vector<int32_t> flags;
    hostrec::ImageInfo info;
    int32_t infoResult = 0;
};

Outcome loadAndDescribe(const Bytes& file, uint32_t rowBytes) {
    Outcome o;
    testcore::reset();
    {
        Load load;
        load.keepBytes = rowBytes;
        o.result = load.run(file);
        // Walks the log in call order, so services, tables and reads keep the sequence in which
        // the reader made them. A TablePalette call lands in both services and tables.
        for (const testcore::Call& c : testcore::log()) {
            if (c.op == Op::GrayPalette || c.op == Op::ColorPalette || c.op == Op::TablePalette)
                o.services.push_back({c.op, c.a});
            if (c.op == Op::TablePalette) o.tables.push_back(c.table);
            if (c.op == Op::Read) o.reads.push_back({c.a, c.b});
        }
        for (const SinkRow& r : load.rows) {
            o.rows.push_back(r.bytes);
            o.flags.push_back(r.flags);
        }
        EXPECT_TRUE(clean());
    }
    // The description starts from an empty core, so nothing the load left open or logged can
    // influence it.
    testcore::reset();
    testcore::addFile("d.xwd", file);
    int32_t h = testcore::openForHost("d.xwd");
    hostrec::InfoRequest req;
    // Both twins start from the same 0xAA bytes, so a byte the info call leaves alone compares
    // equal in the memcmp over the whole record.
    o.info.fill(0xAA);
    req.setFile(h);
    req.setInfo(&o.info);
    o.infoResult = hostrec::checkedInfo(req, o.info);
    testcore::closeForHost(h);
    return o;
}

struct OrderCase {
    const char* name;
    Bytes file;       // big-endian
    // Length of the fixed header part, 100 for X11 and 40 for X10, which littleEndianCopy is given
    // along with the file.
    uint32_t fixed;   // 100 or 40
    uint32_t rowBytes;
    int32_t result;
};

// The high and low byte differ in each channel of the first entries, so a missed swap shows up.
// Entry 1 is 0x2345, 0xfbfe, 0x07ff. The casts wrap at 16 bits for larger i: red of entry 255 is
// 0x111223, kept as 0x1223.
std::vector<Rgb16> colours(uint32_t n) {
    std::vector<Rgb16> v;
    for (uint32_t i = 0; i < n; ++i)
        v.push_back({static_cast<uint16_t>(0x1234 + i * 0x1111),
                     static_cast<uint16_t>(0xfe01 - i * 0x0203),
                     static_cast<uint16_t>(0x00ff + i * 0x0700)});
    return v;
}

std::vector<OrderCase> cases() {
    std::vector<OrderCase> out;
    // The setup runs before ncolors is filled in from the colour list, so the count in the header
    // agrees with the entries given and a setup cannot change it.
    auto x11 = [&](const char* name, std::function<void(X11Fields&)> setup,
                   std::vector<Rgb16> colors, Bytes data, uint32_t rowBytes, int32_t result) {
        X11Fields f;
        setup(f);
        f.ncolors = static_cast<uint32_t>(colors.size());
        out.push_back({name, x11File(f, colors, data), 100, rowBytes, result});
    };
    auto x10 = [&](const char* name, std::function<void(X10Fields&)> setup,
                   std::vector<Rgb16> colors, Bytes data, uint32_t rowBytes, int32_t result) {
        X10Fields f;
        setup(f);
        f.window_ncolors = static_cast<int16_t>(colors.size());
        out.push_back({name, x10File(f, colors, data), 40, rowBytes, result});
    };
    auto none = [](X11Fields&) {};
    x11("8-bit PseudoColor, colormap", none, colours(3), {0, 1, 2, 1}, 4, RESULT_OK);
    // 301 is the 100 fixed bytes, 200 bytes of name and its NUL.
    x11("window name of 200 bytes", [](X11Fields& f) { f.header_size = 301; }, colours(2),
        {1, 0, 1, 0}, 4, RESULT_OK);
    // With the low byte first, 01 02 03 00 is the pixel 0x030201: red 3, green 2 and blue 1 under
    // these masks. Each channel value then has one of the 256 entries to look up.
    x11("24 in 32 LSBFirst, colormap per channel value",
        [](X11Fields& f) { f.pixmap_depth = 24; f.bits_per_pixel = 32; f.pixmap_width = 2;
                           f.bytes_per_line = 8; f.visual_class = 4; f.red_mask = 0xff0000;
                           f.green_mask = 0xff00; f.blue_mask = 0xff; },
        colours(256), {0x01, 0x02, 0x03, 0, 0xff, 0x80, 0x00, 0}, 8, RESULT_OK);
    // The pixels keep the order byte_order gives them.
    x11("16-bit MSBFirst pixels",
        [](X11Fields& f) { f.pixmap_depth = 16; f.bits_per_pixel = 16; f.pixmap_width = 2;
                           f.byte_order = 1; f.bitmap_unit = 16; f.bitmap_pad = 16;
                           f.visual_class = 4; f.red_mask = 0xf800; f.green_mask = 0x07e0;
                           f.blue_mask = 0x1f; },
        {}, {0xf8, 0x00, 0x07, 0xe0}, 8, RESULT_OK);
    x11("1-bit LSBFirst unit 32",
        [](X11Fields& f) { f.pixmap_depth = 1; f.bits_per_pixel = 1; f.pixmap_width = 32;
                           f.bitmap_unit = 32; f.bitmap_pad = 32; f.bitmap_bit_order = 0; },
        colours(2), {0x01, 0xa0, 0x0f, 0x00}, 4, RESULT_OK);
    // Eight pixels padded to 32 bits take 4 bytes in each plane, so the 8 data bytes are two
    // planes of one row.
    x11("XYPixmap depth 2",
        [](X11Fields& f) { f.pixmap_format = 1; f.pixmap_depth = 2; f.pixmap_width = 8;
                           f.bitmap_unit = 32; f.bitmap_pad = 32; },
        colours(4), {0xa0, 0, 0, 0, 0xc0, 0, 0, 0}, 4, RESULT_OK);
    x11("refused: bitmap_pad 24", [](X11Fields& f) { f.bitmap_pad = 24; }, colours(1),
        {0, 0, 0, 0}, 4, RESULT_BAD_FORMAT);
    x11("cut inside the colormap", none, colours(3), {}, 4, RESULT_READ_FAILED);
    // Shortens the case just added to 129 bytes. The fixed header and three entries of 12 bytes
    // need at least 136, so the load runs out of file before the colormap is complete.
    out.back().file.resize(100 + 12 * 2 + 5);
    x10("ZFormat 8 planes, colormap",
        [](X10Fields& f) { f.display_planes = 8; f.display_type = 3; f.pixmap_width = 4; },
        colours(3), {2, 1, 0, 2}, 4, RESULT_OK);
    x10("XYFormat 2 planes, colormap",
        [](X10Fields& f) { f.display_planes = 2; f.display_type = 3; f.pixmap_format = 0; },
        colours(4), {0xa0, 0, 0, 0, 0xc0, 0, 0, 0}, 4, RESULT_OK);
    // A header_size of 64 leaves 24 bytes after the 40 fixed ones for the window name.
    x10("no colormap, gray display, window name",
        [](X10Fields& f) { f.header_size = 64; }, {}, {0x5a, 0, 0, 0}, 4, RESULT_OK);
    x10("refused: 9 planes", [](X10Fields& f) { f.display_planes = 9; }, {}, {0, 0, 0, 0}, 4,
        RESULT_BAD_FORMAT);
    return out;
}

TEST_F(StoredOrder, LittleEndianFilesLoadAsTheirBigEndianTwins) {
    for (const OrderCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes little = fixtures::littleEndianCopy(c.file, c.fixed);
        // If the copy equalled the original, the comparisons below would hold without testing
        // anything.
        ASSERT_NE(little, c.file);
        Outcome big = loadAndDescribe(c.file, c.rowBytes);
        Outcome lsb = loadAndDescribe(little, c.rowBytes);
        EXPECT_EQ(big.result, c.result);
        EXPECT_EQ(lsb.result, c.result);
        EXPECT_EQ(lsb.services, big.services);
        EXPECT_EQ(lsb.tables, big.tables);
        EXPECT_EQ(lsb.reads, big.reads);
        EXPECT_EQ(lsb.rows, big.rows);
        EXPECT_EQ(lsb.flags, big.flags);
        if (c.result == RESULT_OK) {
            // Two empty row lists would also compare equal, so a successful load must have
            // delivered rows.
            EXPECT_FALSE(big.rows.empty());
        }
        // Holds for the refused and the cut file too: the big-endian form is described even where
        // its load fails.
        EXPECT_EQ(big.infoResult, RESULT_OK);
        // Stored little-endian, a header the load refuses is no XWD file to
        // fltInfo either.
        if (c.result == RESULT_BAD_FORMAT) {
            EXPECT_EQ(lsb.infoResult, RESULT_BAD_FORMAT);
            continue;
        }
        EXPECT_EQ(lsb.infoResult, RESULT_OK);
        EXPECT_EQ(memcmp(lsb.info.bytes, big.info.bytes, sizeof big.info.bytes), 0);
    }
}

// Every real-tool file of the fuzz seeds, byte-swapped here, against the
// file as the tool wrote it.
TEST_F(StoredOrder, RealFilesByteSwapped) {
    size_t swapped = 0, x10 = 0;
    for (const auto& named : seeds::realFiles()) {
        const Bytes& file = named.second;
        // Bytes 4 to 7 are the file version, 00 00 00 07 or 00 00 00 06 when stored big-endian.
        // The size test comes first so that these indexes exist.
        if (file.size() < 8 || file[4] != 0 || file[5] != 0 || file[6] != 0) continue;
        if (file[7] != 7 && file[7] != 6) continue;  // stored little-endian already
        SCOPED_TRACE(named.first);
        uint32_t fixed = file[7] == 7 ? 100 : 40;
        // A first run that keeps no row bytes, made to learn the width and depth from which
        // rowBytes is worked out.
        Outcome probe = loadAndDescribe(file, 0);
        ASSERT_EQ(probe.infoResult, RESULT_OK);
        uint32_t bpp = probe.info.bitsPerPixel();
        // Counts pixel bytes without row padding: 10 pixels at 1 bit give (10 + 7) / 8 = 2 bytes,
        // and 10 pixels at 24 bits give 40, as deeper rows are counted at 4 bytes a pixel.
        uint32_t rowBytes = bpp <= 8 ? (probe.info.width() * bpp + 7) / 8 : probe.info.width() * 4;
        Outcome big = loadAndDescribe(file, rowBytes);
        Outcome lsb = loadAndDescribe(fixtures::littleEndianCopy(file, fixed), rowBytes);
        EXPECT_EQ(big.result, RESULT_OK);
        EXPECT_EQ(lsb.result, big.result);
        EXPECT_EQ(lsb.services, big.services);
        EXPECT_EQ(lsb.tables, big.tables);
        EXPECT_EQ(lsb.rows, big.rows);
        EXPECT_EQ(lsb.infoResult, RESULT_OK);
        EXPECT_EQ(memcmp(lsb.info.bytes, big.info.bytes, sizeof big.info.bytes), 0);
        ++swapped;
        x10 += fixed == 40;
    }
    // realFiles returns an empty list when the directory cannot be opened, and the loop would then
    // pass without a single check. The two minimum counts turn that into a failure.
    EXPECT_GE(swapped, 15u) << "real-tool files missing in " << seeds::loadSeedsDir();
    EXPECT_GE(x10, 2u);
}

}  // namespace
