// The resampling library's implementation is compiled here, with SSE
// arithmetic (see CMakeLists.txt): x87 registers round where the compiler
// spills them, and both builds must give the same bytes.
#include "thumbnail.h"

#include <string.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#include <stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace host {

namespace {

// round(a * b / c) in integers, c > 0.
uint32_t scaled(uint32_t a, uint32_t b, uint32_t c) {
    // Doubling both sides adds half of c without losing it when c is odd. A 1000 x 335 picture in
    // a square of 100 gets height (67000 + 1000) / 2000 = 34.
    const uint64_t v = (uint64_t{a} * b * 2 + c) / (uint64_t{c} * 2);
    // A very long picture keeps at least one pixel: 10000 x 1 within 64 would otherwise round to
    // height 0.
    return v == 0 ? 1 : static_cast<uint32_t>(v);
}

}  // namespace

ThumbnailSize fitWithin(uint32_t width, uint32_t height, uint32_t side) {
    ThumbnailSize s;
    if (width <= side && height <= side) {
        s.width = width;
        s.height = height;
    } else if (width >= height) {
        // The longer side takes `side` exactly, so only the shorter one is rounded.
        s.width = side;
        s.height = scaled(height, side, width);
    } else {
        s.width = scaled(width, side, height);
        s.height = side;
    }
    return s;
}

Thumbnailer::Thumbnailer(uint32_t width, uint32_t height, uint32_t side)
    : width_(width), height_(height), size_(fitWithin(width, height, side)) {
    // Whole boxes as large as leave at least the final size: the
    // resampling then only ever shrinks by less than two.
    boxWidth_ = width_ / size_.width;
    // Width, height and side must be at least 1, or one of these divisions is by zero. A side of
    // 1000 with a final 300 gives boxes of 3 and 333 of them; the last box takes 4 pixels.
    boxHeight_ = height_ / size_.height;
    boxesWide_ = width_ / boxWidth_;
    boxesHigh_ = height_ / boxHeight_;
}

// Must succeed before the first takeRow(), which writes into both the sums and the boxes' picture.
bool Thumbnailer::start() {
    sums_.assign(static_cast<size_t>(boxesWide_) * 3, 0);
    return boxes_.resize(boxesWide_, boxesHigh_);
}

// Adds the row to the current band's sums and, when the band is complete, writes its averages as
// one row of boxes_.
bool Thumbnailer::takeRow(uint32_t y, const uint8_t* rgb) {
    uint64_t* s = sums_.data();
    for (uint32_t b = 0; b < boxesWide_; ++b, s += 3) {
        const uint32_t x0 = b * boxWidth_;
        const uint32_t x1 = b + 1 == boxesWide_ ? width_ : x0 + boxWidth_;
        uint32_t r = 0, g = 0, bl = 0;  // a box row of 16 Mi pixels at most fits
        for (const uint8_t* p = rgb + size_t{x0} * 3; p < rgb + size_t{x1} * 3; p += 3) {
            r += p[0];
            g += p[1];
            bl += p[2];
        }
        s[0] += r;
        s[1] += g;
        s[2] += bl;
    }
    ++rowsInBox_;
    // The last band takes the rows left over.
    const bool lastBand = boxRow_ + 1 == boxesHigh_;
    // The last band ignores the box height and closes only with the picture's last row: with 1000
    // rows in 333 bands it takes 4 rows instead of 3.
    if ((!lastBand && rowsInBox_ == boxHeight_) || y + 1 == height_) {
        uint8_t* out = boxes_.row(boxRow_);
        s = sums_.data();
        for (uint32_t b = 0; b < boxesWide_; ++b, s += 3) {
            const uint32_t x0 = b * boxWidth_;
            const uint32_t x1 = b + 1 == boxesWide_ ? width_ : x0 + boxWidth_;
            // Counted afresh for each box, since the last column and the last band may hold more
            // pixels than the others. Half of n is added below to round to nearest.
            const uint64_t n = uint64_t{x1 - x0} * rowsInBox_;
            for (int c = 0; c < 3; ++c) *out++ = static_cast<uint8_t>((s[c] + n / 2) / n);
        }
        sums_.assign(sums_.size(), 0);
        rowsInBox_ = 0;
        ++boxRow_;
    }
    return true;
}

bool Thumbnailer::finish(RgbPicture* out, std::string* error) {
    // Pictures that already fit have boxes of one pixel and pass through unchanged here. The move
    // empties boxes_, so finish() can be called only once.
    if (boxesWide_ == size_.width && boxesHigh_ == size_.height) {
        *out = std::move(boxes_);
        return true;
    }
    if (!out->resize(size_.width, size_.height)) {
        *error = "out of memory";
        return false;
    }
    // The linear colour space setting filters the bytes as they are, with no gamma conversion. The
    // call returns 0 on failure.
    if (stbir_resize_uint8_generic(boxes_.row(0), static_cast<int>(boxesWide_), static_cast<int>(boxesHigh_),
                                   static_cast<int>(boxes_.stride), out->row(0),
                                   static_cast<int>(size_.width), static_cast<int>(size_.height),
                                   static_cast<int>(out->stride), 3, STBIR_ALPHA_CHANNEL_NONE, 0,
                                   STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR,
                                   nullptr) == 0) {
        *error = "out of memory";
        return false;
    }
    return true;
}

}  // namespace host
