// Turning the host's RGB picture into indexed pixels of 1 to 8 bits.
#pragma once

#include <stdint.h>

#include <array>
#include <memory>
#include <vector>

#include "picture.h"

namespace host {

struct IndexedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> index;                    // one byte per pixel, top row first
    std::vector<std::array<uint8_t, 3>> palette;   // red, green, blue; at most 2^depth
    bool exact = false;                            // the palette holds every colour
};

// Indices for a picture's rows, made one row at a time, top row first, so
// only the picture itself is held. prepare() chooses the palette as quantize
// does; row() must then be asked for rows 0, 1, 2 ... in turn (false
// otherwise), and fills `width` indices.
class RowQuantizer {
public:
    RowQuantizer();
    ~RowQuantizer();
    RowQuantizer(const RowQuantizer&) = delete;
    RowQuantizer& operator=(const RowQuantizer&) = delete;
    void prepare(const RgbPicture& picture, uint32_t depth);
    const std::vector<std::array<uint8_t, 3>>& palette() const;
    bool exact() const;
    bool row(uint32_t y, uint8_t* index);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The picture's own colours when they fit in 2^depth entries; otherwise a fixed
// palette for the depth (black and white; the 16 standard colours; a colour
// cube; a gray ramp for gray pictures) with Floyd-Steinberg error diffusion.
// depth is 1 to 8.
void quantize(const RgbPicture& picture, uint32_t depth, IndexedPicture* out);

// True when every pixel has red = green = blue.
bool isGray(const RgbPicture& picture);

// The fixed palettes, exposed for tests.
std::vector<std::array<uint8_t, 3>> grayRamp(uint32_t levels);
std::vector<std::array<uint8_t, 3>> colorCube(uint32_t reds, uint32_t greens, uint32_t blues);
std::vector<std::array<uint8_t, 3>> standard16();

// Packs indices (each below 2^depth) into a row of depth bits per pixel, the
// first pixel in the most significant bits of the first byte. `out` holds
// (width * depth + 7) / 8 bytes or more; bytes past the pixels are zeroed.
void packRow(const uint8_t* index, uint32_t width, uint32_t depth, uint8_t* out, uint32_t outBytes);

}  // namespace host
