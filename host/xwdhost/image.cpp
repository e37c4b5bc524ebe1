/*
 * Turns a picture file into 8-bit RGB rows and writes such rows out as PNG, PPM or PAM. Reading
 * goes by content: the whole file is loaded, a "P1" to "P6" start sends it to parseNetpbm, and
 * stb_image gets the rest. Writing goes by a kind, which outputKindFor takes from the file name.
 * Both readers size the image through resize, which sets the row padding, so pixel copies go row
 * by row. Failures return false with a short reason in `error`.
 */
#include "image.h"

#include <stdio.h>
#include <string.h>

#include <stb_image.h>
#include <stb_image_write.h>

namespace host {

// The product is taken in 64 bits so that it cannot wrap past the limit. A refused size leaves the
// image as it was.
bool RgbImage::resize(uint32_t w, uint32_t h) {
    if (static_cast<uint64_t>(w) * h > kMaxPixels) return false;
    width = w;
    height = h;
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
    stride = (w * 3 + 3) & ~3u;
    pixels.assign(static_cast<size_t>(stride) * h, 0);
    return true;
}

namespace {

// Only `s` is folded to lower case, so `tail` must be given in lower case: "A.PNG" ends with
// ".png".
bool endsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot open file";
        return false;
    }
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before the close.
    bool bad = ferror(f) != 0;
    fclose(f);
    if (bad) *error = "read failed";
    return !bad;
}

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
            // Checked after each digit, so a long run of digits fails before the sum can overflow.
            if (acc > limit) return false;
            ++pos_;
        }
        *v = static_cast<uint32_t>(acc);
        return true;
    }
    // A plain PBM digit, which may stand without separating space.
    bool bit(uint32_t* v) {
        skipSpace();
        if (pos_ >= n_ || (d_[pos_] != '0' && d_[pos_] != '1')) return false;
        *v = d_[pos_++] - '0';
        return true;
    }
    // The single whitespace byte that ends a raw header.
    bool endOfHeader() {
        // Steps over exactly one byte. skipSpace would also swallow first samples that happen to
        // equal a space or '#'.
        if (pos_ >= n_) return false;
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

// Scales 0..maxval to 0..255, rounded to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. A sample
// above maxval counts as maxval, which keeps the result within a byte; maxval must not be 0.
uint8_t scaleSample(uint32_t v, uint32_t maxval) {
    if (v > maxval) v = maxval;
    return static_cast<uint8_t>((v * 255u + maxval / 2) / maxval);
}

}  // namespace

bool parseNetpbm(const uint8_t* data, size_t size, RgbImage* image, std::string* error) {
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') {
        *error = "not a netpbm file";
        return false;
    }
    // Kinds 1 to 3 are text and 4 to 6 raw; each trio runs bitmap, grey, colour.
    const int kind = data[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    const bool color = kind == 3 || kind == 6;
    const bool plain = kind <= 3;
    PnmScanner s(data, size);
    // A bitmap header has no maxval, so the 1 set here stays and passes the zero check below.
    uint32_t w = 0, h = 0, maxval = 1;
    if (!s.number(0x7fffffff, &w) || !s.number(0x7fffffff, &h) ||
        (!bitmap && !s.number(65535, &maxval))) {
        *error = "bad netpbm header";
        return false;
    }
    // Width and maxval are divisors further down, so zero must be refused here.
    if (w == 0 || h == 0 || maxval == 0) {
        *error = "netpbm header gives an empty image";
        return false;
    }
    if (!image->resize(w, h)) {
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
    // Raw bitmap rows fill whole bytes: width 10 takes (10 + 7) / 8 = 2.
    uint64_t rawRow = bitmap ? (w + 7) / 8 : static_cast<uint64_t>(w) * channels * sampleBytes;
    // Dividing avoids a product that could overflow: 100 bytes left at 30 a row hold 3 rows, so a
    // height of 4 is refused. Past this check the raw reads below need no bounds test.
    if (!plain && rawLeft / rawRow < h) {
        *error = "truncated netpbm file";
        return false;
    }
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = image->row(y);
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
                    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                    b = (in[x >> 3] >> (7 - (x & 7))) & 1;
                }
                rgb[0] = rgb[1] = rgb[2] = b ? 0 : 255;  // 1 is black
            } else {
                for (uint32_t c = 0; c < channels; ++c) {
                    uint32_t v = 0;
                    if (plain) {
                        if (!s.number(65535, &v)) {
                            *error = "truncated netpbm file";
                            return false;
                        }
                    } else {
                        const uint8_t* p = in + (static_cast<size_t>(x) * channels + c) * sampleBytes;
                        // Two-byte samples come high byte first.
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

bool readImage(const std::string& path, RgbImage* image, std::string* error) {
    std::vector<uint8_t> data;
    if (!readWholeFile(path, &data, error)) return false;
    if (data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        return parseNetpbm(data.data(), data.size(), image, error);
    // stb_image takes the length as an int.
    if (data.size() > 0x7fffffff) {
        *error = "file too large";
        return false;
    }
    int w = 0, h = 0, n = 0;
    // The final 3 asks for three channels whatever the file holds; its own count lands in `n` and
    // is not used.
    stbi_uc* px = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &n, 3);
    if (px == nullptr) {
        const char* why = stbi_failure_reason();
        *error = std::string("not a readable image (PNG, BMP, PPM, PGM, PBM or XWD)") +
                 (why != nullptr ? std::string(": ") + why : std::string());
        return false;
    }
    bool ok = w > 0 && h > 0 && image->resize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    if (ok) {
        // The decoder's rows are packed at w * 3 bytes while the image's are padded, so one block
        // copy would skew them.
        for (uint32_t y = 0; y < image->height; ++y)
            memcpy(image->row(y), px + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
    } else {
        *error = "image too large";
    }
    stbi_image_free(px);
    return ok;
}

// An unlisted ending gives Unknown, which writeImage refuses.
ImageKind outputKindFor(const std::string& path) {
    if (endsWith(path, ".png")) return ImageKind::Png;
    if (endsWith(path, ".ppm")) return ImageKind::Ppm;
    if (endsWith(path, ".pam")) return ImageKind::Pam;
    return ImageKind::Unknown;
}

bool writeImage(const std::string& path, ImageKind kind, const RgbImage& image,
                std::string* error) {
    // The bounds keep the casts to int and three bytes per pixel within range.
    if (image.width == 0 || image.height == 0 || image.width > 0x7fffffff / 3 ||
        image.height > 0x7fffffff) {
        *error = "cannot write an empty image";
        return false;
    }
    if (kind == ImageKind::Png) {
        if (!stbi_write_png(path.c_str(), static_cast<int>(image.width),
                            static_cast<int>(image.height), 3, image.pixels.data(),
                            static_cast<int>(image.stride))) {
            *error = "cannot write file";
            return false;
        }
        return true;
    }
    // Refused before fopen, because "wb" would empty an existing file.
    if (kind != ImageKind::Ppm && kind != ImageKind::Pam) {
        *error = "unknown output type (use .png, .ppm or .pam)";
        return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot write file";
        return false;
    }
    if (kind == ImageKind::Ppm)
        fprintf(f, "P6\n%u %u\n255\n", image.width, image.height);
    else
        fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                image.width, image.height);
    bool ok = true;
    // Counts in pixels of 3 bytes and leaves out the row padding, which neither format has.
    for (uint32_t y = 0; y < image.height && ok; ++y)
        ok = fwrite(image.row(y), 3, image.width, f) == image.width;
    // Buffered bytes may reach the disk only at the close, so its result decides too.
    if (fclose(f) != 0) ok = false;
    if (!ok) *error = "write failed";
    return ok;
}

}  // namespace host
