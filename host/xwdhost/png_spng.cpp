// PNG through libspng, encoding a row at a time (Linux).
#if !defined(_WIN32)

#include <spng.h>
#include <zlib.h>

#include "writers.h"

namespace host {

namespace {

class SpngEncoder : public PngEncoder {
public:
    explicit SpngEncoder(OutputStream& out) : buf_(out) {}
    ~SpngEncoder() override {
        if (ctx_ != nullptr) spng_ctx_free(ctx_);
    }
    bool begin(uint32_t width, uint32_t height, const PngPlan& plan) override {
        ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
        if (ctx_ == nullptr) return fail("out of memory for the PNG encoder");
        rowBytes_ = pngRowBytes(width, plan);
        spng_ihdr ihdr = {};
        ihdr.width = width;
        ihdr.height = height;
        ihdr.bit_depth = static_cast<uint8_t>(plan.bitDepth);
        ihdr.color_type = plan.color == PngColor::Gray      ? SPNG_COLOR_TYPE_GRAYSCALE
                          : plan.color == PngColor::Palette ? SPNG_COLOR_TYPE_INDEXED
                                                            : SPNG_COLOR_TYPE_TRUECOLOR;
        int rc = spng_set_png_stream(ctx_, writeFn, this);
        if (rc == 0) rc = spng_set_ihdr(ctx_, &ihdr);
        if (rc == 0 && plan.color == PngColor::Palette) {
            spng_plte plte = {};
            plte.n_entries = static_cast<uint32_t>(plan.palette.size());
            for (size_t i = 0; i < plan.palette.size(); ++i) {
                plte.entries[i].red = static_cast<uint8_t>(plan.palette[i] >> 16);
                plte.entries[i].green = static_cast<uint8_t>(plan.palette[i] >> 8);
                plte.entries[i].blue = static_cast<uint8_t>(plan.palette[i]);
            }
            rc = spng_set_plte(ctx_, &plte);
        }
        // Deep rows (photos, mostly): Paeth on every row and zlib's run-length
        // matching at level 1, which costs little and keeps most of what an
        // adaptive filter and a full search would find. Palette and packed
        // gray rows (screenshots): Up, which turns the rows inside a window
        // into zeros, and level 7; levels 8 and 9 take twice as long and
        // more for a few percent.
        bool deep = plan.bitDepth == 8 && plan.color != PngColor::Palette;
        if (rc == 0)
            rc = spng_set_option(ctx_, SPNG_FILTER_CHOICE,
                                 deep ? SPNG_FILTER_CHOICE_PAETH : SPNG_FILTER_CHOICE_UP);
        if (rc == 0) rc = spng_set_option(ctx_, SPNG_IMG_COMPRESSION_LEVEL, deep ? 1 : 7);
        if (rc == 0)
            rc = spng_set_option(ctx_, SPNG_IMG_COMPRESSION_STRATEGY,
                                 deep ? Z_RLE : Z_DEFAULT_STRATEGY);
        if (rc == 0)
            rc = spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
        return rc == 0 || fail(rc);
    }
    bool writeRow(const uint8_t* row) override {
        int rc = spng_encode_row(ctx_, row, rowBytes_);
        if (rc == SPNG_EOI) {
            last_ = true;
            rc = 0;
        }
        return rc == 0 || fail(rc);
    }
    bool finish() override {
        if (!last_) return fail("the PNG did not get all its rows");
        return buf_.flush() || fail(SPNG_IO_ERROR);
    }
    std::string error() const override { return error_; }

private:
    static int writeFn(spng_ctx*, void* user, void* data, size_t length) {
        SpngEncoder* self = static_cast<SpngEncoder*>(user);
        return self->buf_.write(data, length) ? 0 : SPNG_IO_ERROR;
    }
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    bool fail(int rc) {
        // A failed write is the stream's: its reason says more than spng's.
        if (rc == SPNG_IO_ERROR || rc == SPNG_EIO) return fail(buf_.stream().reason());
        return fail(std::string("PNG encoder: ") + spng_strerror(rc));
    }
    WriteBuffer buf_;
    spng_ctx* ctx_ = nullptr;
    size_t rowBytes_ = 0;
    bool last_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<PngEncoder> makePngEncoder(OutputStream& out) {
    return std::make_unique<SpngEncoder>(out);
}

const char* pngEncoderName() { return "libspng"; }

}  // namespace host

#endif
