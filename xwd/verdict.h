// The one verdict on an XWD file: what the module makes of its fixed header,
// its colormap's count and bounds and, where the caller knows it, its length.
// Pure: no core call, no state, no text beyond static names. The module asks
// it once a load, answers each refusal from it and reads with the sizes it
// worked out; a host words its messages from it.
#pragma once

#include <stdint.h>

#include "include/xwdfilter.h"
#include "xwd/layout.h"

enum class VerdictKind : uint8_t { Sound, NotXwd, Malformed, Unsupported, CapPassed, Truncated };

// Where a truncated file ends.
enum class Region : uint8_t { None, Header, WindowName, Colormap, PixelRows };

// Where a load meets the fault, so each refusal keeps its place.
enum class Stage : uint8_t { None, Signature, Header, Plan, Colormap, Pixels };

// Every size a load of the header takes, each worked out once by the verdict
// and there found to fit the core's signed 32-bit counts and offsets. Whole
// once the verdict has passed the plan (stage None, Colormap or Pixels).
struct Extent {
    uint32_t fixedBytes;   // 100 or 40
    uint32_t headerSize;   // window name included
    uint32_t dataOffset;   // colormap included
    uint32_t height;       // rows of the image
    uint32_t planes;       // XY layouts: the planes stored, plane j's row r at
                           // dataOffset + j * planeSpan + r * rowBytes; 0 for stored rows
    uint32_t rowBytes;     // a stored row, or a plane row
    uint32_t planeSpan;    // height rows of rowBytes: one plane, or all the stored rows
    uint32_t dataEnd;      // the end of the last plane, or of the stored rows
    uint32_t mergedBytes;  // XY layouts: a merged row, planes bits a pixel; 0 otherwise
    uint32_t hostBytes;    // the row handed to the host (X10: the stored or merged row)
    uint32_t masks[3];     // X11 above depth 8: the channel masks to decode with

    // Where the last plane, or the stored rows, begin.
    uint32_t lastPlaneAt() const { return dataEnd - planeSpan; }
    uint64_t pixelBytes() const { return dataEnd - dataOffset; }
};

// The most header fields one figure is worked out from: the end of an XY
// layout's pixel data takes five.
constexpr uint32_t VERDICT_MAX_FIELDS = 5;

struct Verdict {
    VerdictKind kind;
    Stage stage;
    int32_t code;          // what fltLoad returns for the file (RESULT_OK when Sound)
    const char* field;     // a header field's name ("bitmap_pad"), a combination
                           // ("byte_order and bitmap_unit"), or what a size cap's figure
                           // is ("the end of the pixel data"); nullptr for none
    int64_t value;         // the field's value as the module compares it (signed where it
                           // compares signed); for a size cap, the size worked out
    const char* expected;  // malformed: what a writer puts there ("8, 16 or 32");
                           // not XWD, where bytes 0 to 7 look like a header: what a
                           // header has there ("an X11 dump has 7, an X10 dump 6");
                           // unsupported: what the module reads instead; cap: the figure
    Region region;         // Truncated: where the file ends
    uint32_t row, rows;    // Truncated: whole rows present (0-based index of the row reached)
                           // and rows in all
    uint32_t plane, planes;   // XY layouts: the plane reached and planes in all (0 and 0 for rows)
    uint64_t present, needed; // Truncated: bytes of the region present and needed
    uint64_t pixelBytesNeeded;  // Sound or Truncated: bytes of pixels the layout needs,
                                // all planes and rows
    Extent sizes;               // past the plan: what the readers read with
    // The header fields the fault lies in, or that a cap's figure is worked
    // out from, each with its value as read; none for Sound and Truncated.
    uint32_t fieldCount;
    const char* fields[VERDICT_MAX_FIELDS];
    int64_t fieldValues[VERDICT_MAX_FIELDS];
};

constexpr uint64_t LENGTH_UNKNOWN = ~uint64_t{0};

// The verdict on the first `n` bytes of a file (header in either byte order;
// fewer than the fixed header only when the file is that short) whose length
// is `fileLength` (LENGTH_UNKNOWN when the caller cannot tell: then nothing
// past the fixed header is found truncated).
Verdict judgeFile(const uint8_t* first, uint32_t n, uint64_t fileLength);

// On a fixed header already in host order, read in `order`.
Verdict judgeX11(const X11Header& h, FieldOrder order, uint64_t fileLength);
Verdict judgeX10(const X10Header& h, FieldOrder order, uint64_t fileLength);

// The code fltLoad returns for a file with this verdict (RESULT_OK for Sound).
inline int32_t loadResultOf(const Verdict& v) { return v.code; }

// The signature test on a header's first eight bytes as stored: big-endian
// first, then little-endian. False for no XWD file.
enum class XwdVariant : uint8_t { X11, X10 };
bool signatureOf(const uint8_t first[8], XwdVariant* variant, FieldOrder* order);

// The limits a load applies: the SDK header's (XWDF_MAX_*), which names each
// with its reason.
constexpr uint32_t X11_MAX_NCOLORS_INDEXED = XWDF_MAX_NCOLORS_INDEXED;  // pixmap_depth 8 or less
constexpr uint32_t X11_MAX_NCOLORS_DEEP = XWDF_MAX_NCOLORS_DEEP;  // deeper: one entry a channel value
constexpr int16_t X10_MAX_NCOLORS = XWDF_MAX_X10_NCOLORS;
constexpr int32_t X10_MAX_PLANES = XWDF_MAX_X10_PLANES;
constexpr uint32_t MAX_WINDOW_NAME = XWDF_MAX_WINDOW_NAME;  // little-endian headers
constexpr uint32_t MAX_FILE_BYTES = XWDF_MAX_FILE_BYTES;    // the core's signed counts and offsets
