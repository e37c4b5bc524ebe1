// The verdict on a file against what fltLoad does with it, and the cause it
// names for each kind of fault.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "include/xwdfilter.h"
#include "reader/plan.h"
#include "tests/unit/golden.h"
#include "xwd/verdict.h"

namespace {

using Bytes = std::vector<uint8_t>;

Verdict judge(const Bytes& file) {
    uint32_t n = file.size() < 100 ? static_cast<uint32_t>(file.size()) : 100;
    return judgeFile(file.data(), n, file.size());
}

// The length known, the verdict's code is fltLoad's for every recorded input.
TEST(Verdict, CodeIsTheLoadersOnEveryRecordedInput) {
    size_t n = 0;
    for (const golden::Input& in : golden::inputs()) {
        int32_t load = golden::loadCode(in.bytes);
        Verdict v = judge(in.bytes);
        SCOPED_TRACE(in.name);
        if (golden::paletteRefused()) {
            EXPECT_EQ(load, RESULT_BAD_FORMAT);
            EXPECT_TRUE(v.kind == VerdictKind::Sound || v.stage == Stage::Pixels);
            continue;
        }
        EXPECT_EQ(loadResultOf(v), load) << "kind " << int(v.kind) << " field "
                                         << (v.field ? v.field : "-");
        ++n;
    }
    EXPECT_GT(n, 6000u);  // all but the few palettes the core refuses
}


using readertest::X10Fields;
using readertest::X11Fields;
using readertest::x10File;
using readertest::x11File;

Bytes cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// A file with no colormap, its header stored least significant byte first.
Bytes lsbFirst(const Bytes& file) {
    bool x10 = file[7] == 6;
    return sweep::lsbFirst(sweep::Sample{"", file, x10 ? 40u : 100u, 0, 0}).file;
}

constexpr uint64_t ANY = ~uint64_t{0};

struct Fixture {
    const char* name;
    Bytes file;
    VerdictKind kind;
    const char* field;  // nullptr: none named
    int64_t value;
    int32_t code;       // fltLoad's
    Region region = Region::None;
    uint32_t row = 0, rows = 0, plane = 0, planes = 0;
    uint64_t present = 0, needed = 0;
    uint64_t pixelBytesNeeded = ANY;
};

std::vector<Fixture> fixtures() {
    using K = VerdictKind;
    std::vector<Fixture> t;
    {
        X11Fields f;  // no writer pads to 24 bits
        f.bitmap_pad = 24;
        t.push_back({"bitmap_pad 24", x11File(f, {}, Bytes(4)), K::Malformed, "bitmap_pad", 24,
                     RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // 4 pixels of 8 bits cannot fit 2 bytes a row
        f.bytes_per_line = 2;
        t.push_back({"bytes_per_line 2 for width 4 at 8 bpp", x11File(f, {}, Bytes(2)),
                     K::Malformed, "bytes_per_line", 2, RESULT_BAD_FORMAT});
    }
    {
        X10Fields f;  // bytes FF FF: a negative count, met while planning
        f.window_ncolors = -1;
        t.push_back({"X10 window_ncolors -1", x10File(f, {}, Bytes(4)), K::Malformed,
                     "window_ncolors", -1, RESULT_NO_MEMORY});
    }
    {
        X10Fields f;  // little-endian: refused with the header
        f.window_ncolors = -1;
        t.push_back({"X10 little-endian window_ncolors -1", lsbFirst(x10File(f, {}, Bytes(4))),
                     K::Malformed, "window_ncolors", -1, RESULT_BAD_FORMAT});
    }
    {
        // 1600 x 1000 of 32-bit pixels, cut after 468 rows
        Fixture x{"cut at row 468 of 1000",
                  x11File(sweep::deepScreen(), {}, Bytes(468 * 6400 + 100)),
                  K::Truncated, nullptr, 0, RESULT_READ_FAILED, Region::PixelRows, 468, 1000};
        x.present = 2995300;
        x.needed = x.pixelBytesNeeded = 6400000;
        t.push_back(x);
    }
    {
        X11Fields f;  // an XY dump of 1600 x 1000 x 8: eight planes of 200-byte rows
        f.pixmap_format = 1;
        f.pixmap_width = 1600;
        f.pixmap_height = 1000;
        f.bytes_per_line = 200;
        Fixture x{"XY 1600 x 1000 x 8", x11File(f, {}, Bytes(1600000)), K::Sound, nullptr, 0,
                  RESULT_OK};
        x.pixelBytesNeeded = 1600000;
        t.push_back(x);
    }
    {
        X11Fields f;  // 8 planes of 4 rows of 2 bytes, cut inside plane 3's first row
        f.pixmap_format = 1;
        f.pixmap_width = 16;
        f.pixmap_height = 4;
        f.bytes_per_line = 2;
        Fixture x{"XY cut in plane 3", x11File(f, {}, Bytes(25)), K::Truncated, nullptr, 0,
                  RESULT_READ_FAILED, Region::PixelRows, 0, 4, 3, 8};
        x.present = 25;
        x.needed = x.pixelBytesNeeded = 64;
        t.push_back(x);
    }
    {
        X11Fields f;  // the fixed header cut short
        t.push_back({"fixed header cut", cut(x11File(f, {}, Bytes(4)), 50), K::Truncated, nullptr,
                     0, RESULT_READ_FAILED, Region::Header});
        t.back().present = 50;
        t.back().needed = 100;
    }
    {
        X11Fields f;  // a window name of 20 bytes, cut after 10
        f.header_size = 120;
        f.ncolors = 2;
        Bytes file = x11File(f, {{1, 2, 3}, {4, 5, 6}}, Bytes(4));
        t.push_back({"cut in the window name", cut(file, 110), K::Truncated, nullptr, 0,
                     RESULT_READ_FAILED, Region::WindowName});
        t.back().present = 10;
        t.back().needed = 20;
    }
    {
        X11Fields f;  // two colour entries, cut inside the second
        f.ncolors = 2;
        t.push_back({"cut in the colormap", cut(x11File(f, {{1, 2, 3}, {4, 5, 6}}, Bytes(4)), 117),
                     K::Truncated, nullptr, 0, RESULT_READ_FAILED, Region::Colormap});
        t.back().present = 17;
        t.back().needed = 24;
    }
    {
        X11Fields f;  // more colours than 8 bits of pixel can index
        f.ncolors = 257;
        t.push_back({"ncolors 257 at depth 8", x11File(f, {}, Bytes(4)), K::CapPassed, "ncolors",
                     257, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // a little-endian header with a window name past the cap
        f.header_size = 100 + 65537;
        t.push_back({"little-endian window name of 65537", lsbFirst(x11File(f, {}, Bytes(4))),
                     K::CapPassed, "the window name", 65537, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // the same name, big-endian: the file is just short
        f.header_size = 100 + 65537;
        t.push_back({"big-endian window name of 65537", x11File(f, {}, Bytes(4)), K::Truncated,
                     nullptr, 0, RESULT_READ_FAILED, Region::WindowName});
        t.back().present = 4;
        t.back().needed = 65537;
    }
    {
        X11Fields f;  // pixel data ending past the core's 31-bit offsets
        f.pixmap_height = 0x40000000;
        t.push_back({"data end past 2^31", x11File(f, {}, Bytes(4)), K::CapPassed,
                     "the pixel data", 0x100000000, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // 16-bit pixels become 4-byte host pixels: the host row passes 2^31
        f.pixmap_depth = 16;
        f.bits_per_pixel = 16;
        f.visual_class = 4;
        f.pixmap_width = 0x30000000;
        f.bytes_per_line = 0x60000000;
        t.push_back({"host row past 2^31", x11File(f, {}, Bytes(4)), K::CapPassed, "a host row",
                     0xC0000000, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // a stored row past the core's counts, named as the field
        f.bytes_per_line = 0x80000000;
        t.push_back({"Z bytes_per_line 2^31", x11File(f, {}, Bytes(4)), K::CapPassed,
                     "bytes_per_line", 0x80000000, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // the same for a plane row
        f.pixmap_format = 1;
        f.bytes_per_line = 0x80000000;
        t.push_back({"XY bytes_per_line 2^31", x11File(f, {}, Bytes(4)), K::CapPassed,
                     "bytes_per_line", 0x80000000, RESULT_BAD_FORMAT});
    }
    {
        X10Fields f;  // the widest row of 8 planes takes 2^31 bytes
        f.display_planes = 8;
        f.pixmap_width = 0x7FFFFFFF;
        t.push_back({"X10 row of 2^31", x10File(f, {}, Bytes(4)), K::CapPassed, "a row",
                     0x80000000, RESULT_BAD_FORMAT});
    }
    {
        X10Fields f;  // an X10 display had 8 planes at most
        f.display_planes = 9;
        t.push_back({"X10 display_planes 9", x10File(f, {}, Bytes(4)), K::CapPassed,
                     "display_planes", 9, RESULT_BAD_FORMAT});
    }
    {
        X10Fields f;  // no colormap and a display type with no ramp of its own
        f.display_type = 4;
        t.push_back({"X10 display_type 4 without a colormap", x10File(f, {}, Bytes(4)),
                     K::Unsupported, "display_type", 4, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // MSBFirst bytes in 24-bit units cannot be brought to row order
        f.byte_order = 1;
        f.bitmap_unit = 24;
        t.push_back({"MSBFirst bitmap_unit 24", x11File(f, {}, Bytes(4)), K::Unsupported,
                     "byte_order and bitmap_unit", 24, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // a 12-bit visual with no masks: no usual layout to take
        f.pixmap_depth = 12;
        f.bits_per_pixel = 16;
        f.bytes_per_line = 8;
        f.visual_class = 4;
        t.push_back({"depth 12 without masks", x11File(f, {}, Bytes(8)), K::Unsupported,
                     "red_mask, green_mask and blue_mask", 0, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // big-endian: the depth is met while planning
        f.pixmap_depth = 33;
        t.push_back({"pixmap_depth 33", x11File(f, {}, Bytes(4)), K::Malformed, "pixmap_depth",
                     33, RESULT_BAD_FORMAT});
    }
    {
        X11Fields f;  // 8-bit pixels in rows of 4-bit pixels
        f.bits_per_pixel = 4;
        t.push_back({"bits_per_pixel below the depth", x11File(f, {}, Bytes(4)), K::Malformed,
                     "bits_per_pixel", 4, RESULT_BAD_FORMAT});
    }
    t.push_back({"a BMP", Bytes{'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0}, K::NotXwd, nullptr,
                 0, RESULT_BAD_FORMAT});
    return t;
}

TEST(Verdict, EachFaultIsNamedWhereTheLoadMeetsIt) {
    for (const Fixture& x : fixtures()) {
        SCOPED_TRACE(x.name);
        Verdict v = judge(x.file);
        EXPECT_EQ(int(v.kind), int(x.kind));
        if (x.field == nullptr) {
            EXPECT_EQ(v.field, nullptr);
        } else {
            ASSERT_NE(v.field, nullptr);
            EXPECT_STREQ(v.field, x.field);
            EXPECT_EQ(v.value, x.value);
            EXPECT_NE(v.expected, nullptr);
        }
        EXPECT_EQ(int(v.region), int(x.region));
        if (x.kind == VerdictKind::Truncated) {
            EXPECT_EQ(v.present, x.present);
            EXPECT_EQ(v.needed, x.needed);
            EXPECT_EQ(v.row, x.row);
            EXPECT_EQ(v.rows, x.rows);
            EXPECT_EQ(v.plane, x.plane);
            EXPECT_EQ(v.planes, x.planes);
        }
        if (x.pixelBytesNeeded != ANY) {
            EXPECT_EQ(v.pixelBytesNeeded, x.pixelBytesNeeded);
        }
        EXPECT_EQ(loadResultOf(v), x.code);
        EXPECT_EQ(golden::loadCode(x.file), x.code);
        // The module cannot tell the length: for it a cut file is sound so far.
        Verdict blind = judgeFile(x.file.data(),
                                  static_cast<uint32_t>(std::min<size_t>(x.file.size(), 100)),
                                  LENGTH_UNKNOWN);
        if (x.kind == VerdictKind::Truncated && x.region != Region::Header) {
            EXPECT_EQ(int(blind.kind), int(VerdictKind::Sound));
        }
    }
}

// Every cut of every sample: the region where it ends, and for the pixels
// the whole rows and, in the XY layouts, the plane reached.
TEST(Verdict, EveryCutIsPlaced) {
    for (const sweep::Sample& s : sweep::bothOrders()) {
        const uint32_t fixed = s.x10() ? 40 : 100;
        for (size_t len = 0; len < s.file.size(); ++len) {
            SCOPED_TRACE(std::string(s.name) + (s.lsbFields ? " LSB" : "") + " cut at " +
                         std::to_string(len));
            Verdict v = judge(cut(s.file, len));
            if (s.lsbFields && len >= 8 && len < fixed) {
                EXPECT_EQ(int(v.kind), int(VerdictKind::NotXwd));
                continue;
            }
            ASSERT_EQ(int(v.kind), int(VerdictKind::Truncated));
            Region want = len < fixed ? Region::Header
                          : len < s.dataOffset ? Region::Colormap
                                               : Region::PixelRows;
            EXPECT_EQ(int(v.region), int(want));
            if (want != Region::PixelRows) continue;
            const uint64_t have = len - s.dataOffset;
            EXPECT_EQ(v.present, have);
            EXPECT_EQ(v.needed, 3u * s.rowBytes);
            EXPECT_EQ(v.rows, 3u);
            EXPECT_EQ(v.planes, s.planes);
            if (s.planes == 0) {
                EXPECT_EQ(v.row, have / s.rowBytes);
                continue;
            }
            // Row r is whole once its row of the last plane is in; plane j of
            // row r is in once (j * 3 + r + 1) plane rows are.
            const uint32_t pb = s.rowBytes / s.planes;
            uint32_t whole = 0;
            while (whole < 3 && ((s.planes - 1) * 3 + whole + 1) * pb <= have) ++whole;
            EXPECT_EQ(v.row, whole);
            uint32_t plane = 0;
            while (plane < s.planes && (plane * 3 + whole + 1) * pb <= have) ++plane;
            EXPECT_EQ(v.plane, plane);
        }
    }
}

// The module's limits, which are the SDK header's, have the figures the host
// guide gives them.
TEST(Verdict, CapsAreTheSdkHeaders) {
    EXPECT_EQ(X11_MAX_NCOLORS_INDEXED, 256u);
    EXPECT_EQ(X11_MAX_NCOLORS_DEEP, 4096u);
    EXPECT_EQ(X10_MAX_NCOLORS, 256);
    EXPECT_EQ(X10_MAX_PLANES, 8);
    EXPECT_EQ(MAX_WINDOW_NAME, 65536u);
    EXPECT_EQ(MAX_FILE_BYTES, 2147483647u);
    EXPECT_EQ(LARGE_BUFFER_BYTES, 16777216u);
}

// What a refusal that states a limit says of it, word for word.
TEST(Verdict, EachCapIsStatedWithItsFigure) {
    struct Case {
        const char* name;
        Bytes file;
        const char* field;
        const char* expected;
    };
    std::vector<Case> t;
    {
        X11Fields f;
        f.ncolors = 257;
        t.push_back({"ncolors 257 at depth 8", x11File(f, {}, Bytes(4)), "ncolors",
                     "256 at pixmap_depth 8 or less"});
    }
    {
        X11Fields f = sweep::deepScreen();
        f.ncolors = 4097;
        t.push_back({"ncolors 4097 at depth 24", x11File(f, {}, Bytes(4)), "ncolors",
                     "4096 above pixmap_depth 8"});
    }
    {
        X11Fields f;
        f.header_size = 100 + 65537;
        t.push_back({"X11 little-endian window name", lsbFirst(x11File(f, {}, Bytes(4))),
                     "the window name", "65536 bytes in a little-endian header"});
    }
    {
        X10Fields f;
        f.header_size = 40 + 65537;
        t.push_back({"X10 little-endian window name", lsbFirst(x10File(f, {}, Bytes(4))),
                     "the window name", "65536 bytes in a little-endian header"});
    }
    {
        X11Fields f;
        f.pixmap_height = 0x40000000;
        t.push_back({"the pixel data past 2^31", x11File(f, {}, Bytes(4)), "the pixel data",
                     "2147483647 bytes"});
    }
    {
        X10Fields f;
        f.display_planes = 9;
        t.push_back({"X10 display_planes 9", x10File(f, {}, Bytes(4)), "display_planes", "8"});
    }
    {
        X10Fields f;
        f.window_ncolors = 257;
        t.push_back({"X10 window_ncolors 257", x10File(f, {}, Bytes(4)), "window_ncolors", "256"});
    }
    {
        X10Fields f;  // little-endian: the writer's range, which the cap bounds
        f.display_planes = 0;
        t.push_back({"X10 little-endian display_planes 0", lsbFirst(x10File(f, {}, Bytes(4))),
                     "display_planes", "1 to 8"});
    }
    {
        X10Fields f;
        f.window_ncolors = -1;
        t.push_back({"X10 window_ncolors -1", x10File(f, {}, Bytes(4)), "window_ncolors",
                     "0 to 256"});
    }
    for (const Case& c : t) {
        SCOPED_TRACE(c.name);
        Verdict v = judge(c.file);
        ASSERT_NE(v.field, nullptr);
        EXPECT_STREQ(v.field, c.field);
        ASSERT_NE(v.expected, nullptr);
        EXPECT_STREQ(v.expected, c.expected);
    }
}

}  // namespace
