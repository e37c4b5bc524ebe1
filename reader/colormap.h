// The colormap step both readers begin with: read the colour entries, make a
// palette from them (or from the header's description of the display) and
// hand its handle to the host bitmap.
#pragma once

#include <stdint.h>

#include "xwd/layout.h"
#include "xwd/verdict.h"

// Reads the entry count of the header (ncolors when entrySize is 12,
// window_ncolors when it is 8) from file offset header_size into `block`,
// converting each entry from `order` to host order as it arrives.
int32_t readColormap(void* block, const void* header, int32_t file, uint32_t entrySize,
                     FieldOrder order);

// Each writes the handle it made (0 when no palette service was called) to
// *handle. `colormap` is the block of host-order entries, or null.
int32_t buildX11Palette(const X11Header* header, const void* colormap, uint32_t* handle);
int32_t buildX10Palette(const X10Header* header, const void* colormap, uint32_t* handle);

struct LoadJob;

// The whole step, for either variant. On RESULT_OK the palette handle is in
// the bitmap's palette slot and *colormap holds the block (null when the
// count is 0), which the caller frees; on failure nothing is held and the
// bitmap is untouched.
// A fault the verdict places at this step (after the entries are read) is
// refused there.
int32_t x11ColormapStep(const X11Header& header, const Verdict& v, int32_t file,
                        const LoadJob& job, FieldOrder order, void** colormap);
int32_t x10ColormapStep(const X10Header& header, const Verdict& v, int32_t file,
                        const LoadJob& job, FieldOrder order, void** colormap);

// Entries in a palette made from an X11 colormap: 2, 16 or 256 for depths 1,
// 4 and 8, otherwise 0.
uint32_t x11PaletteSize(uint32_t pixmapDepth);
