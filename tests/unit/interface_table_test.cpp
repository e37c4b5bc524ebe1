// The interface's numbers, written here by hand and held against the SDK
// header, which the module and every host take them from: a slip in the
// header, or a module name bound to the wrong one of its names, shows here.
#include <gtest/gtest.h>

#include <stddef.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <type_traits>

#include "common/core.h"
#include "filter/records.h"
#include "filter/xwdfilter.h"
#include "include/xwdfilter.h"
#include "reader/job.h"
#include "writer/job.h"

namespace {

// A value of the interface: the header's, the module's name for it where it
// has one, and the number it must be.
struct Value {
    // The header identifier as text. BOTH and SDK make it with #h, which takes the argument
    // unexpanded, so a failure prints XWDF_RESULT_OK and not 1.
    const char* name;
    int64_t header;
    // False for rows made by SDK; expectValues then leaves `module` unread.
    bool inModule;
    int64_t module;
    // The number typed in by hand. Both other values are held against it, not against each other,
    // so a header and a module that agree on a wrong number still fail.
    int64_t want;
};
// The casts bring enums, signed and unsigned constants to one signed 64-bit type. A code of -1
// stays -1, while an unsigned 0xFFFFFFFF would become 4294967295 and fail against it.
#define BOTH(h, m, v) {#h, static_cast<int64_t>(h), true, static_cast<int64_t>(m), v}
// For a header value that has no module name in this table; the 0 only fills the member and is not
// compared.
#define SDK(h, v) {#h, static_cast<int64_t>(h), false, 0, v}

// Uses EXPECT, not ASSERT, so one run reports each wrong row by name instead of stopping at the
// first. The array arrives as a pointer, so the caller has to pass its length.
void expectValues(const Value* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Value& v = values[i];
        EXPECT_EQ(v.header, v.want) << v.name;
        if (v.inModule) {
            EXPECT_EQ(v.module, v.want) << v.name << ", the module's name";
        }
    }
}

TEST(InterfaceTable, ResultCodesAndFormatIds) {
    const Value values[] = {
        BOTH(XWDF_RESULT_OK, RESULT_OK, 1),
        BOTH(XWDF_RESULT_NO_MEMORY, RESULT_NO_MEMORY, -1),
        BOTH(XWDF_RESULT_WRITE_FAILED, RESULT_WRITE_FAILED, -5),
        BOTH(XWDF_RESULT_READ_FAILED, RESULT_READ_FAILED, -7),
        BOTH(XWDF_RESULT_NO_FILENAME, RESULT_NO_FILENAME, -8),
        BOTH(XWDF_RESULT_BAD_FORMAT, RESULT_BAD_FORMAT, -9),
        BOTH(XWDF_RESULT_OPEN_FAILED, RESULT_OPEN_FAILED, -10),
        BOTH(XWDF_RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT, -13),
        BOTH(XWDF_RESULT_CREATE_FAILED, RESULT_CREATE_FAILED, -14),
        BOTH(XWDF_RESULT_BAD_BPP, RESULT_BAD_BPP, -27),
        BOTH(XWDF_FORMAT_X11, FORMAT_XWD_X11, 133),
        BOTH(XWDF_FORMAT_X10, FORMAT_XWD_X10, 132),
    };
    // The count must be taken here, where `values` is still an array: 12 rows now, and a new row
    // is picked up without a change to this line.
    expectValues(values, sizeof values / sizeof values[0]);

    // Every code the module defines has a line for the user; a callback's own
    // result has none.
    for (int32_t code : {1, -1, -5, -7, -8, -9, -10, -13, -14, -27})
        EXPECT_NE(xwdfResultText(code), nullptr) << code;
    // 2, -2, -11 and -26 lie next to real codes. 132 and 133 are the format ids from the table
    // above, which must not be taken for results.
    for (int32_t other : {0, 2, -2, -11, -26, 132, 133}) EXPECT_EQ(xwdfResultText(other), nullptr) << other;
}

// A field: the header's offset, the module's, the width of the header's
// typed view of it (4 where the record has no typed view), and where it
// must stand.
struct Field {
    const char* name;
    // Kept apart so that a failure tells which side moved: the SDK header or the module's own
    // constant.
    uint32_t header, module;
    // In bytes, from VIEW_WIDTH. Rows that give a plain 4 here test the two offsets only.
    size_t viewWidth;
    uint32_t want;
};
// The operand of sizeof is not evaluated, so the null pointer is never followed. An array member
// gives its whole size, 20 for `compression`, while `entries[0]` gives one element, 4.
#define VIEW_WIDTH(type, member) sizeof(static_cast<type*>(nullptr)->member)

TEST(InterfaceTable, RecordFieldsAtTheirOffsetsAndFourBytesWide) {
    // Offsets are bytes from the start of the record. The three SaveRequest callbacks stand at
    // 1423, 1427 and 1431, which are not multiples of four, so they can't be assumed to be
    // aligned.
    const Field fields[] = {
        {"InfoRequest.file", XWDF_INFO_REQUEST_FILE, INFO_FILE, VIEW_WIDTH(XwdfInfoRequest, file), 0x04},
        {"InfoRequest.info", XWDF_INFO_REQUEST_INFO, INFO_INFO, VIEW_WIDTH(XwdfInfoRequest, info), 0x08},
        {"ImageInfo.format", XWDF_IMAGE_INFO_FORMAT, IMAGE_FORMAT, VIEW_WIDTH(XwdfImageInfo, format), 0x00},
        {"ImageInfo.width", XWDF_IMAGE_INFO_WIDTH, IMAGE_WIDTH, VIEW_WIDTH(XwdfImageInfo, width), 0x14},
        {"ImageInfo.height", XWDF_IMAGE_INFO_HEIGHT, IMAGE_HEIGHT, VIEW_WIDTH(XwdfImageInfo, height), 0x18},
        {"ImageInfo.bitsPerPixel", XWDF_IMAGE_INFO_BPP, IMAGE_BPP, VIEW_WIDTH(XwdfImageInfo, bitsPerPixel), 0x1C},
        {"ImageInfo.dataSize", XWDF_IMAGE_INFO_DATA_SIZE, IMAGE_DATA_SIZE, VIEW_WIDTH(XwdfImageInfo, dataSize), 0x24},
        {"ImageInfo.zeroWord", XWDF_IMAGE_INFO_ZERO_WORD, IMAGE_ZERO_WORD, VIEW_WIDTH(XwdfImageInfo, zeroWord), 0x3C},
        {"ImageInfo.oneWord", XWDF_IMAGE_INFO_ONE_WORD, IMAGE_ONE_WORD, VIEW_WIDTH(XwdfImageInfo, oneWord), 0x40},
        {"LoadRequest.fileName", XWDF_LOAD_REQUEST_FILE_NAME, LOAD_FILE_NAME, VIEW_WIDTH(XwdfLoadRequest, fileName), 0x00},
        {"LoadRequest.bitmap", XWDF_LOAD_REQUEST_BITMAP, LOAD_BITMAP, VIEW_WIDTH(XwdfLoadRequest, bitmap), 0x04},
        {"LoadRequest.rowSink", XWDF_LOAD_REQUEST_ROW_SINK, LOAD_ROW_SINK, VIEW_WIDTH(XwdfLoadRequest, rowSink), 0x08},
        {"LoadRequest.sinkArg", XWDF_LOAD_REQUEST_SINK_ARG, LOAD_SINK_ARG, VIEW_WIDTH(XwdfLoadRequest, sinkArg), 0x0C},
        {"LoadRequest.userData", XWDF_LOAD_REQUEST_USER_DATA, LOAD_USER_DATA, VIEW_WIDTH(XwdfLoadRequest, userData), 0x58},
        {"SaveRequest.fileName", XWDF_SAVE_REQUEST_FILE_NAME, SAVE_FILE_NAME, 4, 0x00},
        {"SaveRequest.bitmap", XWDF_SAVE_REQUEST_BITMAP, SAVE_BITMAP, 4, 0x04},
        {"SaveRequest.bitsPerPixel", XWDF_SAVE_REQUEST_BPP, SAVE_BPP, 4, 0x08},
        {"SaveRequest.format", XWDF_SAVE_REQUEST_FORMAT, SAVE_FORMAT, 4, 0x0C},
        {"SaveRequest.flags", XWDF_SAVE_REQUEST_FLAGS, SAVE_FLAGS, 4, 0x10},
        {"SaveRequest.convArg1", XWDF_SAVE_REQUEST_CONV_ARG1, SAVE_CONV_ARG1, 4, 0x14},
        {"SaveRequest.convArg2", XWDF_SAVE_REQUEST_CONV_ARG2, SAVE_CONV_ARG2, 4, 0x18},
        {"SaveRequest.prepareSave", XWDF_SAVE_REQUEST_PREPARE_SAVE, SAVE_PREPARE, 4, 1423},
        {"SaveRequest.releaseSave", XWDF_SAVE_REQUEST_RELEASE_SAVE, SAVE_RELEASE, 4, 1427},
        {"SaveRequest.fetchRow", XWDF_SAVE_REQUEST_FETCH_ROW, SAVE_FETCH, 4, 1431},
        {"HostBitmap.height", XWDF_HOST_BITMAP_HEIGHT, BITMAP_HEIGHT, VIEW_WIDTH(XwdfHostBitmap, height), 0x0C},
        {"HostBitmap.bitsPerPixel", XWDF_HOST_BITMAP_BPP, BITMAP_BPP, VIEW_WIDTH(XwdfHostBitmap, bitsPerPixel), 0x10},
        {"HostBitmap.palette", XWDF_HOST_BITMAP_PALETTE, BITMAP_PALETTE, VIEW_WIDTH(XwdfHostBitmap, palette), 0x28},
        {"HostBitmap.orientation", XWDF_HOST_BITMAP_ORIENTATION, BITMAP_ORIENTATION, VIEW_WIDTH(XwdfHostBitmap, orientation), 0x2C},
        {"ConversionInfo.width", XWDF_CONVERSION_INFO_WIDTH, CONV_WIDTH, VIEW_WIDTH(XwdfConversionInfo, width), 0x08},
        {"ConversionInfo.height", XWDF_CONVERSION_INFO_HEIGHT, CONV_HEIGHT, VIEW_WIDTH(XwdfConversionInfo, height), 0x0C},
        {"ConversionInfo.rowBytes", XWDF_CONVERSION_INFO_ROW_BYTES, CONV_ROW_BYTES, VIEW_WIDTH(XwdfConversionInfo, rowBytes), 0x14},
        {"ColorTable.entries[0]", XWDF_COLOR_TABLE_ENTRIES, COLOR_TABLE_ENTRIES, VIEW_WIDTH(XwdfColorTable, entries[0]), 0x08},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(f.header, f.want) << f.name;
        EXPECT_EQ(f.module, f.want) << f.name << ", the module's offset";
        // Holds for fields that carry pointers too: in a 64-bit build a plain pointer member would
        // be 8 bytes wide and fail here.
        EXPECT_EQ(f.viewWidth, 4u) << f.name;
    }
    // The compression text: 20 bytes, its NUL included.
    EXPECT_EQ(XWDF_IMAGE_INFO_COMPRESSION, 0x28u);
    EXPECT_EQ(IMAGE_COMPRESSION, 0x28u);
    // The text begins where dataSize ends, 0x24 + 4 = 0x28, and 0x28 + 20 = 0x3C is where zeroWord
    // stands. A longer text would run into that field.
    EXPECT_EQ(XWDF_IMAGE_INFO_COMPRESSION_BYTES, 20u);
    EXPECT_EQ(VIEW_WIDTH(XwdfImageInfo, compression), 20u);
    // 256 RGBQUADs: blue, green, red, unused.
    EXPECT_EQ(XWDF_COLOR_TABLE_MAX_ENTRIES, 256);
    // With the entries starting at 8, entry i begins at 8 + 4 * i, so the red byte of entry 255 is
    // at 8 + 1020 + 2 = 1030.
    EXPECT_EQ(sizeof(XwdfRgbQuad), 4u);
    EXPECT_EQ(offsetof(XwdfRgbQuad, blue), 0u);
    EXPECT_EQ(offsetof(XwdfRgbQuad, green), 1u);
    EXPECT_EQ(offsetof(XwdfRgbQuad, red), 2u);
}

// Each record's end is one past its last field: the least a host allocates.
TEST(InterfaceTable, EachRecordEndsAfterItsLastField) {
    // Worked from the field table: the last field's offset plus its four bytes, such as 0x40 + 4 =
    // 0x44 for ImageInfo and 1431 + 4 = 1435 for SaveRequest. A field added at the end of a record
    // changes its row here as well.
    const Value ends[] = {
        SDK(XWDF_INFO_REQUEST_END, 0x0C),
        SDK(XWDF_IMAGE_INFO_END, 0x44),
        SDK(XWDF_LOAD_REQUEST_END, 0x5C),
        SDK(XWDF_SAVE_REQUEST_END, 1435),
        SDK(XWDF_HOST_BITMAP_END, 0x30),
        SDK(XWDF_CONVERSION_INFO_END, 0x18),
        SDK(XWDF_COLOR_TABLE_END, 8 + 4 * 256),
    };
    expectValues(ends, sizeof ends / sizeof ends[0]);
    // The struct sizes must equal the ends above, which leaves no room for padding after the last
    // field.
    EXPECT_EQ(sizeof(XwdfInfoRequest), 0x0Cu);
    EXPECT_EQ(sizeof(XwdfImageInfo), 0x44u);
    EXPECT_EQ(sizeof(XwdfLoadRequest), 0x5Cu);
    // The size of a type is a multiple of its alignment, so an odd size requires a struct aligned
    // to one byte. With four-byte alignment it would be rounded up to 1436.
    EXPECT_EQ(sizeof(XwdfSaveRequest), 1435u);
    EXPECT_EQ(sizeof(XwdfHostBitmap), 0x30u);
    EXPECT_EQ(sizeof(XwdfConversionInfo), 0x18u);
    EXPECT_EQ(sizeof(XwdfColorTable), 8u + 4 * 256);
}

TEST(InterfaceTable, RowSaveAndOpenFlags) {
    // The combined open flags follow from the single bits: 0x8000 + 0x0200 + 0x0100 + 0x0002 =
    // 0x8302 for saving, and the binary bit alone for loading. Loading takes the read permission,
    // saving the write permission.
    const Value values[] = {
        BOTH(XWDF_ROW_BASE, ROW_FLAGS_BASE, 0x23),
        BOTH(XWDF_ROW_FIRST, ROW_FIRST, 0x04),
        BOTH(XWDF_ROW_LAST, ROW_LAST, 0x08),
        BOTH(XWDF_SAVE_FLAG_CONVERTING, FLAG_CONVERTING, 0x1000),
        BOTH(XWDF_BITMAP_BOTTOM_UP, BITMAP_BOTTOM_UP, 2),
        SDK(XWDF_OPEN_RDWR, 0x0002),
        SDK(XWDF_OPEN_CREATE, 0x0100),
        SDK(XWDF_OPEN_TRUNCATE, 0x0200),
        SDK(XWDF_OPEN_BINARY, 0x8000),
        SDK(XWDF_PERM_WRITE, 0x80),
        SDK(XWDF_PERM_READ, 0x100),
        BOTH(XWDF_OPEN_LOAD_FLAGS, OPEN_LOAD_FLAGS, 0x8000),
        BOTH(XWDF_OPEN_LOAD_PERM, OPEN_LOAD_PERM, 0x100),
        BOTH(XWDF_OPEN_SAVE_FLAGS, OPEN_SAVE_FLAGS, 0x8302),
        BOTH(XWDF_OPEN_SAVE_PERM, OPEN_SAVE_PERM, 0x80),
    };
    expectValues(values, sizeof values / sizeof values[0]);

    // The flags each row carries: first, middle and last, and a row alone.
    EXPECT_EQ(rowFlags(0, 480), 0x27);
    // Neither end of the image, so the base 0x23 alone; row 0 above adds 0x04 and gives 0x27.
    EXPECT_EQ(rowFlags(1, 480), 0x23);
    // The last row but one must not carry the last flag yet, which catches a count that is off by
    // one.
    EXPECT_EQ(rowFlags(478, 480), 0x23);
    // Index count - 1 is the last row: 0x23 + 0x08 = 0x2B.
    EXPECT_EQ(rowFlags(479, 480), 0x2B);
    // A single row is first and last at once, so both bits are set: 0x23 + 0x04 + 0x08 = 0x2F.
    EXPECT_EQ(rowFlags(0, 1), 0x2F);
}

TEST(InterfaceTable, Ordinals) {
    const Value values[] = {
        SDK(XWDF_ORDINAL_DLLMAIN, 1),
        SDK(XWDF_ORDINAL_INFO, 100),
        SDK(XWDF_ORDINAL_LOAD, 101),
        SDK(XWDF_ORDINAL_SAVE, 102),
        SDK(XWDF_CORE_ORDINAL_OPEN, 189),
        SDK(XWDF_CORE_ORDINAL_CLOSE, 188),
        SDK(XWDF_CORE_ORDINAL_SEEK, 191),
        SDK(XWDF_CORE_ORDINAL_READ, 190),
        SDK(XWDF_CORE_ORDINAL_WRITE, 192),
        SDK(XWDF_CORE_ORDINAL_ALLOC, 174),
        SDK(XWDF_CORE_ORDINAL_FREE, 179),
        SDK(XWDF_CORE_ORDINAL_GRAY_PALETTE, 162),
        SDK(XWDF_CORE_ORDINAL_COLOR_PALETTE, 161),
        SDK(XWDF_CORE_ORDINAL_PALETTE_FROM_TABLE, 163),
    };
    expectValues(values, sizeof values / sizeof values[0]);
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(XWDF_NAME_INFO, "fltInfo");
    EXPECT_STREQ(XWDF_NAME_LOAD, "fltLoad");
    EXPECT_STREQ(XWDF_NAME_SAVE, "fltSave");
}

// The callbacks and the entry points by their arguments: how many, and the
// signed 32-bit result each returns. Held at compile time.
template <typename F>
struct Signature;
// Takes a function pointer apart into its result and arguments. The primary template has no body,
// so a type that does not match this form stops the build.
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    static constexpr size_t kArguments = sizeof...(A);
};
// Checks the number of arguments and the exact result type; the argument types themselves are not
// compared.
template <typename F, size_t N>
constexpr bool takes() {
    return Signature<F>::kArguments == N && std::is_same<typename Signature<F>::Result, int32_t>::value;
}
static_assert(takes<XwdfRowSink, 7>(), "RowSink");
static_assert(takes<XwdfPrepareSave, 9>(), "PrepareSave");
static_assert(takes<XwdfReleaseSave, 5>(), "ReleaseSave");
static_assert(takes<XwdfFetchRow, 9>(), "FetchRow");
// Each entry point takes a pointer to its own record.
static_assert(std::is_same<XwdfInfoFn, int32_t (*)(XwdfInfoRequest*)>::value, "fltInfo");
static_assert(std::is_same<XwdfLoadFn, int32_t (*)(XwdfLoadRequest*)>::value, "fltLoad");
static_assert(std::is_same<XwdfSaveFn, int32_t (*)(XwdfSaveRequest*)>::value, "fltSave");

#if !defined(_WIN32)
// NAME @ORDINAL lines of a .def file the binaries are linked from.
std::map<std::string, int> defOrdinals(const std::string& file) {
    // XWD_SOURCE_DIR has to come from the build as a string, and `file` is relative to it.
    std::ifstream in(std::string(XWD_SOURCE_DIR) + "/" + file);
    // Reading goes on after a failure here: the map comes back empty and the caller's comparison
    // fails too.
    EXPECT_TRUE(in) << file;
    std::map<std::string, int> out;
    // "fltInfo @100" gives fltInfo and 100. An "= target" between the two is skipped, and so is
    // anything after the digits. Lines without an @ and a number, such as a section heading, do
    // not match.
    std::regex line(R"(^\s*(\w+)(?:\s*=\s*\S+)?\s+@(\d+))");
    // The matches point into `s`, so they have to be used before the next line is read into it.
    std::smatch m;
    for (std::string s; std::getline(in, s);)
        if (std::regex_search(s, m, line)) out[m[1]] = std::stoi(m[2]);
    return out;
}

TEST(InterfaceTable, OrdinalsAreThoseTheLibrariesAreBuiltWith) {
    const std::map<std::string, int> module = defOrdinals("filter/xwdfilter.def");
    // Whole maps are compared, so an export that is missing or extra fails just as a wrong ordinal
    // does.
    EXPECT_EQ(module, (std::map<std::string, int>{{"DllMain", XWDF_ORDINAL_DLLMAIN},
                                                  {XWDF_NAME_INFO, XWDF_ORDINAL_INFO},
                                                  {XWDF_NAME_LOAD, XWDF_ORDINAL_LOAD},
                                                  {XWDF_NAME_SAVE, XWDF_ORDINAL_SAVE}}));
    const std::map<std::string, int> imports = {
        {"coreColorPalette", XWDF_CORE_ORDINAL_COLOR_PALETTE},
        {"coreGrayPalette", XWDF_CORE_ORDINAL_GRAY_PALETTE},
        {"corePaletteFromTable", XWDF_CORE_ORDINAL_PALETTE_FROM_TABLE},
        {"coreAlloc", XWDF_CORE_ORDINAL_ALLOC},
        {"coreFree", XWDF_CORE_ORDINAL_FREE},
        {"coreClose", XWDF_CORE_ORDINAL_CLOSE},
        {"coreOpen", XWDF_CORE_ORDINAL_OPEN},
        {"coreRead", XWDF_CORE_ORDINAL_READ},
        {"coreSeek", XWDF_CORE_ORDINAL_SEEK},
        {"coreWrite", XWDF_CORE_ORDINAL_WRITE},
    };
    // Ties the import file to the same header constants that the Ordinals test holds to
    // hand-written numbers.
    EXPECT_EQ(defOrdinals("filter/vxcore-imports.def"), imports);
    // Starts from the module's imports, so the core must export each of them under the very
    // ordinal the module links to.
    std::map<std::string, int> core = imports;
    // Exports of the core that are not in the import list. insert leaves a name already present as
    // it is, so these must be new names.
    core.insert({{"corePaletteSize", XWDF_CORE_ORDINAL_PALETTE_SIZE},
                 {"corePaletteEntries", XWDF_CORE_ORDINAL_PALETTE_ENTRIES},
                 {"corePaletteRelease", XWDF_CORE_ORDINAL_PALETTE_RELEASE},
                 {"coreHeldBytes", XWDF_CORE_ORDINAL_HELD_BYTES},
                 {"corePeakBytes", XWDF_CORE_ORDINAL_PEAK_BYTES},
                 {"coreResetPeak", XWDF_CORE_ORDINAL_RESET_PEAK},
                 {"coreLostWrites", XWDF_CORE_ORDINAL_LOST_WRITES},
                 {"coreAddMemoryFile", XWDF_CORE_ORDINAL_ADD_MEMORY_FILE},
                 {"coreRemoveMemoryFile", XWDF_CORE_ORDINAL_REMOVE_MEMORY_FILE},
                 {"coreTakeWriteError", XWDF_CORE_ORDINAL_TAKE_WRITE_ERROR}});
    EXPECT_EQ(defOrdinals("host/core/vxcore.def"), core);
}
#endif

}  // namespace
