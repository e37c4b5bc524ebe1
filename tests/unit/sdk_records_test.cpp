// The SDK header and the module's own record layout are written apart; here
// they must agree on every field, code, flag, callback type and ordinal.
#include <gtest/gtest.h>

#include <stddef.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <type_traits>

#include "common/core.h"
#include "filter/records.h"
#include "include/xwdfilter.h"
#include "reader/job.h"
#include "writer/job.h"

namespace {

// One row of the layout table: a field's byte offset as the module defines it and as the SDK
// defines it. Two tests walk these rows; the first compares the offsets and widths, the second
// works out from them where each record ends.
struct Field {
    // Must read "Record.member": the part before the first dot groups the rows by record, and the
    // whole name labels a failure.
    const char* name;
    uint32_t module, sdk;
    size_t sdkWidth;  // of the typed view's member, 4 where there is none
};

// sizeof does not evaluate its operand, so the null pointer is never dereferenced. An array member
// gives the size of the whole array, which is why ColorTable is measured through entries[0].
#define VIEW_WIDTH(type, member) sizeof(static_cast<type*>(nullptr)->member)

// A field added to either layout is checked only once it has a row here. Row order does not
// matter. ImageInfo.compression has no row because it is 20 bytes wide and would fail the
// four-byte check; it is tested separately. The SaveRequest rows carry a literal 4, so only their
// offsets are really compared.
const Field kFields[] = {
    {"InfoRequest.file", INFO_FILE, XWDF_INFO_REQUEST_FILE, VIEW_WIDTH(XwdfInfoRequest, file)},
    {"InfoRequest.info", INFO_INFO, XWDF_INFO_REQUEST_INFO, VIEW_WIDTH(XwdfInfoRequest, info)},
    {"ImageInfo.format", IMAGE_FORMAT, XWDF_IMAGE_INFO_FORMAT, VIEW_WIDTH(XwdfImageInfo, format)},
    {"ImageInfo.width", IMAGE_WIDTH, XWDF_IMAGE_INFO_WIDTH, VIEW_WIDTH(XwdfImageInfo, width)},
    {"ImageInfo.height", IMAGE_HEIGHT, XWDF_IMAGE_INFO_HEIGHT, VIEW_WIDTH(XwdfImageInfo, height)},
    {"ImageInfo.bitsPerPixel", IMAGE_BPP, XWDF_IMAGE_INFO_BPP, VIEW_WIDTH(XwdfImageInfo, bitsPerPixel)},
    {"ImageInfo.dataSize", IMAGE_DATA_SIZE, XWDF_IMAGE_INFO_DATA_SIZE, VIEW_WIDTH(XwdfImageInfo, dataSize)},
    {"ImageInfo.zeroWord", IMAGE_ZERO_WORD, XWDF_IMAGE_INFO_ZERO_WORD, VIEW_WIDTH(XwdfImageInfo, zeroWord)},
    {"ImageInfo.oneWord", IMAGE_ONE_WORD, XWDF_IMAGE_INFO_ONE_WORD, VIEW_WIDTH(XwdfImageInfo, oneWord)},
    {"LoadRequest.fileName", LOAD_FILE_NAME, XWDF_LOAD_REQUEST_FILE_NAME, VIEW_WIDTH(XwdfLoadRequest, fileName)},
    {"LoadRequest.bitmap", LOAD_BITMAP, XWDF_LOAD_REQUEST_BITMAP, VIEW_WIDTH(XwdfLoadRequest, bitmap)},
    {"LoadRequest.rowSink", LOAD_ROW_SINK, XWDF_LOAD_REQUEST_ROW_SINK, VIEW_WIDTH(XwdfLoadRequest, rowSink)},
    {"LoadRequest.sinkArg", LOAD_SINK_ARG, XWDF_LOAD_REQUEST_SINK_ARG, VIEW_WIDTH(XwdfLoadRequest, sinkArg)},
    {"LoadRequest.userData", LOAD_USER_DATA, XWDF_LOAD_REQUEST_USER_DATA, VIEW_WIDTH(XwdfLoadRequest, userData)},
    {"SaveRequest.fileName", SAVE_FILE_NAME, XWDF_SAVE_REQUEST_FILE_NAME, 4},
    {"SaveRequest.bitmap", SAVE_BITMAP, XWDF_SAVE_REQUEST_BITMAP, 4},
    {"SaveRequest.bitsPerPixel", SAVE_BPP, XWDF_SAVE_REQUEST_BPP, 4},
    {"SaveRequest.format", SAVE_FORMAT, XWDF_SAVE_REQUEST_FORMAT, 4},
    {"SaveRequest.flags", SAVE_FLAGS, XWDF_SAVE_REQUEST_FLAGS, 4},
    {"SaveRequest.convArg1", SAVE_CONV_ARG1, XWDF_SAVE_REQUEST_CONV_ARG1, 4},
    {"SaveRequest.convArg2", SAVE_CONV_ARG2, XWDF_SAVE_REQUEST_CONV_ARG2, 4},
    {"SaveRequest.prepareSave", SAVE_PREPARE, XWDF_SAVE_REQUEST_PREPARE_SAVE, 4},
    {"SaveRequest.releaseSave", SAVE_RELEASE, XWDF_SAVE_REQUEST_RELEASE_SAVE, 4},
    {"SaveRequest.fetchRow", SAVE_FETCH, XWDF_SAVE_REQUEST_FETCH_ROW, 4},
    {"HostBitmap.height", BITMAP_HEIGHT, XWDF_HOST_BITMAP_HEIGHT, VIEW_WIDTH(XwdfHostBitmap, height)},
    {"HostBitmap.bitsPerPixel", BITMAP_BPP, XWDF_HOST_BITMAP_BPP, VIEW_WIDTH(XwdfHostBitmap, bitsPerPixel)},
    {"HostBitmap.palette", BITMAP_PALETTE, XWDF_HOST_BITMAP_PALETTE, VIEW_WIDTH(XwdfHostBitmap, palette)},
    {"HostBitmap.orientation", BITMAP_ORIENTATION, XWDF_HOST_BITMAP_ORIENTATION, VIEW_WIDTH(XwdfHostBitmap, orientation)},
    {"ConversionInfo.width", CONV_WIDTH, XWDF_CONVERSION_INFO_WIDTH, VIEW_WIDTH(XwdfConversionInfo, width)},
    {"ConversionInfo.height", CONV_HEIGHT, XWDF_CONVERSION_INFO_HEIGHT, VIEW_WIDTH(XwdfConversionInfo, height)},
    {"ConversionInfo.rowBytes", CONV_ROW_BYTES, XWDF_CONVERSION_INFO_ROW_BYTES, VIEW_WIDTH(XwdfConversionInfo, rowBytes)},
    {"ColorTable.entries[0]", COLOR_TABLE_ENTRIES, XWDF_COLOR_TABLE_ENTRIES, VIEW_WIDTH(XwdfColorTable, entries[0])},
};

TEST(SdkRecords, EveryFieldAtTheModulesOffsetAndFourBytesWide) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every field
    // that differs.
    for (const Field& f : kFields) {
        EXPECT_EQ(f.sdk, f.module) << f.name;
        EXPECT_EQ(f.sdkWidth, 4u) << f.name;
    }
    // The module writes a 20-byte text at IMAGE_COMPRESSION; the zero word follows it.
    EXPECT_EQ(XWDF_IMAGE_INFO_COMPRESSION, IMAGE_COMPRESSION);
    EXPECT_EQ(VIEW_WIDTH(XwdfImageInfo, compression), 20u);
    // The text must end exactly where the zero word starts, with no gap and no overlap.
    EXPECT_EQ(IMAGE_COMPRESSION + 20, IMAGE_ZERO_WORD);
}

// Each record's end is one past the last field the module touches.
TEST(SdkRecords, EachRecordEndsAfterItsLastField) {
    // Record name to end offset. operator[] starts a new record at 0, so the first field seen
    // always raises it.
    std::map<std::string, uint32_t> last;
    for (const Field& f : kFields) {
        const char* dot = strchr(f.name, '.');
        // For "InfoRequest.file" the dot is at index 11, so the record is "InfoRequest". A name
        // without a dot would leave a null pointer in this subtraction.
        std::string record(f.name, static_cast<size_t>(dot - f.name));
        // Each field counts as four bytes, the width the test above checks. Fields at offsets 0
        // and 4, for example, give max(4, 8) = 8, in whichever order they come.
        last[record] = std::max(last[record], f.module + 4);
    }
    // The table lists only entries[0], so the loop stopped four bytes into the array. This
    // replaces that end with the one for all 256 entries, 1024 bytes past the start of the array.
    last["ColorTable"] = COLOR_TABLE_ENTRIES + 4 * 256;
    const std::map<std::string, uint32_t> ends = {
        {"InfoRequest", XWDF_INFO_REQUEST_END},   {"ImageInfo", XWDF_IMAGE_INFO_END},
        {"LoadRequest", XWDF_LOAD_REQUEST_END},   {"SaveRequest", XWDF_SAVE_REQUEST_END},
        {"HostBitmap", XWDF_HOST_BITMAP_END},     {"ConversionInfo", XWDF_CONVERSION_INFO_END},
        {"ColorTable", XWDF_COLOR_TABLE_END},
    };
    // The loop below visits only the records in this map, so a record that has rows in kFields but
    // no end here would go unnoticed without the size check. It has to come first, because
    // last[e.first] inserts a missing record and changes the size.
    EXPECT_EQ(ends.size(), last.size());
    for (const auto& e : ends) EXPECT_EQ(e.second, last[e.first]) << e.first;
}

TEST(SdkRecords, CodesFlagsAndCallbackTypesAgree) {
    // SDK value first, module value second. The ten result codes must stay the first ten rows,
    // since the text check below takes them by position.
    const int32_t codes[][2] = {
        {XWDF_RESULT_OK, RESULT_OK},
        {XWDF_RESULT_NO_MEMORY, RESULT_NO_MEMORY},
        {XWDF_RESULT_WRITE_FAILED, RESULT_WRITE_FAILED},
        {XWDF_RESULT_READ_FAILED, RESULT_READ_FAILED},
        {XWDF_RESULT_NO_FILENAME, RESULT_NO_FILENAME},
        {XWDF_RESULT_BAD_FORMAT, RESULT_BAD_FORMAT},
        {XWDF_RESULT_OPEN_FAILED, RESULT_OPEN_FAILED},
        {XWDF_RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
        {XWDF_RESULT_CREATE_FAILED, RESULT_CREATE_FAILED},
        {XWDF_RESULT_BAD_BPP, RESULT_BAD_BPP},
        {XWDF_FORMAT_X10, FORMAT_XWD_X10},
        {XWDF_FORMAT_X11, FORMAT_XWD_X11},
        {XWDF_ROW_BASE, ROW_FLAGS_BASE},
        {XWDF_ROW_FIRST, ROW_FIRST},
        {XWDF_ROW_LAST, ROW_LAST},
        {XWDF_SAVE_FLAG_CONVERTING, static_cast<int32_t>(FLAG_CONVERTING)},
        {XWDF_OPEN_LOAD_FLAGS, OPEN_LOAD_FLAGS},
        {XWDF_OPEN_LOAD_PERM, OPEN_LOAD_PERM},
        {XWDF_OPEN_SAVE_FLAGS, OPEN_SAVE_FLAGS},
        {XWDF_OPEN_SAVE_PERM, OPEN_SAVE_PERM},
    };
    // A failure shows only the row index, counted from 0: entry 12 is the XWDF_ROW_BASE pair.
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i)
        EXPECT_EQ(codes[i][0], codes[i][1]) << "entry " << i;
    // Every result code needs a text; a new code means raising this 10 as well.
    for (size_t i = 0; i < 10; ++i) EXPECT_NE(xwdfResultText(codes[i][0]), nullptr) << codes[i][0];

    // These are checked at compile time, so a callback whose signature differs stops the build
    // instead of failing a test.
    static_assert(std::is_same<XwdfRowSink, RowSinkFn>::value, "RowSink");
    static_assert(std::is_same<XwdfFetchRow, FetchRowFn>::value, "FetchRow");
    static_assert(std::is_same<XwdfPrepareSave, PrepareSave>::value, "PrepareSave");
    static_assert(std::is_same<XwdfReleaseSave, ReleaseSave>::value, "ReleaseSave");
}

#if !defined(_WIN32)
// NAME @ORDINAL lines of a .def file the binaries are linked from.
std::map<std::string, int> defOrdinals(const std::string& file) {
    std::ifstream in(std::string(XWD_SOURCE_DIR) + "/" + file);
    // ASSERT_TRUE cannot be used in a function that returns a value. When the file does not open,
    // the map comes back empty and the caller's comparison fails too.
    EXPECT_TRUE(in) << file;
    std::map<std::string, int> out;
    // Group 1 is the exported name, group 2 the ordinal; an "= target" between them is skipped, so
    // "foo = bar @3" gives foo and 3. Lines without an @number do not match and are ignored.
    std::regex line(R"(^\s*(\w+)(?:\s*=\s*\S+)?\s+@(\d+))");
    std::smatch m;
    for (std::string s; std::getline(in, s);)
        if (std::regex_search(s, m, line)) out[m[1]] = std::stoi(m[2]);
    return out;
}

TEST(SdkRecords, OrdinalsAreThoseTheLibrariesAreBuiltWith) {
    const std::map<std::string, int> module = defOrdinals("filter/xwdfilter.def");
    // Comparing whole maps catches an extra or missing export as well as a changed ordinal.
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
    EXPECT_EQ(defOrdinals("filter/vxcore-imports.def"), imports);
    // Starting from the imports requires the core to export each of them under the same ordinal
    // the module links against.
    std::map<std::string, int> core = imports;
    // insert leaves existing keys alone, so a name already among the imports would keep its
    // ordinal from there.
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
