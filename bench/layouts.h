// The file layouts the benchmark measures, a generator of large files in
// each, and a plain reference decoder to check the module's rows against.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

enum class Colormap { None, Ramp, Random };

struct Layout {
    const char* name;
    bool x10;
    uint32_t format;     // X11: 0 XYBitmap, 1 XYPixmap, 2 ZPixmap; X10: 0 XYFormat, 1 ZFormat
    uint32_t depth;      // pixmap_depth, or X10 display_planes
    uint32_t bpp;        // X11 bits_per_pixel
    uint32_t byteOrder;  // 0 LSBFirst, 1 MSBFirst
    uint32_t unit;
    uint32_t bitOrder;
    uint32_t pad;
    uint32_t visual;
    uint32_t masks[3];   // red, green, blue
    Colormap colormap;
    uint32_t ncolors;
    bool wide;           // 1-bit files: four times the width
    double goal;         // the load may cost this many times the floor
};

const std::vector<Layout>& loadLayouts();

// A generated file in memory, with what a host learns of it.
struct XwdFile {
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t hostBpp = 0;       // bits per pixel of the host rows
    uint32_t hostRowBytes = 0;  // bytes the host keeps of each row
};

// Random pixel data (and colormap, where the layout has a random one).
void makeFile(const Layout& layout, uint32_t width, uint32_t height, uint32_t seed,
              XwdFile* out);

// Decodes the file as a host expects its rows: depth 8 or less, depth bits
// per pixel, first pixel in the high bits; deeper, blue, green, red, 0.
// Works pixel by pixel from the header's own fields. False (with a reason)
// for a file outside what it knows.
bool referenceDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>* bitmap,
                     std::string* error);

// Compares two host bitmaps row by row, ignoring the bits past the last
// pixel of each row. Empty when equal, else where they first differ.
std::string compareBitmaps(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                           const XwdFile& file);

// FNV-1a over the pixel bits of every row.
uint64_t bitmapChecksum(const std::vector<uint8_t>& bitmap, const XwdFile& file);

// Fast deterministic noise.
struct Noise {
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed * 2654435761u + 0x9e3779b9u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    void fill(uint8_t* p, size_t n);
};

}  // namespace bench
