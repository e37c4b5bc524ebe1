// The host's picture: 8-bit RGB, top row first, rows 4-byte aligned like a
// host bitmap. Reading and writing the common image files.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace host {

struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // bytes per row, a multiple of 4
    std::vector<uint8_t> pixels;

    // Sizes the picture, all black. False when it is too large for the host.
    bool resize(uint32_t w, uint32_t h);
    uint8_t* row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * stride; }
    const uint8_t* row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
};

// Largest picture the host takes on (pixels); a 32-bit process has little room.
constexpr uint64_t kMaxPixels = 64u * 1024 * 1024;

// How save's readers turn a picture into the host's 8-bit RGB.
struct ReadOptions {
    // Colour that transparent pixels are laid on, as red, green, blue.
    uint8_t background[3] = {255, 255, 255};
};

// PBM, PGM, PPM (plain and raw) and PAM by the host's own parser; PNG, BMP
// and the others stb_image knows through it. Alpha is composited onto the
// background. False with a reason in `error`.
bool decodeImage(const uint8_t* data, size_t size, const ReadOptions& options, RgbImage* image,
                 std::string* error);

// Parses a netpbm file held in memory (exposed for tests).
bool parseNetpbm(const uint8_t* data, size_t size, RgbImage* image, std::string* error);
bool parsePam(const uint8_t* data, size_t size, const ReadOptions& options, RgbImage* image,
              std::string* error);

}  // namespace host
