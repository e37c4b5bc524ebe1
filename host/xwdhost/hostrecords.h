// The records the host hands the filter, laid out by the host itself. They
// are packed byte layouts (SaveRequest has pointers at odd offsets), so each
// lives in a plain byte block and every field is reached by memcpy at its
// offset. The host's own definitions on purpose: a layout slip in either the
// host or the module shows up as a disagreement between the two.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

static_assert(sizeof(void*) == 4, "the filter boundary carries 32-bit pointers");

#if defined(_WIN32)
#define HOST_CALL __cdecl
#else
#define HOST_CALL __attribute__((cdecl))
#endif

namespace host {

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

// Opening a file for the filter's fltInfo: read only, binary; readable.
constexpr int32_t kOpenReadFlags = 0x8000;
constexpr int32_t kOpenReadPerm = 0x100;

namespace info_request {
constexpr uint32_t kFile = 0x04;
constexpr uint32_t kInfo = 0x08;
constexpr uint32_t kSize = 0x10;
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
constexpr uint32_t kSize = 0x80;
}  // namespace image_info

namespace load_request {
constexpr uint32_t kFileName = 0x00;
constexpr uint32_t kBitmap = 0x04;
constexpr uint32_t kRowSink = 0x08;
constexpr uint32_t kSinkArg = 0x0C;
constexpr uint32_t kUserData = 0x58;
constexpr uint32_t kSize = 0x60;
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
constexpr uint32_t kSize = 0x5A0;
constexpr int32_t kFlagConverting = 0x1000;
}  // namespace save_request

namespace host_bitmap {
constexpr uint32_t kHostContext = 0x00;  // the host's own: its context for callbacks
constexpr uint32_t kHeight = 0x0C;
constexpr uint32_t kBitsPerPixel = 0x10;
constexpr uint32_t kPalette = 0x28;
constexpr uint32_t kOrientation = 0x2C;
constexpr uint32_t kSize = 0x40;
constexpr int32_t kBottomUp = 2;
}  // namespace host_bitmap

namespace conversion_info {
constexpr uint32_t kWidth = 0x08;
constexpr uint32_t kHeight = 0x0C;
constexpr uint32_t kRowBytes = 0x14;
constexpr uint32_t kSize = 0x20;
}  // namespace conversion_info

namespace color_table {
constexpr uint32_t kEntries = 0x08;  // RGBQUAD i (blue, green, red, 0) at 8 + 4 * i
constexpr uint32_t kSize = 8 + 256 * 4;
}  // namespace color_table

namespace row_flags {
constexpr int32_t kBase = 0x23;
constexpr int32_t kFirst = 0x04;
constexpr int32_t kLast = 0x08;
}  // namespace row_flags

// Callbacks, arguments in the filter's order.
typedef int32_t(HOST_CALL* RowSinkFn)(uint32_t userData, void* bitmap, const uint8_t* row,
                                      int32_t flags, int32_t index, int32_t count,
                                      uint32_t sinkArg);
typedef int32_t(HOST_CALL* PrepareSaveFn)(void* bitmap, void* convSlot, int32_t depth,
                                          void* flags, void* rowSlot, int32_t one,
                                          uint32_t convArg1, uint32_t convArg2,
                                          void* colorSlot);
typedef int32_t(HOST_CALL* ReleaseSaveFn)(void* bitmap, void* convSlot, void* flags,
                                          void* rowSlot, void* colorSlot);
typedef int32_t(HOST_CALL* FetchRowFn)(void* bitmap, const void* conv, void* rowBuffer,
                                       int32_t index, int32_t one, int32_t flags,
                                       uint32_t convArg1, uint32_t convArg2,
                                       const void* colorTable);

inline uint32_t get32(const void* p, uint32_t off) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(p) + off, 4);
    return v;
}
inline int32_t getI32(const void* p, uint32_t off) { return static_cast<int32_t>(get32(p, off)); }
inline void put32(void* p, uint32_t off, uint32_t v) {
    memcpy(static_cast<uint8_t*>(p) + off, &v, 4);
}
template <typename T>
inline uint32_t addressOf(T* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
template <typename F>
inline uint32_t addressOfFunction(F f) {
    static_assert(sizeof(F) == 4, "32-bit code pointer");
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// A record in a byte block. Bytes the host does not set are filled with a
// pattern; after a filter call, check() reports the first byte outside the
// fields the filter may write that no longer holds what the host left there.
class Record {
public:
    Record(const char* name, uint32_t size) : name_(name), bytes_(size, kFill) {}

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t address() { return addressOf(bytes_.data()); }

    void set(uint32_t off, uint32_t v) { put32(bytes_.data(), off, v); }
    uint32_t get(uint32_t off) const { return get32(bytes_.data(), off); }
    int32_t getSigned(uint32_t off) const { return getI32(bytes_.data(), off); }

    // Declares [off, off + len) writable by the filter.
    void allowWrite(uint32_t off, uint32_t len) { writable_.emplace_back(off, len); }
    // Takes the picture that check() compares against.
    void snapshot() { before_ = bytes_; }
    // Empty when every byte outside the writable fields is unchanged.
    std::string check() const;

    static constexpr uint8_t kFill = 0xA5;

private:
    bool writable(uint32_t off) const {
        for (const auto& w : writable_)
            if (off >= w.first && off - w.first < w.second) return true;
        return false;
    }
    const char* name_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> before_;
    std::vector<std::pair<uint32_t, uint32_t>> writable_;
};

inline std::string Record::check() const {
    if (before_.size() != bytes_.size()) return std::string();
    for (uint32_t i = 0; i < bytes_.size(); ++i) {
        if (bytes_[i] != before_[i] && !writable(i)) {
            char msg[96];
            snprintf(msg, sizeof msg, "the filter wrote byte 0x%X of the %s, outside its fields", i,
                     name_);
            return msg;
        }
    }
    return std::string();
}

}  // namespace host
