// The words xwdhost gives a verdict: the examples users meet, exactly, and
// over the header sweep every refusal naming its field and value.
#include <gtest/gtest.h>

#include <string>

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
