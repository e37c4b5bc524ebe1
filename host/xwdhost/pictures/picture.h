// The host's picture: 8-bit RGB, top row first. Reading the common picture
// files into it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace host {

// Frees a block of rows with the function of whoever made it.
struct BlockRelease {
    void (*fn)(void*) = nullptr;
    void operator()(uint8_t* p) const {
        if (fn != nullptr) fn(p);
    }
};

struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // bytes per row, at least width * 3

    // Sizes the picture, all black. False when it is too large for the host
    // or memory runs out.
    bool resize(uint32_t w, uint32_t h);
    // Takes over rows that a decoder made in a block of its own (`stride`
    // bytes apart), which `release` frees: no second copy of the picture.
    void adopt(uint8_t* rows, uint32_t w, uint32_t h, uint32_t rowStride, void (*release)(void*));
    // The same for packed rows at the start of `bytes` (w * 3 bytes each).
    void adopt(std::vector<uint8_t>&& bytes, uint32_t w, uint32_t h);
    uint8_t* row(uint32_t y) { return pixels_.get() + static_cast<size_t>(y) * stride; }
    const uint8_t* row(uint32_t y) const { return pixels_.get() + static_cast<size_t>(y) * stride; }

private:
    std::vector<uint8_t> owned_;  // the block, when adopted from a vector
    std::unique_ptr<uint8_t, BlockRelease> pixels_;
};

// Takes the picture's rows as 8-bit RGB, top row first, one at a time; the
// row is valid only during the call. False stops the load (the consumer
// keeps its own reason).
class RgbRowConsumer {
public:
    virtual ~RgbRowConsumer() = default;
    virtual bool takeRow(uint32_t y, const uint8_t* rgb) = 0;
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
bool decodePicture(const uint8_t* data, size_t size, const ReadOptions& options, RgbPicture* picture,
                 std::string* error);
// The same for a whole file handed over: a raw 8-bit RGB PPM or PAM becomes
// the picture in place, without a second copy.
bool decodePicture(std::vector<uint8_t>&& file, const ReadOptions& options, RgbPicture* picture,
                 std::string* error);

// Parses a netpbm file held in memory (exposed for tests).
bool parseNetpbm(const uint8_t* data, size_t size, RgbPicture* picture, std::string* error);
bool parsePam(const uint8_t* data, size_t size, const ReadOptions& options, RgbPicture* picture,
              std::string* error);

}  // namespace host
