// The records a host hands the filter, as the C++ host side uses them:
// xwdhost, the benchmark and the tests. Every offset, code and flag is the SDK
// header's, the one definition of the interface, which the module takes its
// own names from as well; the sizes are the host's choice.
//
// The records are packed byte layouts (SaveRequest has pointers at odd
// offsets), so each is a plain byte block and every field is reached by
// memcpy at its offset, little-endian, pointers 32 bits wide.
#pragma once

#include <stdint.h>
#include <string.h>

#include "../../include/xwdfilter.h"

#define HOST_CALL XWDF_CALL

namespace hostrec {

// Result codes and format ids as the filter reports them.
constexpr int32_t kOk = XWDF_RESULT_OK;
constexpr int32_t kNoMemory = XWDF_RESULT_NO_MEMORY;
constexpr int32_t kWriteFailed = XWDF_RESULT_WRITE_FAILED;
constexpr int32_t kReadFailed = XWDF_RESULT_READ_FAILED;
constexpr int32_t kNoFileName = XWDF_RESULT_NO_FILENAME;
constexpr int32_t kBadFormat = XWDF_RESULT_BAD_FORMAT;
constexpr int32_t kOpenFailed = XWDF_RESULT_OPEN_FAILED;
constexpr int32_t kBadArgument = XWDF_RESULT_BAD_ARGUMENT;
constexpr int32_t kCreateFailed = XWDF_RESULT_CREATE_FAILED;
constexpr int32_t kBadBpp = XWDF_RESULT_BAD_BPP;

constexpr int32_t kFormatX10 = XWDF_FORMAT_X10;
constexpr int32_t kFormatX11 = XWDF_FORMAT_X11;

// Field offsets, record by record. kSize is the host's own choice of size:
// room past the last field, so that a stray write lands in bytes a check sees.
namespace info_request {
constexpr uint32_t kFile = XWDF_INFO_REQUEST_FILE;
constexpr uint32_t kInfo = XWDF_INFO_REQUEST_INFO;
constexpr uint32_t kSize = 0x40;
}  // namespace info_request

namespace image_info {
constexpr uint32_t kFormat = XWDF_IMAGE_INFO_FORMAT;
constexpr uint32_t kWidth = XWDF_IMAGE_INFO_WIDTH;
constexpr uint32_t kHeight = XWDF_IMAGE_INFO_HEIGHT;
constexpr uint32_t kBitsPerPixel = XWDF_IMAGE_INFO_BPP;
constexpr uint32_t kDataSize = XWDF_IMAGE_INFO_DATA_SIZE;
constexpr uint32_t kCompression = XWDF_IMAGE_INFO_COMPRESSION;
constexpr uint32_t kCompressionBytes = XWDF_IMAGE_INFO_COMPRESSION_BYTES;
constexpr uint32_t kZeroWord = XWDF_IMAGE_INFO_ZERO_WORD;
constexpr uint32_t kOneWord = XWDF_IMAGE_INFO_ONE_WORD;
constexpr uint32_t kSize = 0x100;
}  // namespace image_info

namespace load_request {
constexpr uint32_t kFileName = XWDF_LOAD_REQUEST_FILE_NAME;
constexpr uint32_t kBitmap = XWDF_LOAD_REQUEST_BITMAP;
constexpr uint32_t kRowSink = XWDF_LOAD_REQUEST_ROW_SINK;
constexpr uint32_t kSinkArg = XWDF_LOAD_REQUEST_SINK_ARG;
constexpr uint32_t kUserData = XWDF_LOAD_REQUEST_USER_DATA;
constexpr uint32_t kSize = 0x100;
}  // namespace load_request

namespace save_request {
constexpr uint32_t kFileName = XWDF_SAVE_REQUEST_FILE_NAME;
constexpr uint32_t kBitmap = XWDF_SAVE_REQUEST_BITMAP;
constexpr uint32_t kBitsPerPixel = XWDF_SAVE_REQUEST_BPP;
constexpr uint32_t kFormat = XWDF_SAVE_REQUEST_FORMAT;
constexpr uint32_t kFlags = XWDF_SAVE_REQUEST_FLAGS;
constexpr uint32_t kConvArg1 = XWDF_SAVE_REQUEST_CONV_ARG1;
constexpr uint32_t kConvArg2 = XWDF_SAVE_REQUEST_CONV_ARG2;
constexpr uint32_t kPrepareSave = XWDF_SAVE_REQUEST_PREPARE_SAVE;
constexpr uint32_t kReleaseSave = XWDF_SAVE_REQUEST_RELEASE_SAVE;
constexpr uint32_t kFetchRow = XWDF_SAVE_REQUEST_FETCH_ROW;
constexpr uint32_t kSize = 0x600;
constexpr int32_t kFlagConverting = XWDF_SAVE_FLAG_CONVERTING;
}  // namespace save_request

namespace host_bitmap {
constexpr uint32_t kHostContext = 0x00;  // the host's own bytes: its context for the callbacks
constexpr uint32_t kHeight = XWDF_HOST_BITMAP_HEIGHT;
constexpr uint32_t kBitsPerPixel = XWDF_HOST_BITMAP_BPP;
constexpr uint32_t kPalette = XWDF_HOST_BITMAP_PALETTE;
constexpr uint32_t kOrientation = XWDF_HOST_BITMAP_ORIENTATION;
constexpr uint32_t kSize = 0x100;
constexpr int32_t kBottomUp = XWDF_BITMAP_BOTTOM_UP;
}  // namespace host_bitmap

namespace conversion_info {
constexpr uint32_t kWidth = XWDF_CONVERSION_INFO_WIDTH;
constexpr uint32_t kHeight = XWDF_CONVERSION_INFO_HEIGHT;
constexpr uint32_t kRowBytes = XWDF_CONVERSION_INFO_ROW_BYTES;
constexpr uint32_t kSize = 0x40;
}  // namespace conversion_info

namespace color_table {
// RGBQUAD i at 8 + 4 i:
//   byte 0 blue | byte 1 green | byte 2 red | byte 3 unused
constexpr uint32_t kEntries = XWDF_COLOR_TABLE_ENTRIES;
constexpr uint32_t kSize = XWDF_COLOR_TABLE_END;
}  // namespace color_table

namespace row_flags {
constexpr int32_t kBase = XWDF_ROW_BASE;
constexpr int32_t kFirst = XWDF_ROW_FIRST;
constexpr int32_t kLast = XWDF_ROW_LAST;
}  // namespace row_flags

// An entry point as a host holding its records as bytes calls it, and the
// core services a host calls itself.
typedef int32_t(HOST_CALL* EntryFn)(void* request);
using CoreOpenFn = decltype(&coreOpen);
using CoreCloseFn = decltype(&coreClose);
using CorePaletteReleaseFn = decltype(&corePaletteRelease);
using CorePaletteEntriesFn = decltype(&corePaletteEntries);

// The callbacks, arguments in the order the filter passes them.
typedef XwdfRowSink RowSinkFn;
typedef XwdfPrepareSave PrepareSaveFn;
typedef XwdfReleaseSave ReleaseSaveFn;
typedef XwdfFetchRow FetchRowFn;

inline uint32_t get32(const void* p, uint32_t off) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(p) + off, 4);
    return v;
}
inline void put32(void* p, uint32_t off, uint32_t v) {
    memcpy(static_cast<uint8_t*>(p) + off, &v, 4);
}
inline uint32_t addressOf(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
template <typename F>
inline uint32_t addressOfFunction(F f) {
    static_assert(sizeof(F) == 4, "32-bit code pointer");
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

static_assert(info_request::kSize >= XWDF_INFO_REQUEST_END && image_info::kSize >= XWDF_IMAGE_INFO_END &&
                  load_request::kSize >= XWDF_LOAD_REQUEST_END && save_request::kSize >= XWDF_SAVE_REQUEST_END &&
                  host_bitmap::kSize >= XWDF_HOST_BITMAP_END && conversion_info::kSize >= XWDF_CONVERSION_INFO_END,
              "each record has room for every field");

// What a careful host fills its records with before it sets their fields:
// a byte the filter then writes outside its fields shows, zero included.
constexpr uint8_t kUnsetFill = 0xA5;

// A zero-filled record of N bytes.
template <uint32_t N>
struct Record {
    static constexpr uint32_t kSize = N;
    uint8_t bytes[N] = {};

    void* ptr() { return bytes; }
    const void* ptr() const { return bytes; }
    void fill(uint8_t v) { memset(bytes, v, N); }
    uint32_t u32(uint32_t off) const { return get32(bytes, off); }
    int32_t i32(uint32_t off) const { return static_cast<int32_t>(u32(off)); }
    void set32(uint32_t off, uint32_t v) { put32(bytes, off, v); }
    void setPtr(uint32_t off, const void* p) { set32(off, addressOf(p)); }
    template <typename F>
    void setFn(uint32_t off, F fn) {
        set32(off, addressOfFunction(fn));
    }
};

struct ImageInfo : Record<image_info::kSize> {
    int32_t format() const { return i32(image_info::kFormat); }
    uint32_t width() const { return u32(image_info::kWidth); }
    uint32_t height() const { return u32(image_info::kHeight); }
    uint32_t bitsPerPixel() const { return u32(image_info::kBitsPerPixel); }
    uint32_t dataSize() const { return u32(image_info::kDataSize); }
    const char* compression() const {
        return reinterpret_cast<const char*>(bytes + image_info::kCompression);
    }
    uint32_t zeroWord() const { return u32(image_info::kZeroWord); }
    uint32_t oneWord() const { return u32(image_info::kOneWord); }
};

struct InfoRequest : Record<info_request::kSize> {
    void setFile(int32_t h) { set32(info_request::kFile, static_cast<uint32_t>(h)); }
    void setInfo(ImageInfo* info) { setPtr(info_request::kInfo, info->ptr()); }
};

struct HostBitmap : Record<host_bitmap::kSize> {
    void setHostContext(const void* p) { setPtr(host_bitmap::kHostContext, p); }
    void setHeight(int32_t v) { set32(host_bitmap::kHeight, static_cast<uint32_t>(v)); }
    void setBitsPerPixel(int32_t v) { set32(host_bitmap::kBitsPerPixel, static_cast<uint32_t>(v)); }
    void setPalette(uint32_t v) { set32(host_bitmap::kPalette, v); }
    void setOrientation(int32_t v) { set32(host_bitmap::kOrientation, static_cast<uint32_t>(v)); }
    uint32_t palette() const { return u32(host_bitmap::kPalette); }
};

// The host's context that a bitmap carries, for callbacks that get only the bitmap.
inline void* hostContextOf(const void* bitmap) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(get32(bitmap, host_bitmap::kHostContext)));
}

struct LoadRequest : Record<load_request::kSize> {
    void setFileName(const char* name) { setPtr(load_request::kFileName, name); }
    void setBitmap(HostBitmap* b) { setPtr(load_request::kBitmap, b->ptr()); }
    void setRowSink(RowSinkFn fn) { setFn(load_request::kRowSink, fn); }
    void setSinkArg(uint32_t v) { set32(load_request::kSinkArg, v); }
    void setUserData(uint32_t v) { set32(load_request::kUserData, v); }
    void setUserData(const void* p) { setPtr(load_request::kUserData, p); }
};

struct ConversionInfo : Record<conversion_info::kSize> {
    void setWidth(int32_t v) { set32(conversion_info::kWidth, static_cast<uint32_t>(v)); }
    void setHeight(int32_t v) { set32(conversion_info::kHeight, static_cast<uint32_t>(v)); }
    void setRowBytes(int32_t v) { set32(conversion_info::kRowBytes, static_cast<uint32_t>(v)); }
};

struct ColorTable : Record<color_table::kSize> {
    void setEntry(uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* q = bytes + color_table::kEntries + 4 * i;
        q[0] = b;
        q[1] = g;
        q[2] = r;
    }
};

struct SaveRequest : Record<save_request::kSize> {
    void setFileName(const char* name) { setPtr(save_request::kFileName, name); }
    void setBitmap(HostBitmap* b) { setPtr(save_request::kBitmap, b->ptr()); }
    void setBitsPerPixel(int32_t v) { set32(save_request::kBitsPerPixel, static_cast<uint32_t>(v)); }
    void setFormat(int32_t v) { set32(save_request::kFormat, static_cast<uint32_t>(v)); }
    void setFlags(uint32_t v) { set32(save_request::kFlags, v); }
    void setConvArgs(uint32_t a1, uint32_t a2) {
        set32(save_request::kConvArg1, a1);
        set32(save_request::kConvArg2, a2);
    }
    void setPrepareSave(PrepareSaveFn fn) { setFn(save_request::kPrepareSave, fn); }
    void setReleaseSave(ReleaseSaveFn fn) { setFn(save_request::kReleaseSave, fn); }
    void setFetchRow(FetchRowFn fn) { setFn(save_request::kFetchRow, fn); }
    uint32_t flags() const { return u32(save_request::kFlags); }
    void* flagsAddress() { return bytes + save_request::kFlags; }
};

}  // namespace hostrec
