// The words xwdhost gives a verdict: the examples users meet, exactly, and
// over the header sweep every refusal naming its field and value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linkedfilter.h"
#include "memorystream.h"
#include "module/convert.h"
#include "tests/unit/sweep.h"
#include "base/verdicttext.h"
#include "xwd/verdict.h"
#include "module/xwdload.h"

using namespace host;
using sweep::Bytes;

namespace {

Verdict judged(const Bytes& file) {
    return judgeFile(file.data(), static_cast<uint32_t>(file.size()), file.size());
}

// As `xwd -root -xy` writes an 8-bit screen: 8 planes of 1000 rows of 200 bytes.
readertest::X11Fields xyScreen() {
    readertest::X11Fields f;
    f.pixmap_format = 1;
    f.pixmap_width = 1600;
    f.pixmap_height = 1000;
    f.bytes_per_line = 200;
    f.bitmap_unit = 32;
    f.bitmap_pad = 32;
    return f;
}

}  // namespace

TEST(VerdictText, NamesWhatUsersMeet) {
    readertest::X11Fields pad;
    pad.bitmap_pad = 24;
    readertest::X11Fields narrow;
    narrow.bytes_per_line = 2;  // a row of 4 bytes
    readertest::X10Fields negative;
    negative.window_ncolors = -1;
    Bytes cut = readertest::x11File(sweep::deepScreen(), {}, Bytes(6400000));
    cut.resize(cut.size() - (1000 - 468) * 6400);
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    } cases[] = {
        {"bitmap_pad 24", readertest::x11File(pad, {}, Bytes(4)),
         "bitmap_pad 24: a writer puts 8, 16 or 32 here (malformed header)"},
        {"bytes_per_line 2 for width 4", readertest::x11File(narrow, {}, Bytes(4)),
         "bytes_per_line 2: a writer puts pixmap_width x bits_per_pixel bits or more here (malformed header)"},
        {"X10 window_ncolors -1", readertest::x10File(negative, {}, Bytes(4)),
         "window_ncolors -1 is negative (malformed X10 header)"},
        {"cut at row 468", cut, "truncated at row 468 of 1000: 2,995,200 of 6,400,000 bytes of pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict v = judged(c.file);
        const bool x10 = c.file[7] == 6;
        EXPECT_EQ(c.says, verdictText(v, x10));
        // What the module returns for it is worded as this verdict, with its code.
        const Failure f = refusalOf(loadResultOf(v), v, x10);
        EXPECT_TRUE(f.kind == FailureKind::File);
        EXPECT_EQ(c.says, f.text);
        EXPECT_EQ(loadResultOf(v), f.code);
    }
}

// The first 100 bytes of a file whose big-endian header is `f`, judged with
// its length unknown: a header whose sizes no file of the test could hold.
Verdict judgedHeader(const readertest::X11Fields& f) {
    readertest::X11Fields small = f;
    small.header_size = 100;
    Bytes head = readertest::x11File(small, {}, {});
    head.resize(100);
    for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(f.header_size >> (24 - 8 * i));
    return judgeFile(head.data(), 100, LENGTH_UNKNOWN);
}

// A cap names the fields its figure comes from and what the figure is, in
// thousands; a failed signature test names its field where bytes 0 to 7
// look like a header, and nothing else does.
TEST(VerdictText, CapsAndSignaturesNameTheirFields) {
    readertest::X11Fields end;  // the pixel data ending just past 2^31
    end.header_size = 2147483632;
    end.pixmap_height = 3072;
    readertest::X11Fields z = end;  // an 8-bit 70000 x 70000 ZPixmap
    z.header_size = 100;
    z.pixmap_width = z.pixmap_height = z.bytes_per_line = 70000;
    readertest::X11Fields plane = z;
    plane.pixmap_format = 1;
    readertest::X11Fields planes = plane;  // each plane fits, the eight do not
    planes.pixmap_width = planes.bytes_per_line = 40000;
    planes.pixmap_height = 10000;
    readertest::X11Fields colours;
    colours.ncolors = 70000;
    readertest::X11Fields deep = colours;
    deep.pixmap_depth = 24;
    deep.bits_per_pixel = 32;
    deep.bytes_per_line = 16;
    deep.red_mask = 0xff0000;
    deep.green_mask = 0xff00;
    deep.blue_mask = 0xff;
    readertest::X11Fields bpl;
    bpl.bytes_per_line = 3000000000u;
    const Bytes x11 = readertest::x11File(readertest::X11Fields(), {}, Bytes(4));
    auto withHead = [&](std::initializer_list<uint8_t> first8) {
        Bytes b = x11;
        std::copy(first8.begin(), first8.end(), b.begin());
        return judged(b);
    };
    readertest::X11Fields named;
    named.header_size = 100 + 65537;
    Bytes longName = readertest::x11File(named, {}, Bytes(4));
    longName = sweep::lsbFirst(sweep::Sample{"", longName, 100, 0, 0}).file;  // no colour entries
    readertest::X10Fields x10planes;
    x10planes.display_planes = 9;
    struct Case {
        const char* name;
        Verdict v;
        const char* says;
        std::vector<std::string> fields;
    } cases[] = {
        {"header_size 2147483632", judgedHeader(end),
         "header_size 2147483632, ncolors 0, bytes_per_line 4 and pixmap_height 3072: the end of the pixel data "
         "2,147,495,920 passes the module's limit of 2,147,483,647 bytes",
         {"header_size", "ncolors", "bytes_per_line", "pixmap_height"}},
        {"ZPixmap 70000 x 70000", judgedHeader(z),
         "bytes_per_line 70000 and pixmap_height 70000: the pixel data 4,900,000,000 passes the module's limit of "
         "2,147,483,647 bytes",
         {"bytes_per_line", "pixmap_height"}},
        {"XYPixmap 70000 x 70000", judgedHeader(plane),
         "bytes_per_line 70000 and pixmap_height 70000: a plane of pixel data 4,900,000,000 passes the module's "
         "limit of 2,147,483,647 bytes",
         {"bytes_per_line", "pixmap_height"}},
        {"XYPixmap of eight planes past 2^31", judgedHeader(planes),
         "header_size 100, ncolors 0, bytes_per_line 40000, pixmap_height 10000 and pixmap_depth 8: the end of the "
         "pixel data 3,200,000,100 passes the module's limit of 2,147,483,647 bytes",
         {"header_size", "ncolors", "bytes_per_line", "pixmap_height", "pixmap_depth"}},
        {"ncolors 70000 at depth 8", judgedHeader(colours),
         "ncolors 70000 passes the module's limit of 256 at pixmap_depth 8 or less", {"ncolors"}},
        {"ncolors 70000 at depth 24", judgedHeader(deep),
         "ncolors 70000 passes the module's limit of 4,096 above pixmap_depth 8", {"ncolors"}},
        {"bytes_per_line past 2^31", judgedHeader(bpl),
         "bytes_per_line 3000000000 passes the module's limit of 2,147,483,647 bytes", {"bytes_per_line"}},
        {"little-endian window name", judged(longName),
         "header_size 65637: the window name 65,537 passes the module's limit of 65,536 bytes in a little-endian "
         "header",
         {"header_size"}},
        {"X10 display_planes 9", judged(readertest::x10File(x10planes, {}, Bytes(4))),
         "display_planes 9 passes the module's limit of 8", {"display_planes"}},
        {"file_version 8", withHead({0, 0, 0, 100, 0, 0, 0, 8}), "file_version 8: an X11 dump has 7, an X10 dump 6",
         {"file_version"}},
        {"little-endian file_version 0", withHead({40, 0, 0, 0, 0, 0, 0, 0}),
         "file_version 0: an X11 dump has 7, an X10 dump 6", {"file_version"}},
        {"header_size 50", withHead({0, 0, 0, 50, 0, 0, 0, 7}), "header_size 50: an X11 header has at least 100 bytes",
         {"header_size"}},
        {"X10 header_size 30", withHead({0, 0, 0, 30, 0, 0, 0, 6}),
         "header_size 30: an X10 header has at least 40 bytes", {"header_size"}},
        // No header in sight: a version no writer uses, a size no header has.
        {"file_version 300", withHead({0, 0, 0, 100, 0, 0, 1, 44}), "not an XWD file", {}},
        {"header_size 39 with file_version 8", withHead({0, 0, 0, 39, 0, 0, 0, 8}), "not an XWD file", {}},
        {"header_size 65637 with file_version 8", withHead({0, 1, 0, 0x65, 0, 0, 0, 8}), "not an XWD file", {}},
        {"text", withHead({'t', 'h', 'i', 's', ' ', 'i', 's', ' '}), "not an XWD file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.says, verdictText(c.v, false));
        std::vector<std::string> fields(c.v.fields, c.v.fields + c.v.fieldCount);
        EXPECT_EQ(c.fields, fields);
        // The module's code for them is unchanged: these are refusals of the header.
        EXPECT_EQ(XWDF_RESULT_BAD_FORMAT, loadResultOf(c.v));
    }
    // A wrapped-looking header size is no signature either way.
    EXPECT_EQ(VerdictKind::NotXwd, withHead({0, 0, 0, 50, 0, 0, 0, 7}).kind);
}

TEST(VerdictText, GroupedNumbers) {
    EXPECT_EQ("65,536 above pixmap_depth 8", groupedNumbers("65536 above pixmap_depth 8"));
    EXPECT_EQ("2,147,483,647 bytes", groupedNumbers("2147483647 bytes"));
    EXPECT_EQ("256 at pixmap_depth 8 or less", groupedNumbers("256 at pixmap_depth 8 or less"));
}

TEST(VerdictText, PixelsInTheFileCountEveryPlane) {
    const Bytes whole = readertest::x11File(xyScreen(), {}, Bytes(1600000));
    const Verdict v = judged(whole);
    EXPECT_EQ("sound", verdictText(v, false));
    EXPECT_EQ(1600000u, pixelBytesInFile(v));
    // Cut half way through plane 3: row 0 of plane 4, the first read that fails.
    Bytes cut = whole;
    cut.resize(cut.size() - 1600000 + 700000);
    const Verdict short3 = judged(cut);
    EXPECT_EQ("truncated at row 0 of 1000, in plane 4 of 8: 700,000 of 1,600,000 bytes of pixels",
              verdictText(short3, false));
    EXPECT_EQ(700000u, pixelBytesInFile(short3));
}

TEST(VerdictText, ModuleFailuresAreNotTheFilesFault) {
    const Verdict sound = judged(readertest::x11File(readertest::X11Fields(), {}, Bytes(4)));
    ASSERT_EQ(VerdictKind::Sound, sound.kind);
    // A sound header refused as a format: the core made no palette.
    Failure f = refusalOf(XWDF_RESULT_BAD_FORMAT, sound, false);
    EXPECT_TRUE(f.kind == FailureKind::Module);
    EXPECT_EQ(std::string::npos, f.text.find("XWD")) << f.text;
    EXPECT_NE(std::string::npos, f.text.find("palette")) << f.text;
    // A code the verdict does not account for is the module's own.
    f = refusalOf(XWDF_RESULT_NO_MEMORY, sound, false);
    EXPECT_TRUE(f.kind == FailureKind::Module);
    EXPECT_EQ("out of memory", f.text);
    EXPECT_EQ("stopped by the host", moduleText(0));
}

TEST(VerdictText, Thousands) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {2995200, "2,995,200"}, {18446744073709551615u, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases) EXPECT_EQ(c.second, withThousands(c.first));
}

// Each refusal of the sweep names the field the verdict blames and its value;
// where that is the field the sweep changed, the value is the one written.
TEST(VerdictText, EveryRefusalOfTheSweepNamesItsFieldAndValue) {
    const std::vector<sweep::Sample> base = sweep::bothOrders();
    size_t refused = 0, blamed = 0;
    for (const sweep::Case& c : sweep::cases(base)) {
        const Verdict v = judged(c.file);
        const std::string text = verdictText(v, c.x10());
        const bool fault = v.kind == VerdictKind::Malformed || v.kind == VerdictKind::Unsupported ||
                           v.kind == VerdictKind::CapPassed;
        EXPECT_EQ(v.kind == VerdictKind::Sound, text == "sound") << c.name() << ": " << text;
        if (v.kind == VerdictKind::Truncated) {
            EXPECT_EQ(0u, text.find("truncated ")) << c.name() << ": " << text;
        }
        if (!fault) continue;
        ++refused;
        ASSERT_NE(nullptr, v.field) << c.name();
        ASSERT_GT(v.fieldCount, 0u) << c.name();
        for (uint32_t i = 0; i < v.fieldCount; ++i)
            EXPECT_NE(std::string::npos, text.find(v.fields[i])) << c.name() << ": " << text;
        // A cap on a size worked out from fields opens with them and their
        // values, then states the size in thousands; every other refusal
        // opens with its field and value.
        const bool derived = v.kind == VerdictKind::CapPassed && v.fields[0] != std::string(v.field);
        if (derived) {
            std::string from;
            for (uint32_t i = 0; i < v.fieldCount; ++i)
                from += std::string(i == 0 ? "" : i + 1 == v.fieldCount ? " and " : ", ") + v.fields[i] + " " +
                        std::to_string(v.fieldValues[i]);
            EXPECT_EQ(0u, text.find(from + ": " + v.field + " " + withThousands(v.value) + " passes"))
                << c.name() << ": " << text;
            continue;
        }
        const std::string named = std::string(v.field) + " " + std::to_string(v.value);
        EXPECT_EQ(0u, text.find(named)) << c.name() << ": " << text;
        const char* tag = v.kind == VerdictKind::Malformed     ? "(malformed "
                          : v.kind == VerdictKind::Unsupported ? "(unsupported "
                                                               : " limit of ";
        EXPECT_NE(std::string::npos, text.find(tag)) << c.name() << ": " << text;
        if (v.field != std::string(c.fieldName())) continue;
        ++blamed;
        // As the module compares it: unsigned, or the signed 32- or 16-bit reading.
        const bool narrow = c.x10() && c.field >= 7;
        const int64_t readings[] = {narrow ? static_cast<uint16_t>(c.value) : c.value,
                                    static_cast<int32_t>(c.value), static_cast<int16_t>(c.value)};
        bool found = false;
        for (int64_t r : readings) found = found || text.find(std::string(v.field) + " " + std::to_string(r)) == 0;
        EXPECT_TRUE(found) << c.name() << ": " << text;
    }
    // The sweep refuses many of its entries, most for the field it changed.
    EXPECT_GT(refused, 100u);
    EXPECT_GT(blamed, refused / 2);
}

// The load path over the sweep: a file loads when its verdict is sound (as
// info's exit status says) unless the core or this host fails it, and a
// refusal is worded from the verdict with the module's code.
TEST(VerdictText, TheSweepLoadsExactlyWhenItsVerdictIsSound) {
    FilterModule filter = hosttest::linkedFilter();
    const std::vector<sweep::Sample> base = sweep::bothOrders();
    for (const sweep::Case& c : sweep::cases(base)) {
        hosttest::TempFile file(c.file);
        hosttest::MemoryStream s;
        Failure f;
        const bool ok = convertXwd(filter, XwdInput(file.path(), c.file.size()), OutputKind::Ppm, s,
                                   ConvertOptions(), &f);
        const Verdict v = judged(c.file);
        if (ok) {
            EXPECT_EQ(VerdictKind::Sound, v.kind) << c.name();
        } else if (v.kind != VerdictKind::Sound) {
            EXPECT_TRUE(f.kind == FailureKind::File) << c.name() << ": " << f.text;
            EXPECT_EQ(verdictText(v, c.x10()), f.text) << c.name();
            EXPECT_EQ(loadResultOf(v), f.code) << c.name();
        } else if (f.kind == FailureKind::Module) {
            // A sound file whose palette the core does not make (the stand-in
            // makes no gray or colour ramp above 8 bits): the core's failure.
            EXPECT_EQ(XWDF_RESULT_BAD_FORMAT, f.code) << c.name() << ": " << f.text;
            EXPECT_NE(std::string::npos, f.text.find("palette")) << c.name() << ": " << f.text;
        } else {
            // A sound file this host does not take: rows it cannot hold.
            EXPECT_TRUE(f.kind == FailureKind::Host) << c.name() << ": " << f.text;
            EXPECT_NE(std::string::npos, f.text.find(" pixels")) << c.name() << ": " << f.text;
        }
    }
    filter.info = filter.load = filter.save = nullptr;
}
