// The output writers: each takes the picture's RGB rows top row first, one
// at a time, and streams its file format into an OutputStream.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "outputstream.h"
#include "picture.h"
#include "base/kinds.h"

namespace host {

// Colours (0xRRGGBB) to small indices, for counting a picture's colours and
// for mapping its pixels to a palette. Holds up to 256 colours.
class ColorIndex {
public:
    ColorIndex() { clear(); }
    void clear();
    // The colour's index, adding it when there is room; -1 when full.
    int find(uint32_t rgb) const;
    int add(uint32_t rgb);
    size_t size() const { return colors_.size(); }
    const std::vector<uint32_t>& colors() const { return colors_; }

private:
    static constexpr uint32_t kSlots = 1024;  // a quarter full at most: short probes
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static uint32_t slotOf(uint32_t rgb) { return (rgb * 2654435761u) >> 22; }
    uint32_t keys_[kSlots];
    uint8_t values_[kSlots];
    std::vector<uint32_t> colors_;
};

// What a first pass learns of a picture's colours.
struct ColorCensus {
    bool tooMany = false;  // more colours than the census keeps (or, for
                           // black and white only, a third colour)
    ColorIndex colors;
    bool gray() const;  // red = green = blue for every pixel
    bool blackAndWhite() const;
};

// Takes the census as the rows go by and stops the load as soon as the
// answer is known (a colour too many).
class CensusTaker : public RgbRowConsumer {
public:
    CensusTaker(ColorCensus* census, uint32_t width, bool blackAndWhiteOnly)
        : census_(census), width_(width), bwOnly_(blackAndWhiteOnly) {}
    bool takeRow(uint32_t y, const uint8_t* rgb) override;

private:
    ColorCensus* census_;
    uint32_t width_;
    bool bwOnly_;
};

enum class PngColor { Gray, Palette, Rgb };

struct PngPlan {
    PngColor color = PngColor::Rgb;
    uint32_t bitDepth = 8;
    std::vector<uint32_t> palette;  // 0xRRGGBB, for PngColor::Palette
};

// Gray when every pixel is gray, else a palette when the colours fit, else
// RGB; the smallest bit depth that holds the picture.
PngPlan planPng(const ColorCensus& census);

// Bytes of one PNG row (no filter byte) of `width` pixels in `plan`.
size_t pngRowBytes(uint32_t width, const PngPlan& plan);

// Where the system's PNG encoder gets its rows: already in the PNG's own
// layout (gray levels or indices packed first pixel in the high bits; RGB
// as red, green, blue).
class PngEncoder {
public:
    virtual ~PngEncoder() = default;
    virtual bool begin(uint32_t width, uint32_t height, const PngPlan& plan) = 0;
    virtual bool writeRow(const uint8_t* row) = 0;
    virtual bool finish() = 0;
    // Why the last call failed.
    virtual std::string error() const = 0;
};

// Deflates on `threads` threads (0: one a processor); the bytes are the
// same whatever the count.
std::unique_ptr<PngEncoder> makePngEncoder(OutputStream& out, unsigned threads);
// What makePngEncoder uses, for messages and the benchmark.
const char* pngEncoderName();

// Collects small writes into large ones; every writer's bytes pass here.
class WriteBuffer {
public:
    explicit WriteBuffer(OutputStream& out) : out_(out) {}
    bool write(const void* data, size_t size);
    bool flush();
    bool seekTo(uint64_t offset) { return flush() && out_.seekTo(offset); }
    OutputStream& stream() const { return out_; }

private:
    static constexpr size_t kSize = 256 * 1024;
    OutputStream& out_;
    std::vector<uint8_t> buf_;
};

class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual bool writeRow(const uint8_t* rgb) = 0;
    // After the last row: the end of the file and the last bytes out.
    virtual bool finish() = 0;
    // Why a call failed: the stream's reason, or the writer's own.
    virtual std::string error() const = 0;
};

// Most rows a BMP is given when its stream cannot seek: bottom-up rows are
// then held until the last one arrives.
constexpr uint64_t kMaxHeldBmpPixels = 64u * 1024 * 1024;

// The writer of `kind` for a picture of width x height (rows must fit,
// rowsFit). `census` is the first pass's, needed for PNG and PBM. Null with
// a reason in `error` when the picture cannot be written as `kind`; nothing
// has been written then. `threads` is the PNG encoder's.
std::unique_ptr<RowWriter> makeWriter(OutputKind kind, OutputStream& out, uint32_t width,
                                      uint32_t height, const ColorCensus* census,
                                      std::string* error, unsigned threads = 1);

// Whether a writer of this kind needs a seekable stream (the command line
// then writes standard output through a temporary file).
bool outputNeedsSeek(OutputKind kind);

// Whether `kind` needs a first pass over the picture (makeWriter's census).
bool needsCensus(OutputKind kind);

}  // namespace host
