// The one verdict on an XWD file: what the module makes of its fixed header,
// its colormap's count and bounds and, where the caller knows it, its length.
// Pure: no core call, no state, no text beyond static names. The module asks
// it once a load and answers each refusal from it; a host words its messages
// from it.
#pragma once

#include <stdint.h>

#include "xwd/layout.h"

enum class VerdictKind : uint8_t { Sound, NotXwd, Malformed, Unsupported, CapPassed, Truncated };

// Where a truncated file ends.
enum class Region : uint8_t { None, Header, WindowName, Colormap, PixelRows };

// Where a load meets the fault, so each refusal keeps its place.
enum class Stage : uint8_t { None, Signature, Header, Plan, Colormap, Pixels };

struct Verdict {
    VerdictKind kind;
    Stage stage;
    const char* field;     // a header field's name ("bitmap_pad"), a combination
                           // ("byte_order and bitmap_unit"), or the cap's name; nullptr for none
    int64_t value;         // the field's value as the module compares it (signed where it
                           // compares signed); for a size cap, the size worked out
    const char* expected;  // malformed: what a writer puts there ("8, 16 or 32");
                           // unsupported: what the module reads instead; cap: the figure
    Region region;         // Truncated: where the file ends
    uint32_t row, rows;    // Truncated: whole rows present (0-based index of the row reached)
                           // and rows in all
    uint32_t plane, planes;   // XY layouts: the plane reached and planes in all (0 and 0 for rows)
    uint64_t present, needed; // Truncated: bytes of the region present and needed
    uint64_t pixelBytesNeeded;  // Sound or Truncated: bytes of pixels the layout needs,
                                // all planes and rows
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
int32_t loadResultOf(const Verdict& v);

// The signature test on a header's first eight bytes as stored: big-endian
// first, then little-endian. False for no XWD file.
enum class XwdVariant : uint8_t { X11, X10 };
bool signatureOf(const uint8_t first[8], XwdVariant* variant, FieldOrder* order);

// The limits a load applies; the SDK header names each with its reason
// (XWDF_MAX_*), and a test holds the two equal.
constexpr uint32_t X11_MAX_NCOLORS_INDEXED = 256;  // pixmap_depth 8 or less
constexpr uint32_t X11_MAX_NCOLORS_DEEP = 4096;    // deeper: one entry per channel value
constexpr int16_t X10_MAX_NCOLORS = 256;
constexpr int32_t X10_MAX_PLANES = 8;
constexpr uint32_t MAX_WINDOW_NAME = 65536;        // little-endian headers
constexpr uint32_t MAX_FILE_BYTES = 0x7FFFFFFF;    // the core's signed counts and offsets
