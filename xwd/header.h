// Header validation for loading, and the image description for fltInfo.
#pragma once

#include <stdint.h>

#include "xwd/layout.h"

// Reads `size` bytes (100 X11, 40 X10) from the start of `file` into `block`,
// converts them from `order` (as the signature test found it) to host order
// and validates them.
int32_t readHeader(void* block, uint32_t size, int32_t file, FieldOrder order);

// Each reads its variant's fixed header from InfoRequest.file and fills
// InfoRequest.info; nothing is validated.
int32_t describeX11(void* infoRequest, FieldOrder order);
int32_t describeX10(void* infoRequest, FieldOrder order);

// Colormaps above this many entries are refused by readHeader.
constexpr uint32_t X11_MAX_NCOLORS_INDEXED = 256;   // pixmap_depth 8 or less
constexpr uint32_t X11_MAX_NCOLORS_DEEP = 4096;     // deeper: one entry per channel value
constexpr int16_t X10_MAX_NCOLORS = 256;
constexpr int32_t X10_MAX_PLANES = 8;
