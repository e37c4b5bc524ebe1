// The X11 row transform: a stored row, in whatever byte order, bit order and
// pixel width the file has, becomes a row in the layout the host was told of.
// Depth 8 or less: pixmap_depth bits per pixel, the first pixel in the high
// bits of byte 0. Deeper: 4 bytes per pixel, blue, green, red, 0.
// Which conversion a row takes is decided once per load (RowPath).
#pragma once

#include <stdint.h>

#include "reader/channels.h"

// Fixes applied in place to stored bits before they are read as pixels.
struct BitFix {
    uint32_t unitBytes;  // 2 or 4: reverse the bytes of every whole unit; 0: none
    bool reverseBits;    // reverse the bits of every byte
    uint32_t reorder;    // 2 or 4: reverse the order of the pixels in a byte; 0: none
    bool ssse3;          // the processor has byte shuffles; else SSE2 alone
    bool avx2;           // ... and 32-byte vectors
};

enum class RowPath : uint8_t {
    Copy,       // the fixed stored bits already are the host layout
    RepackBits, // packed pixels of srcBits each -> depth bits (depth <= 8)
    RepackWide, // 16/24/32-bit pixels -> depth bits (depth <= 8)
    DeepWide,   // 16/24/32-bit pixels -> blue, green, red, 0
    DeepKeep32, // 32-bit pixels whose channels map to themselves: bytes kept
    DeepBits,   // packed pixels of srcBits each -> blue, green, red, 0
};

struct RowPlan {
    RowPath path;
    uint32_t width;     // pixels
    uint32_t depth;     // bits of a pixel value, 1..32
    uint32_t srcBits;   // bits a pixel takes in the source row
    bool msbBytes;      // wide source pixels stored most significant byte first
    BitFix fix;         // applied to the stored row first (Z layout)
    uint32_t srcBytes;  // bytes of the source row
    uint32_t outBytes;  // bytes of the host row
    const ChannelTables* channels;  // deep paths only
};

// Fixes the stored row in place, then writes the host row to `out`
// (plan.outBytes bytes; bytes past the pixels are cleared).
int32_t transformX11Row(const RowPlan& plan, uint8_t* stored, uint8_t* out);

// As transformX11Row, but a row that needs no more than the fix and a byte
// order change of whole pixels is finished in `stored` itself. Returns the
// host row: `stored` or `out`.
const uint8_t* transformX11RowInPlace(const RowPlan& plan, uint8_t* stored, uint8_t* out);

// The two halves, for rows that do not come from one stored row.
void fixBits(const BitFix& fix, uint8_t* row, uint32_t n);
void convertX11Row(const RowPlan& plan, const uint8_t* src, uint8_t* out);

// The same, a byte or a pixel at a time: what the fast versions above are
// tested against.
void fixBitsPlain(const BitFix& fix, uint8_t* row, uint32_t n);
void convertX11RowPlain(const RowPlan& plan, const uint8_t* src, uint8_t* out);

// Whether every channel of these tables is looked up (none computed).
bool channelsTabled(const ChannelTables& t);
// Host pixels (blue, green, red, 0) of `count` pixel values, for tables
// that channelsTabled admits.
void deepPixels(const ChannelTables& t, const uint32_t* values, uint8_t* out, uint32_t count);
