// The host's picture: 8-bit RGB, top row first, rows 4-byte aligned like a
// host bitmap. Reading and writing the common image files.
#pragma once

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

enum class ImageKind { Unknown, Png, Ppm, Pam };
ImageKind outputKindFor(const std::string& path);

// PBM, PGM and PPM (plain and raw) by the host's own parser; PNG, BMP and the
// others stb_image knows through it. False with a reason in `error`.
bool readImage(const std::string& path, RgbImage* image, std::string* error);
bool writeImage(const std::string& path, ImageKind kind, const RgbImage& image,
                std::string* error);

// Parses a netpbm file held in memory (exposed for tests).
bool parseNetpbm(const uint8_t* data, size_t size, RgbImage* image, std::string* error);

}  // namespace host
