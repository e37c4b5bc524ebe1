// The records a host hands the filter, laid out by the host side itself:
// xwdhost, the benchmark and the tests all use these. Written from the host's
// own reading of the layout and never from the module's headers, so that a
// slip on either side shows as a disagreement between the two.
//
// The records are packed byte layouts (SaveRequest has pointers at odd
// offsets), so each is a plain byte block and every field is reached by
// memcpy at its offset, little-endian, pointers 32 bits wide.
#pragma once

#include <stdint.h>
#include <string.h>

static_assert(sizeof(void*) == 4, "the filter boundary carries 32-bit pointers");

#if defined(_WIN32)
#define HOST_CALL __cdecl
#else
#define HOST_CALL __attribute__((cdecl))
#endif

namespace hostrec {

// Result codes and format ids as the filter reports them.
constexpr int32_t kOk = 1;
constexpr int32_t kNoMemory = -1;
constexpr int32_t kWriteFailed = -5;
constexpr int32_t kReadFailed = -7;
constexpr int32_t kNoFileName = -8;
constexpr int32_t kBadFormat = -9;
constexpr int32_t kOpenFailed = -10;
constexpr int32_t kBadArgument = -13;
constexpr int32_t kCreateFailed = -14;
constexpr int32_t kBadBpp = -27;

constexpr int32_t kFormatX10 = 132;
constexpr int32_t kFormatX11 = 133;

// Field offsets, record by record. kSize is the host's own choice of size:
// room past the last field, so that a stray write lands in bytes a check sees.
namespace info_request {
constexpr uint32_t kFile = 0x04;
constexpr uint32_t kInfo = 0x08;
constexpr uint32_t kSize = 0x40;
}  // namespace info_request

namespace image_info {
constexpr uint32_t kFormat = 0x00;
constexpr uint32_t kWidth = 0x14;
constexpr uint32_t kHeight = 0x18;
constexpr uint32_t kBitsPerPixel = 0x1C;
constexpr uint32_t kDataSize = 0x24;
constexpr uint32_t kCompression = 0x28;
constexpr uint32_t kCompressionBytes = 20;
constexpr uint32_t kZeroWord = 0x3C;
constexpr uint32_t kOneWord = 0x40;
constexpr uint32_t kSize = 0x100;
}  // namespace image_info

namespace load_request {
constexpr uint32_t kFileName = 0x00;
constexpr uint32_t kBitmap = 0x04;
constexpr uint32_t kRowSink = 0x08;
constexpr uint32_t kSinkArg = 0x0C;
constexpr uint32_t kUserData = 0x58;
constexpr uint32_t kSize = 0x100;
}  // namespace load_request

namespace save_request {
constexpr uint32_t kFileName = 0x00;
constexpr uint32_t kBitmap = 0x04;
constexpr uint32_t kBitsPerPixel = 0x08;
constexpr uint32_t kFormat = 0x0C;
constexpr uint32_t kFlags = 0x10;
constexpr uint32_t kConvArg1 = 0x14;
constexpr uint32_t kConvArg2 = 0x18;
constexpr uint32_t kPrepareSave = 0x58F;
constexpr uint32_t kReleaseSave = 0x593;
constexpr uint32_t kFetchRow = 0x597;
constexpr uint32_t kSize = 0x600;
constexpr int32_t kFlagConverting = 0x1000;
}  // namespace save_request

namespace host_bitmap {
constexpr uint32_t kHostContext = 0x00;  // the host's own bytes: its context for the callbacks
constexpr uint32_t kHeight = 0x0C;
constexpr uint32_t kBitsPerPixel = 0x10;
constexpr uint32_t kPalette = 0x28;
constexpr uint32_t kOrientation = 0x2C;
constexpr uint32_t kSize = 0x100;
constexpr int32_t kBottomUp = 2;
}  // namespace host_bitmap

namespace conversion_info {
constexpr uint32_t kWidth = 0x08;
constexpr uint32_t kHeight = 0x0C;
constexpr uint32_t kRowBytes = 0x14;
constexpr uint32_t kSize = 0x40;
}  // namespace conversion_info

namespace color_table {
// RGBQUAD i at 8 + 4 i:
//   byte 0 blue | byte 1 green | byte 2 red | byte 3 unused
constexpr uint32_t kEntries = 0x08;
constexpr uint32_t kSize = 8 + 256 * 4;
}  // namespace color_table

namespace row_flags {
constexpr int32_t kBase = 0x23;
constexpr int32_t kFirst = 0x04;
constexpr int32_t kLast = 0x08;
}  // namespace row_flags

// The callbacks, arguments in the order the filter passes them.
typedef int32_t(HOST_CALL* RowSinkFn)(uint32_t userData, void* bitmap, const uint8_t* row,
                                      int32_t flags, int32_t index, int32_t count,
                                      uint32_t sinkArg);
typedef int32_t(HOST_CALL* PrepareSaveFn)(void* bitmap, void** convSlot, int32_t depth,
                                          void* flags, void** rowSlot, int32_t one,
                                          uint32_t convArg1, uint32_t convArg2,
                                          void** colorSlot);
typedef int32_t(HOST_CALL* ReleaseSaveFn)(void* bitmap, void** convSlot, void* flags,
                                          void** rowSlot, void** colorSlot);
typedef int32_t(HOST_CALL* FetchRowFn)(void* bitmap, const void* conv, void* rowBuffer,
                                       int32_t index, int32_t one, int32_t flags,
                                       uint32_t convArg1, uint32_t convArg2,
                                       const void* colorTable);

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
