// The X11 row transform: a stored row, in whatever byte order, bit order and
// pixel width the file has, becomes a row in the layout the host was told of.
// Depth 8 or less: pixmap_depth bits per pixel, the first pixel in the high
// bits of byte 0. Deeper: 4 bytes per pixel, blue, green, red, 0.
// Which conversion a row takes, and the routines that make it, are decided
// once per load (RowPath, chooseRowRoutines).
#pragma once

#include <stdint.h>

#include "reader/channels.h"
#include "reader/cpu.h"

// Fixes applied in place to stored bits before they are read as pixels.
struct BitFix {
    uint32_t unitBytes;  // 2 or 4: reverse the bytes of every whole unit; 0: none
    bool reverseBits;    // reverse the bits of every byte
    uint32_t reorder;    // 2 or 4: reverse the order of the pixels in a byte; 0: none
};

enum class RowPath : uint8_t {
    Copy,       // the fixed stored bits already are the host layout
    RepackBits, // packed pixels of srcBits each -> depth bits (depth <= 8)
    RepackWide, // 16/24/32-bit pixels -> depth bits (depth <= 8)
    DeepWide,   // 16/24/32-bit pixels -> blue, green, red, 0
    DeepKeep32, // 32-bit pixels whose channels map to themselves: bytes kept
    DeepBits,   // packed pixels of srcBits each -> blue, green, red, 0
};
constexpr uint32_t ROW_PATH_COUNT = 6;

// What the deep channel tables admit, the same for every row of a load:
// worked out once by chooseRowRoutines, read by the fast row routines.
struct DeepFacts {
    bool tabled;  // every channel looked up, none computed per pixel
    bool gather;  // every table has 3 bytes after its last entry (32-bit gathers)
    bool small;   // every channel below 64 values: byte-shuffle lookups
    uint8_t quarters[3];        // by CHANNEL_*: 16-entry quarters in use
    uint8_t smallTable[3][64];  // by CHANNEL_*, zero past the channel's max; not
                                // over-aligned, so no row loop must realign its stack
};

struct RowPlan;
// Applies a fix to the n bytes of a row in place.
using FixRoutine = void (*)(const BitFix& fix, uint8_t* row, uint32_t n);
// Converts a fixed source row into the host row (plan.outBytes bytes).
using ConvertRoutine = void (*)(const RowPlan& plan, const uint8_t* src, uint8_t* out);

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
    FixRoutine fixRow;              // chooseRowRoutines fills these three
    ConvertRoutine convert;
    bool topBits;  // deep: every channel has 8 bits or more, its level their top 8
    DeepFacts facts;  // deep: filled with the routines
};

// The fix and conversion routines of `isa` for plan->path, from the
// routine table (routines.h). Called once the path is final.
void chooseRowRoutines(RowPlan* plan, Isa isa);

// Fixes the stored row in place, then writes the host row to `out`
// (plan.outBytes bytes; bytes past the pixels are cleared).
int32_t transformX11Row(const RowPlan& plan, uint8_t* stored, uint8_t* out);

// As transformX11Row, but a row that needs no more than the fix and a byte
// order change of whole pixels is finished in `stored` itself. Returns the
// host row: `stored` or `out`.
const uint8_t* transformX11RowInPlace(const RowPlan& plan, uint8_t* stored, uint8_t* out);

// The plain routines, a byte or a pixel at a time: what every faster one
// must agree with.
void fixBitsPlain(const BitFix& fix, uint8_t* row, uint32_t n);
void convertX11RowPlain(const RowPlan& plan, const uint8_t* src, uint8_t* out);

// The faster ones, by instruction set; the table picks among them.
void fixBitsSse2(const BitFix& fix, uint8_t* row, uint32_t n);
void fixBitsSsse3(const BitFix& fix, uint8_t* row, uint32_t n);
void fixBitsAvx2(const BitFix& fix, uint8_t* row, uint32_t n);
// DeepWide and DeepBits rows (plain where the channels are not tabled).
void convertDeepSse2(const RowPlan& plan, const uint8_t* src, uint8_t* out);
void convertDeepSsse3(const RowPlan& plan, const uint8_t* src, uint8_t* out);
void convertDeepAvx2(const RowPlan& plan, const uint8_t* src, uint8_t* out);
// DeepKeep32 rows; `src` may be `out`.
void convertKeep32Sse2(const RowPlan& plan, const uint8_t* src, uint8_t* out);
void convertKeep32Avx2(const RowPlan& plan, const uint8_t* src, uint8_t* out);

// Whether every channel's level is the top 8 of its 8 or more bits.
bool channelsTopBits(const ChannelTables& t);
// Whether every channel of these tables is looked up (none computed).
bool channelsTabled(const ChannelTables& t);
// The facts of plan->channels (nothing for a plan without them).
void findDeepFacts(RowPlan* plan);
// Host pixels (blue, green, red, 0) of `count` pixel values through a deep
// plan's channels, which its facts must say are tabled.
void deepPixels(const RowPlan& deep, const uint32_t* values, uint8_t* out, uint32_t count,
                bool avx2);
