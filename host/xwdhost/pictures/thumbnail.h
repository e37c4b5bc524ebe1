// Fitting a picture within a square as its rows go by, in memory that does
// not grow with the picture: each row is added into an integer box average
// as it arrives, and the small result is resampled to the exact size.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "picture.h"

namespace host {

// Largest square --size takes: the boxes' picture stays under twice the
// thumbnail's side each way, 200 MB at most.
constexpr uint32_t kMaxThumbnailSide = 4096;

struct ThumbnailSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size of a width x height picture fitted within side x side: the
// aspect kept (rounded to the nearest pixel, at least 1), never larger.
ThumbnailSize fitWithin(uint32_t width, uint32_t height, uint32_t side);

// Takes the rows of a width x height picture top row first and makes its
// thumbnail within side x side.
class Thumbnailer : public RgbRowConsumer {
public:
    Thumbnailer(uint32_t width, uint32_t height, uint32_t side);
    // False when memory runs out for the boxes.
    bool start();
    bool takeRow(uint32_t y, const uint8_t* rgb) override;
    // After the last row: the picture at its final size. False with a
    // reason when memory runs out.
    bool finish(RgbPicture* out, std::string* error);

    ThumbnailSize size() const { return size_; }
    // The box average's picture, before the resampling (for the tests).
    uint32_t boxesWide() const { return boxesWide_; }
    uint32_t boxesHigh() const { return boxesHigh_; }

private:
    uint32_t width_, height_;
    ThumbnailSize size_;
    uint32_t boxWidth_, boxHeight_;   // pixels a box takes; the last takes the rest
    uint32_t boxesWide_, boxesHigh_;
    uint32_t rowsInBox_ = 0;
    uint32_t boxRow_ = 0;
    std::vector<uint64_t> sums_;  // one band of boxes, red, green, blue
    RgbPicture boxes_;
};

}  // namespace host
