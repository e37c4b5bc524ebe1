// Host records as byte layouts. The host packs them without alignment
// (SaveRequest has pointers at odd offsets), so every field is reached through
// memcpy at its offset, never through a struct cast.
#pragma once

#include <stdint.h>
#include <string.h>

#include "filter/xwdfilter.h"

static_assert(sizeof(void*) == 4, "host records carry 32-bit pointers");

// InfoRequest
constexpr uint32_t INFO_FILE = 0x04;
constexpr uint32_t INFO_INFO = 0x08;

// ImageInfo
constexpr uint32_t IMAGE_FORMAT = 0x00;
constexpr uint32_t IMAGE_WIDTH = 0x14;
constexpr uint32_t IMAGE_HEIGHT = 0x18;
constexpr uint32_t IMAGE_BPP = 0x1C;
constexpr uint32_t IMAGE_DATA_SIZE = 0x24;
constexpr uint32_t IMAGE_COMPRESSION = 0x28;  // 20 bytes of text
constexpr uint32_t IMAGE_ZERO_WORD = 0x3C;
constexpr uint32_t IMAGE_ONE_WORD = 0x40;

// LoadRequest
constexpr uint32_t LOAD_FILE_NAME = 0x00;
constexpr uint32_t LOAD_BITMAP = 0x04;
constexpr uint32_t LOAD_ROW_SINK = 0x08;
constexpr uint32_t LOAD_SINK_ARG = 0x0C;
constexpr uint32_t LOAD_USER_DATA = 0x58;

// SaveRequest
constexpr uint32_t SAVE_FILE_NAME = 0x00;
constexpr uint32_t SAVE_BITMAP = 0x04;
constexpr uint32_t SAVE_BPP = 0x08;
constexpr uint32_t SAVE_FORMAT = 0x0C;
constexpr uint32_t SAVE_FLAGS = 0x10;
constexpr uint32_t SAVE_CONV_ARG1 = 0x14;
constexpr uint32_t SAVE_CONV_ARG2 = 0x18;
constexpr uint32_t SAVE_PREPARE = 0x58F;
constexpr uint32_t SAVE_RELEASE = 0x593;
constexpr uint32_t SAVE_FETCH = 0x597;

// HostBitmap
constexpr uint32_t BITMAP_HEIGHT = 0x0C;
constexpr uint32_t BITMAP_BPP = 0x10;
constexpr uint32_t BITMAP_PALETTE = 0x28;
constexpr uint32_t BITMAP_ORIENTATION = 0x2C;

// ConversionInfo
constexpr uint32_t CONV_WIDTH = 0x08;
constexpr uint32_t CONV_HEIGHT = 0x0C;
constexpr uint32_t CONV_ROW_BYTES = 0x14;

// ColorTable: RGBQUAD i (blue, green, red, unused) at 8 + 4 * i
constexpr uint32_t COLOR_TABLE_ENTRIES = 0x08;

// Callbacks, arguments in the host's order (RowSink and FetchRow are the
// readers' and the writers' own: reader/job.h, writer/job.h). The flags
// address points into the packed SaveRequest and may be misaligned, so it
// travels untyped.
typedef int32_t(XWD_CALL* PrepareSave)(void* bitmap, void** convSlot, int32_t depth,
                                       void* flags, void** rowSlot, int32_t one,
                                       uint32_t convArg1, uint32_t convArg2, void** colorSlot);
typedef int32_t(XWD_CALL* ReleaseSave)(void* bitmap, void** convSlot, void* flags,
                                       void** rowSlot, void** colorSlot);

// Little-endian field access at a byte offset of a host record.
inline uint32_t recU32(const void* rec, uint32_t off) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(rec) + off, 4);
    return v;
}
inline int32_t recI32(const void* rec, uint32_t off) {
    int32_t v;
    memcpy(&v, static_cast<const uint8_t*>(rec) + off, 4);
    return v;
}
inline void recSetU32(void* rec, uint32_t off, uint32_t v) {
    memcpy(static_cast<uint8_t*>(rec) + off, &v, 4);
}
template <typename T>
inline T recPtr(const void* rec, uint32_t off) {
    T p;
    static_assert(sizeof(T) == 4, "32-bit pointer field");
    memcpy(&p, static_cast<const uint8_t*>(rec) + off, 4);
    return p;
}
inline void* recField(void* rec, uint32_t off) { return static_cast<uint8_t*>(rec) + off; }
