// Host records as byte layouts, at the SDK header's offsets. The host packs
// them without alignment (SaveRequest has pointers at odd offsets), so every
// field is reached through memcpy at its offset, never through a struct cast.
#pragma once

#include <stdint.h>
#include <string.h>

#include "filter/xwdfilter.h"

static_assert(sizeof(void*) == 4, "host records carry 32-bit pointers");

// InfoRequest
constexpr uint32_t INFO_FILE = XWDF_INFO_REQUEST_FILE;
constexpr uint32_t INFO_INFO = XWDF_INFO_REQUEST_INFO;

// ImageInfo
constexpr uint32_t IMAGE_FORMAT = XWDF_IMAGE_INFO_FORMAT;
constexpr uint32_t IMAGE_WIDTH = XWDF_IMAGE_INFO_WIDTH;
constexpr uint32_t IMAGE_HEIGHT = XWDF_IMAGE_INFO_HEIGHT;
constexpr uint32_t IMAGE_BPP = XWDF_IMAGE_INFO_BPP;
constexpr uint32_t IMAGE_DATA_SIZE = XWDF_IMAGE_INFO_DATA_SIZE;
constexpr uint32_t IMAGE_COMPRESSION = XWDF_IMAGE_INFO_COMPRESSION;  // 20 bytes of text
constexpr uint32_t IMAGE_ZERO_WORD = XWDF_IMAGE_INFO_ZERO_WORD;
constexpr uint32_t IMAGE_ONE_WORD = XWDF_IMAGE_INFO_ONE_WORD;

// LoadRequest
constexpr uint32_t LOAD_FILE_NAME = XWDF_LOAD_REQUEST_FILE_NAME;
constexpr uint32_t LOAD_BITMAP = XWDF_LOAD_REQUEST_BITMAP;
constexpr uint32_t LOAD_ROW_SINK = XWDF_LOAD_REQUEST_ROW_SINK;
constexpr uint32_t LOAD_SINK_ARG = XWDF_LOAD_REQUEST_SINK_ARG;
constexpr uint32_t LOAD_USER_DATA = XWDF_LOAD_REQUEST_USER_DATA;

// SaveRequest
constexpr uint32_t SAVE_FILE_NAME = XWDF_SAVE_REQUEST_FILE_NAME;
constexpr uint32_t SAVE_BITMAP = XWDF_SAVE_REQUEST_BITMAP;
constexpr uint32_t SAVE_BPP = XWDF_SAVE_REQUEST_BPP;
constexpr uint32_t SAVE_FORMAT = XWDF_SAVE_REQUEST_FORMAT;
constexpr uint32_t SAVE_FLAGS = XWDF_SAVE_REQUEST_FLAGS;
constexpr uint32_t SAVE_CONV_ARG1 = XWDF_SAVE_REQUEST_CONV_ARG1;
constexpr uint32_t SAVE_CONV_ARG2 = XWDF_SAVE_REQUEST_CONV_ARG2;
constexpr uint32_t SAVE_PREPARE = XWDF_SAVE_REQUEST_PREPARE_SAVE;
constexpr uint32_t SAVE_RELEASE = XWDF_SAVE_REQUEST_RELEASE_SAVE;
constexpr uint32_t SAVE_FETCH = XWDF_SAVE_REQUEST_FETCH_ROW;

// HostBitmap
constexpr uint32_t BITMAP_HEIGHT = XWDF_HOST_BITMAP_HEIGHT;
constexpr uint32_t BITMAP_BPP = XWDF_HOST_BITMAP_BPP;
constexpr uint32_t BITMAP_PALETTE = XWDF_HOST_BITMAP_PALETTE;
constexpr uint32_t BITMAP_ORIENTATION = XWDF_HOST_BITMAP_ORIENTATION;
constexpr int32_t BITMAP_BOTTOM_UP = XWDF_BITMAP_BOTTOM_UP;  // rows stored last first

// ConversionInfo
constexpr uint32_t CONV_WIDTH = XWDF_CONVERSION_INFO_WIDTH;
constexpr uint32_t CONV_HEIGHT = XWDF_CONVERSION_INFO_HEIGHT;
constexpr uint32_t CONV_ROW_BYTES = XWDF_CONVERSION_INFO_ROW_BYTES;

// ColorTable: RGBQUAD i (blue, green, red, unused) at 8 + 4 * i
constexpr uint32_t COLOR_TABLE_ENTRIES = XWDF_COLOR_TABLE_ENTRIES;

// The save's callbacks (RowSink and FetchRow are the readers' and the
// writers' own: reader/job.h, writer/job.h). The flags address points into
// the packed SaveRequest and may be misaligned, so it travels untyped.
using PrepareSave = XwdfPrepareSave;
using ReleaseSave = XwdfReleaseSave;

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
