// Header validation for loading, and the image description for fltInfo.
#pragma once

#include <stdint.h>

#include "xwd/layout.h"
#include "xwd/verdict.h"

// Reads `size` bytes (100 X11, 40 X10) from the start of `file` into `block`,
// converts them from `order` (as the signature test found it) to host order
// and judges them; the verdict, for the later steps to refuse at their
// place, is in *verdict once the header is read.
int32_t readHeader(void* block, uint32_t size, int32_t file, FieldOrder order, Verdict* verdict);

// What the host is told of an image before it loads it.
struct ImageDescription {
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint32_t dataSize;  // bytes of pixel data, modulo 2^32
};

// Each reads its variant's fixed header from the start of `file` and
// describes it. A header read little-endian must first pass readHeader's
// checks (else RESULT_BAD_FORMAT); a big-endian one is described as it
// stands, for the load to refuse. On failure *out is untouched.
int32_t describeX11(int32_t file, FieldOrder order, ImageDescription* out);
int32_t describeX10(int32_t file, FieldOrder order, ImageDescription* out);
