/*
 * Decodes picture files held in memory into an RgbPicture of 8-bit RGB rows. decodePicture tells
 * the format by the first bytes: P1 to P6 go to parseNetpbm, P7 to parsePam, and the rest to
 * libspng row by row, except on Windows, or to stb_image. Samples with alpha are composited onto
 * the background in ReadOptions on the way, so the picture holds no alpha. Decoders get their
 * memory through resize or hand over a finished block through adopt. A picture may be left partly
 * filled when a decoder returns false.
 */
#include "picture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image.h>

#if !defined(_WIN32)
#include <spng.h>
#endif

#include "base/kinds.h"

namespace host {

bool RgbPicture::resize(uint32_t w, uint32_t h) {
    // Refused before anything is released, so too large a size leaves the old picture as it was,
    // while a failed allocation leaves an empty one. The product is taken in 64 bits because two
    // 32-bit sides can overflow 32.
    if (static_cast<uint64_t>(w) * h > kMaxPixels) return false;
    // The old pixels go before the new ones are allocated, so that the two do not take up memory
    // together. Swapping with an empty vector gives back its capacity, which clear() would keep.
    pixels_.reset();
    std::vector<uint8_t>().swap(owned_);
    // One byte more than the pixels, so that a size of zero still asks for something: calloc may
    // return null for nothing, which would read as out of memory here.
    uint8_t* p = static_cast<uint8_t*>(calloc(static_cast<size_t>(w) * h * 3 + 1, 1));
    if (p == nullptr) {
        width = height = stride = 0;
        return false;
    }
    adopt(p, w, h, w * 3, free);
    return true;
}

// Keeps the vector as the picture's memory. `bytes` has to start with w * h * 3 bytes of pixels
// and may be longer; the tail stays unused.
void RgbPicture::adopt(std::vector<uint8_t>&& bytes, uint32_t w, uint32_t h) {
    pixels_.reset();
    owned_ = std::move(bytes);
    pixels_ = std::unique_ptr<uint8_t, BlockRelease>(owned_.data(), BlockRelease{nullptr});
    width = w;
    height = h;
    stride = w * 3;
}

// Takes over a block from outside along with the function that frees it: free from resize,
// stbi_image_free from decodePicture. The old block is given up first, so `rows` must not point
// into it.
void RgbPicture::adopt(uint8_t* rows, uint32_t w, uint32_t h, uint32_t rowStride,
                     void (*release)(void*)) {
    pixels_.reset();
    std::vector<uint8_t>().swap(owned_);
    pixels_ = std::unique_ptr<uint8_t, BlockRelease>(rows, BlockRelease{release});
    width = w;
    height = h;
    stride = rowStride;
}

namespace {

// Netpbm header tokens: whitespace separated, '#' starts a comment to the end
// of the line.
class PnmScanner {
public:
    PnmScanner(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    void skipSpace() {
        while (pos_ < n_) {
            uint8_t c = d_[pos_];
            if (c == '#') {
                while (pos_ < n_ && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos_;
            } else {
                return;
            }
        }
    }
    // A decimal number of at most `limit`.
    bool number(uint32_t limit, uint32_t* v) {
        skipSpace();
        if (pos_ >= n_ || d_[pos_] < '0' || d_[pos_] > '9') return false;
        uint64_t acc = 0;
        while (pos_ < n_ && d_[pos_] >= '0' && d_[pos_] <= '9') {
            acc = acc * 10 + (d_[pos_] - '0');
            // Checked after each digit, so that a long row of digits cannot overflow acc. On false
            // `v` is left as it was.
            if (acc > limit) return false;
            ++pos_;
        }
        *v = static_cast<uint32_t>(acc);
        return true;
    }
    // A plain PBM digit, which may stand without separating space.
    bool bit(uint32_t* v) {
        // Takes one character where number() would take the whole run of digits: 101 is three
        // pixels here.
        skipSpace();
        if (pos_ >= n_ || (d_[pos_] != '0' && d_[pos_] != '1')) return false;
        *v = d_[pos_++] - '0';
        return true;
    }
    // The single whitespace byte that ends a raw header.
    bool endOfHeader() {
        if (pos_ >= n_) return false;
        // Steps over one byte and no more: the raster follows at once, and its first bytes may
        // have the values of white space, which skipSpace would swallow.
        ++pos_;
        return true;
    }
    size_t pos() const { return pos_; }
    size_t left() const { return n_ - pos_; }
    const uint8_t* here() const { return d_ + pos_; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 2;  // after the magic number
};

// Brings a sample of 0 to maxval to 0 to 255, rounded to nearest; maxval must not be 0. Larger
// samples count as maxval. With maxval 1023, 512 gives (130560 + 511) / 1023 = 128.
uint8_t scaleSample(uint32_t v, uint32_t maxval) {
    if (v > maxval) v = maxval;
    return static_cast<uint8_t>((v * 255u + maxval / 2) / maxval);
}

}  // namespace

bool parseNetpbm(const uint8_t* data, size_t size, RgbPicture* picture, std::string* error) {
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') {
        *error = "not a netpbm file";
        return false;
    }
    // Kinds 1 to 3 are plain text and 4 to 6 raw, each in the order bitmap, gray, colour.
    const int kind = data[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    const bool color = kind == 3 || kind == 6;
    const bool plain = kind <= 3;
    PnmScanner s(data, size);
    uint32_t w = 0, h = 0, maxval = 1;
    if (!s.number(0x7fffffff, &w) || !s.number(0x7fffffff, &h) ||
        (!bitmap && !s.number(65535, &maxval))) {
        *error = "bad netpbm header";
        return false;
    }
    if (w == 0 || h == 0 || maxval == 0) {
        *error = "netpbm header gives an empty image";
        return false;
    }
    if (!picture->resize(w, h)) {
        *error = "image too large";
        return false;
    }
    if (!plain && !s.endOfHeader()) {
        *error = "truncated netpbm file";
        return false;
    }
    const uint32_t channels = color ? 3 : 1;
    const uint32_t sampleBytes = maxval > 255 ? 2 : 1;
    const uint8_t* raw = s.here();
    size_t rawLeft = s.left();
    uint64_t rawRow = bitmap ? (w + 7) / 8 : static_cast<uint64_t>(w) * channels * sampleBytes;
    // Dividing, rather than multiplying rawRow by h, avoids an overflow. Raw rows need no more
    // bounds checks after this; the samples of a plain file vary in width, so they are checked one
    // by one as they are read.
    if (!plain && rawLeft / rawRow < h) {
        *error = "truncated netpbm file";
        return false;
    }
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = picture->row(y);
        const uint8_t* in = plain ? nullptr : raw + static_cast<size_t>(rawRow) * y;
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t rgb[3];
            if (bitmap) {
                uint32_t b = 0;
                if (plain) {
                    if (!s.bit(&b)) {
                        *error = "truncated netpbm file";
                        return false;
                    }
                } else {
                    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
                    b = (in[x >> 3] >> (7 - (x & 7))) & 1;
                }
                rgb[0] = rgb[1] = rgb[2] = b ? 0 : 255;  // 1 is black
            } else {
                for (uint32_t c = 0; c < channels; ++c) {
                    uint32_t v = 0;
                    if (plain) {
                        // The limit is the format's and not the file's maxval; a value between the
                        // two is clamped by scaleSample.
                        if (!s.number(65535, &v)) {
                            *error = "truncated netpbm file";
                            return false;
                        }
                    } else {
                        const uint8_t* p = in + (static_cast<size_t>(x) * channels + c) * sampleBytes;
                        v = sampleBytes == 2 ? (p[0] << 8 | p[1]) : p[0];
                    }
                    rgb[c] = scaleSample(v, maxval);
                }
                if (!color) rgb[1] = rgb[2] = rgb[0];
            }
            memcpy(out + 3 * x, rgb, 3);
        }
    }
    return true;
}

namespace {

// Mixes c over bg by alpha a, rounded to nearest: 200 at alpha 128 over 255 gives (25600 + 32385 +
// 127) / 255 = 227. Alpha 255 gives c exactly, and 0 gives bg.
uint8_t over(uint32_t c, uint32_t a, uint32_t bg) {
    return static_cast<uint8_t>((c * a + bg * (255 - a) + 127) / 255);
}

// A PAM header: "P7", then lines of a keyword and its value up to ENDHDR.
struct PamHeader {
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupltype;
};

// Reads the header line by line and sets `rasterAt` to the byte after ENDHDR's newline. On success
// the four numbers are at least 1, maxval at most 65535 and depth at most 4; parsePam relies on
// this for its array of four samples and its divisions.
bool readPamHeader(const uint8_t* d, size_t n, PamHeader* h, size_t* rasterAt, std::string* error) {
    // Starts behind P7, so the rest of that line comes out blank and is skipped like other blank
    // lines.
    size_t pos = 2;
    bool ended = false;
    bool seen[4] = {false, false, false, false};
    while (pos < n && !ended) {
        size_t eol = pos;
        while (eol < n && d[eol] != '\n') ++eol;
        // A line without its newline is not taken, so a file cut inside the header is reported as
        // truncated.
        if (eol >= n) break;
        std::string line(reinterpret_cast<const char*>(d + pos), eol - pos);
        pos = eol + 1;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        size_t k = line.find_first_not_of(" \t\r");
        if (k == std::string::npos) continue;
        size_t kend = line.find_first_of(" \t\r", k);
        std::string key = line.substr(k, kend == std::string::npos ? std::string::npos : kend - k);
        std::string value;
        if (kend != std::string::npos) {
            size_t v = line.find_first_not_of(" \t\r", kend);
            if (v != std::string::npos) {
                size_t vend = line.find_last_not_of(" \t\r");
                value = line.substr(v, vend - v + 1);
            }
        }
        if (key == "ENDHDR") {
            ended = true;
            break;
        }
        if (key == "TUPLTYPE") {
            h->tupltype += (h->tupltype.empty() ? "" : " ") + value;
            continue;
        }
        const char* keys[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
        uint32_t* fields[4] = {&h->width, &h->height, &h->depth, &h->maxval};
        int which = -1;
        for (int i = 0; i < 4; ++i)
            if (key == keys[i]) which = i;
        if (which < 0) {
            *error = "bad PAM header: unknown keyword " + key.substr(0, 20);
            return false;
        }
        uint64_t v = 0;
        // Ten digits are enough for the largest value allowed, 2147483647, and cannot overflow the
        // 64 bits of v; the range is checked after the loop.
        if (value.empty() || value.size() > 10) {
            *error = "bad PAM header: " + key + " needs a number";
            return false;
        }
        for (char c : value) {
            if (c < '0' || c > '9') {
                *error = "bad PAM header: " + key + " needs a number";
                return false;
            }
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        if (v == 0 || v > 0x7fffffff) {
            *error = "bad PAM header: " + key + " out of range";
            return false;
        }
        *fields[which] = static_cast<uint32_t>(v);
        // A keyword given twice passes, and its last value stands.
        seen[which] = true;
    }
    if (!ended) {
        *error = "truncated PAM header";
        return false;
    }
    if (!seen[0] || !seen[1] || !seen[2] || !seen[3]) {
        *error = "PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
        return false;
    }
    if (h->maxval > 65535) {
        *error = "PAM MAXVAL beyond 65535";
        return false;
    }
    if (h->depth > 4) {
        *error = "PAM of depth " + std::to_string(h->depth) + " (gray, RGB and their alpha forms are read)";
        return false;
    }
    *rasterAt = pos;
    return true;
}

}  // namespace

bool parsePam(const uint8_t* data, size_t size, const ReadOptions& options, RgbPicture* picture,
              std::string* error) {
    if (size < 3 || data[0] != 'P' || data[1] != '7' || (data[2] != '\n' && data[2] != '\r')) {
        *error = "not a PAM file";
        return false;
    }
    PamHeader h;
    size_t at = 0;
    if (!readPamHeader(data, size, &h, &at, error)) return false;
    // Depth 1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha.
    const uint32_t channels = h.depth;
    const bool alpha = channels == 2 || channels == 4;
    const uint32_t sampleBytes = h.maxval > 255 ? 2 : 1;
    const uint64_t rowBytes = static_cast<uint64_t>(h.width) * channels * sampleBytes;
    // Checked before resize, so that a short file does not cost an allocation of the size its
    // header claims.
    if (rowBytes == 0 || (size - at) / rowBytes < h.height) {
        *error = "truncated PAM file";
        return false;
    }
    if (!picture->resize(h.width, h.height)) {
        *error = "image too large";
        return false;
    }
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* in = data + at + static_cast<size_t>(rowBytes) * y;
        uint8_t* out = picture->row(y);
        for (uint32_t x = 0; x < h.width; ++x) {
            uint32_t v[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c) {
                const uint8_t* p = in + (static_cast<size_t>(x) * channels + c) * sampleBytes;
                v[c] = scaleSample(sampleBytes == 2 ? (p[0] << 8 | p[1]) : p[0], h.maxval);
            }
            // Gray puts its one sample in all three colours. Alpha is the last channel, v[1] at
            // depth 2 and v[3] at depth 4, already scaled to the 0 to 255 that over() needs.
            uint32_t r = v[0], g = channels >= 3 ? v[1] : v[0], b = channels >= 3 ? v[2] : v[0];
            if (alpha) {
                uint32_t a = v[channels - 1];
                out[3 * x] = over(r, a, options.background[0]);
                out[3 * x + 1] = over(g, a, options.background[1]);
                out[3 * x + 2] = over(b, a, options.background[2]);
            } else {
                out[3 * x] = static_cast<uint8_t>(r);
                out[3 * x + 1] = static_cast<uint8_t>(g);
                out[3 * x + 2] = static_cast<uint8_t>(b);
            }
        }
    }
    return true;
}

#if !defined(_WIN32)
namespace {

// A PNG decoded a row at a time straight into the picture, so that no
// decoded copy stands beside it. Interlaced files, whose rows come in seven
// passes, are left to the whole-picture decoder (`handled` false).
bool decodePngRows(const uint8_t* data, size_t size, const ReadOptions& options, RgbPicture* picture,
                   std::string* error, bool* handled) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    *handled = false;
    // Until `handled` is set, false leaves the file to stb_image: no PNG signature, no context, an
    // unreadable header or interlacing. After that, false is final and `error` is set.
    if (size < 8 || memcmp(data, kSignature, 8) != 0) return false;
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) return false;
    struct spng_ihdr ihdr;
    if (spng_set_png_buffer(ctx.get(), data, size) != 0 || spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
        ihdr.interlace_method != SPNG_INTERLACE_NONE)
        return false;
    *handled = true;
    if (static_cast<uint64_t>(ihdr.width) * ihdr.height > kMaxPixels || !picture->resize(ihdr.width, ihdr.height)) {
        *error = "image too large";
        return false;
    }
    // With SPNG_DECODE_PROGRESSIVE this call sets the decoder up and needs no image buffer;
    // spng_decode_row then delivers the rows. SPNG_DECODE_TRNS turns a transparent colour into
    // alpha.
    int rc = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    std::vector<uint8_t> rgba(static_cast<size_t>(ihdr.width) * 4);
    struct spng_row_info info;
    while (rc == 0) {
        rc = spng_get_row_info(ctx.get(), &info);
        if (rc != 0) break;
        rc = spng_decode_row(ctx.get(), rgba.data(), rgba.size());
        // SPNG_EOI comes with the last row, which still has to be stored; the loop then ends by
        // its own condition.
        if (rc != 0 && rc != SPNG_EOI) break;
        if (info.row_num >= ihdr.height) {
            rc = SPNG_EINTERNAL;
            break;
        }
        uint8_t* out = picture->row(info.row_num);
        for (uint32_t x = 0; x < ihdr.width; ++x) {
            const uint8_t* p = rgba.data() + 4 * x;
            for (int c = 0; c < 3; ++c) out[3 * x + c] = over(p[c], p[3], options.background[c]);
        }
    }
    // A complete picture ends with SPNG_EOI; another code, from the set-up or from a row, means
    // that rows are lacking.
    if (rc != SPNG_EOI) {
        *error = std::string("not a readable PNG: ") + spng_strerror(rc);
        return false;
    }
    return true;
}

}  // namespace
#endif

bool decodePicture(const uint8_t* data, size_t size, const ReadOptions& options, RgbPicture* picture,
                 std::string* error) {
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        return parseNetpbm(data, size, picture, error);
    if (size >= 2 && data[0] == 'P' && data[1] == '7') return parsePam(data, size, options, picture, error);
#if !defined(_WIN32)
    bool handled = false;
    bool ok = decodePngRows(data, size, options, picture, error, &handled);
    if (handled) return ok;
#endif
    // stb_image takes the length as an int.
    if (size > 0x7fffffff) {
        *error = "file too large";
        return false;
    }
    const int len = static_cast<int>(size);
    int w = 0, h = 0, n = 0;
    // Always with alpha: a transparent colour (a PNG's tRNS chunk) is known
    // only once the picture is decoded. Composited onto the background.
    stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &n, 4);
    if (px == nullptr) {
        const char* why = stbi_failure_reason();
        *error = "not a readable image (" + readKindList() + ")" +
                 (why != nullptr ? std::string(": ") + why : std::string());
        return false;
    }
    // adopt has not taken the block yet, so it has to be freed by hand here.
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixels) {
        stbi_image_free(px);
        *error = "image too large";
        return false;
    }
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Composite into RGB in place: pixel i's three bytes land at or before
    // its four, after every byte already read.
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t r = px[4 * i], g = px[4 * i + 1], b = px[4 * i + 2], a = px[4 * i + 3];
        px[3 * i] = over(r, a, options.background[0]);
        px[3 * i + 1] = over(g, a, options.background[1]);
        px[3 * i + 2] = over(b, a, options.background[2]);
    }
    // The block keeps its size of four bytes a pixel although three are used; the rows now lie
    // close together, hence the stride of w * 3.
    picture->adopt(px, static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(w) * 3,
                 stbi_image_free);
    return true;
}

namespace {

// Where the raster of a raw PPM (P6) or an RGB PAM of 8-bit samples starts,
// when the file is one; its pixels are then the picture's bytes.
bool packedRgbRaster(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h, size_t* at) {
    if (size < 3 || data[0] != 'P') return false;
    if (data[1] == '6') {
        PnmScanner s(data, size);
        uint32_t maxval = 0;
        if (!s.number(0x7fffffff, w) || !s.number(0x7fffffff, h) || !s.number(65535, &maxval) ||
            maxval != 255 || !s.endOfHeader())
            return false;
        *at = s.pos();
    } else if (data[1] == '7') {
        PamHeader hd;
        // The header's error is dropped: on false the other decodePicture reads the file again and
        // reports it.
        std::string ignored;
        if (!readPamHeader(data, size, &hd, at, &ignored) || hd.depth != 3 || hd.maxval != 255)
            return false;
        *w = hd.width;
        *h = hd.height;
    } else {
        return false;
    }
    // Both sides are at most 0x7fffffff, so three times their product stays below 2^64.
    const uint64_t bytes = static_cast<uint64_t>(*w) * *h * 3;
    return *w > 0 && *h > 0 && static_cast<uint64_t>(*w) * *h <= kMaxPixels && bytes <= size - *at;
}

}  // namespace

bool decodePicture(std::vector<uint8_t>&& file, const ReadOptions& options, RgbPicture* picture,
                 std::string* error) {
    uint32_t w = 0, h = 0;
    size_t at = 0;
    // Such a raster has the picture's own layout and no alpha to composite, so the file's memory
    // becomes the picture and no second copy is made.
    if (packedRgbRaster(file.data(), file.size(), &w, &h, &at)) {
        // The ranges overlap when the raster is longer than the header, hence memmove. For a 2 by
        // 1 picture behind an 11-byte header, bytes 11 to 16 move to 0 to 5.
        memmove(file.data(), file.data() + at, static_cast<size_t>(w) * h * 3);
        picture->adopt(std::move(file), w, h);
        return true;
    }
    bool ok = decodePicture(file.data(), file.size(), options, picture, error);
    // The decoders above gave the picture memory of its own, so the file's bytes are released
    // here, on failure too.
    std::vector<uint8_t>().swap(file);
    return ok;
}

}  // namespace host
