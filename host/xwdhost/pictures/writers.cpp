/*
 * Writes a picture row by row as PPM, PAM, PGM, PBM, BMP or PNG. For PNG and PBM a CensusTaker
 * first goes through the rows and gathers up to 256 colours in a ColorIndex; makeWriter() uses
 * that census to refuse a PBM with other colours or to plan the PNG's colour type and depth. The
 * caller then passes the rows top first to writeRow() and must end with finish(), because output
 * may still sit in a buffer. When a call returns false, error() gives the reason.
 */
#include "writers.h"

#include <stdio.h>
#include <string.h>

#include <new>

namespace host {

// --- colours ----------------------------------------------------------------

void ColorIndex::clear() {
    // Resetting the keys is enough: a value is read only beside a key that matches.
    for (uint32_t i = 0; i < kSlots; ++i) keys_[i] = kEmpty;
    colors_.clear();
}

int ColorIndex::find(uint32_t rgb) const {
    // Linear probing. The mask needs kSlots to be a power of two, and a search for an absent
    // colour ends only at an empty slot, so there must be more slots than the 256 colours add()
    // lets in.
    for (uint32_t s = slotOf(rgb);; s = (s + 1) & (kSlots - 1)) {
        if (keys_[s] == rgb) return values_[s];
        if (keys_[s] == kEmpty) return -1;
    }
}

int ColorIndex::add(uint32_t rgb) {
    uint32_t s = slotOf(rgb);
    for (;; s = (s + 1) & (kSlots - 1)) {
        if (keys_[s] == rgb) return values_[s];
        if (keys_[s] == kEmpty) break;
    }
    // Tested after the lookup, so a colour already held still gets its index when the table is
    // full.
    if (colors_.size() >= 256) return -1;
    keys_[s] = rgb;
    // Taken before the push, so the index is the colour's position in colors_. The PNG palette
    // depends on the two agreeing.
    values_[s] = static_cast<uint8_t>(colors_.size());
    colors_.push_back(rgb);
    return values_[s];
}

bool ColorCensus::gray() const {
    if (tooMany) return false;  // more than 256 colours cannot all be gray
    for (uint32_t c : colors.colors())
        if ((c >> 16) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF)) return false;
    return true;
}

// An empty census passes, as it does in gray().
bool ColorCensus::blackAndWhite() const {
    if (tooMany) return false;
    for (uint32_t c : colors.colors())
        if (c != 0 && c != 0xFFFFFF) return false;
    return true;
}

static inline uint32_t rgbAt(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

bool CensusTaker::takeRow(uint32_t, const uint8_t* rgb) {
    // Runs of one colour are the rule in the pictures that have few.
    uint32_t last = 0xFFFFFFFFu;
    for (uint32_t x = 0; x < width_; ++x, rgb += 3) {
        uint32_t c = rgbAt(rgb);
        // A repeated colour is already in the census, so the table lookup can be skipped. The
        // start value has a nonzero top byte, which no pixel has.
        if (c == last) continue;
        last = c;
        // With bwOnly_ set, tooMany means that some other colour turned up, not that there are
        // more than 256. It makes blackAndWhite() false, and returning false ends the pass early.
        if (bwOnly_ && c != 0 && c != 0xFFFFFF) {
            census_->tooMany = true;
            return false;
        }
        if (census_->colors.add(c) < 0) {
            census_->tooMany = true;
            return false;
        }
    }
    return true;
}

// Gray is tried first, then a palette; with more than 256 colours the plan stays as it was
// constructed.
PngPlan planPng(const ColorCensus& census) {
    PngPlan plan;
    if (census.gray()) {
        // The smallest depth whose levels (0..2^d-1, scaled to 0..255) hit
        // every gray value exactly.
        plan.color = PngColor::Gray;
        static constexpr uint32_t kDepths[] = {1, 2, 4, 8};
        for (uint32_t d : kDepths) {
            // The steps are 255, 85, 17 and 1. Grays 0, 85 and 170 fail at 255 but fit 85, giving
            // depth 2; a gray of 34 needs step 17, so depth 4. Step 1 divides everything, so a
            // depth is always found.
            uint32_t step = 255 / ((1u << d) - 1);
            bool fits = true;
            for (uint32_t c : census.colors.colors()) fits = fits && (c & 0xFF) % step == 0;
            if (fits) {
                plan.bitDepth = d;
                break;
            }
        }
        return plan;
    }
    if (!census.tooMany) {
        plan.color = PngColor::Palette;
        size_t n = census.colors.size();
        // PNG allows palette depths of 1, 2, 4 and 8 only, so 5 colours already take 4 bits.
        plan.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        plan.palette = census.colors.colors();
        return plan;
    }
    return plan;
}

size_t pngRowBytes(uint32_t width, const PngPlan& plan) {
    if (plan.color == PngColor::Rgb) return static_cast<size_t>(width) * 3;
    // Rounds up to whole bytes: 10 pixels of 1 bit take 17 / 8 = 2. The product is made in 64
    // bits, as a large width times 8 would overflow 32.
    return static_cast<size_t>((static_cast<uint64_t>(width) * plan.bitDepth + 7) / 8);
}

// --- buffered output --------------------------------------------------------

bool WriteBuffer::write(const void* data, size_t size) {
    // Reserved on first use. As the contents never grow past kSize, the insert below does not
    // reallocate.
    if (buf_.capacity() < kSize) buf_.reserve(kSize);
    if (buf_.size() + size > kSize) {
        // What is buffered must go out first to keep the bytes in order. A block of kSize or more
        // then skips the buffer.
        if (!flush()) return false;
        if (size >= kSize) return out_.write(data, size);
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + size);
    return true;
}

bool WriteBuffer::flush() {
    if (buf_.empty()) return true;
    bool ok = out_.write(buf_.data(), buf_.size());
    // Emptied even when the write failed, so a later flush does not send the same bytes again.
    buf_.clear();
    return ok;
}

namespace {

// What the netpbm and BMP writers share: the buffered stream, the size and the error text. A
// reason set by the writer itself takes precedence over the stream's.
class StreamWriter : public RowWriter {
public:
    StreamWriter(OutputStream& out, uint32_t width, uint32_t height)
        : buf_(out), width_(width), height_(height) {}
    std::string error() const override {
        return own_.empty() ? buf_.stream().reason() : own_;
    }

protected:
    bool fail(const std::string& why) {
        // The first failure is kept, since later ones tend to follow from it.
        if (own_.empty()) own_ = why;
        return false;
    }
    bool header(const char* text) { return buf_.write(text, strlen(text)); }
    WriteBuffer buf_;
    uint32_t width_;
    uint32_t height_;
    std::string own_;
};

// --- netpbm -----------------------------------------------------------------

class PpmWriter : public StreamWriter {
public:
    PpmWriter(OutputStream& out, uint32_t w, uint32_t h, bool pam) : StreamWriter(out, w, h) {
        char text[160];
        if (pam)
            snprintf(text, sizeof text,
                     "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", w, h);
        else
            snprintf(text, sizeof text, "P6\n%u %u\n255\n", w, h);
        header_ = text;
    }
    bool writeRow(const uint8_t* rgb) override {
        // The text doubles as the flag: once written it is emptied, so the header goes out once,
        // before the first row.
        if (!header_.empty()) {
            if (!header(header_.c_str())) return false;
            header_.clear();
        }
        return buf_.write(rgb, static_cast<size_t>(width_) * 3);
    }
    bool finish() override { return buf_.flush(); }

private:
    std::string header_;
};

// Luma of ITU-R BT.601 in fixed point, as netpbm's own conversion weighs it.
inline uint8_t luma(const uint8_t* p) {
    // The weights add up to 65536, so white stays exactly 255, and 32768 rounds to nearest. The
    // largest sum still fits in 32 bits.
    return static_cast<uint8_t>((p[0] * 19595u + p[1] * 38470u + p[2] * 7471u + 32768u) >> 16);
}

class PgmWriter : public StreamWriter {
public:
    PgmWriter(OutputStream& out, uint32_t w, uint32_t h) : StreamWriter(out, w, h), row_(w) {}
    bool writeRow(const uint8_t* rgb) override {
        if (first_) {
            char text[64];
            snprintf(text, sizeof text, "P5\n%u %u\n255\n", width_, height_);
            if (!header(text)) return false;
            first_ = false;
        }
        for (uint32_t x = 0; x < width_; ++x, rgb += 3) row_[x] = luma(rgb);
        return buf_.write(row_.data(), row_.size());
    }
    bool finish() override { return buf_.flush(); }

private:
    bool first_ = true;
    std::vector<uint8_t> row_;
};

// Only black and white reach it (the census saw to that); 1 is black.
class PbmWriter : public StreamWriter {
public:
    PbmWriter(OutputStream& out, uint32_t w, uint32_t h)
        : StreamWriter(out, w, h), row_((static_cast<size_t>(w) + 7) / 8) {}
    bool writeRow(const uint8_t* rgb) override {
        if (first_) {
            char text[64];
            snprintf(text, sizeof text, "P4\n%u %u\n", width_, height_);
            if (!header(text)) return false;
            first_ = false;
        }
        // Bits are only ever set below, so the last row's must be cleared. This also leaves the
        // unused bits of the final byte at zero.
        memset(row_.data(), 0, row_.size());
        // Testing red alone is enough when pixels are either black or white. A black pixel 10 sets
        // 0x80 >> 2 = 0x20 in byte 1.
        for (uint32_t x = 0; x < width_; ++x, rgb += 3)
            if (rgb[0] == 0) row_[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        return buf_.write(row_.data(), row_.size());
    }
    bool finish() override { return buf_.flush(); }

private:
    bool first_ = true;
    std::vector<uint8_t> row_;
};

// --- BMP --------------------------------------------------------------------

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

constexpr uint32_t kBmpHeaderBytes = 14 + 40;

// BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, padded to 16.
uint64_t bmpRowBytes(uint32_t width) { return (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3}; }

// 24 bits, bottom row first. On a seekable stream each row goes straight to
// its place; otherwise the rows are held until the last.
class BmpWriter : public StreamWriter {
public:
    BmpWriter(OutputStream& out, uint32_t w, uint32_t h, bool hold)
        : StreamWriter(out, w, h), rowBytes_(static_cast<size_t>(bmpRowBytes(w))), hold_(hold) {}
    // Kept out of the constructor so that running out of memory becomes an error text. The zero
    // fill matters too: writeRow() never touches the padding at a row's end.
    bool init() {
        try {
            row_.assign(rowBytes_, 0);
            if (hold_) held_.assign(rowBytes_ * height_, 0);
        } catch (const std::bad_alloc&) {
            return fail("out of memory for the BMP's rows");
        }
        return true;
    }
    bool writeRow(const uint8_t* rgb) override {
        if (y_ == 0 && !writeHeader()) return false;
        // The first row belongs last in the file: with a height of 3, row 0 goes to place 2. No
        // more than height_ rows may be passed, or the subtraction wraps.
        uint8_t* out = hold_ ? held_.data() + (height_ - 1 - y_) * rowBytes_ : row_.data();
        for (uint32_t x = 0; x < width_; ++x, rgb += 3, out += 3) {
            // BMP stores blue, green, red.
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
        }
        uint32_t y = y_++;
        if (hold_) return true;
        // For 5 x 3 pixels the first row lands at 54 + 2 * 16 = 86, and each later one 16 bytes
        // earlier.
        return buf_.seekTo(kBmpHeaderBytes + static_cast<uint64_t>(height_ - 1 - y) * rowBytes_) &&
               buf_.write(row_.data(), rowBytes_);
    }
    bool finish() override {
        // Without all its rows the file would lack its lower part, so a short count is reported as
        // a failure.
        if (y_ != height_) return fail("the BMP got " + std::to_string(y_) + " of " +
                                       std::to_string(height_) + " rows");
        if (hold_ && !buf_.write(held_.data(), held_.size())) return false;
        return buf_.flush();
    }

private:
    bool writeHeader() {
        // Fields not set below stay zero, among them the compression field, where zero means
        // uncompressed.
        uint8_t h[kBmpHeaderBytes] = {'B', 'M'};
        uint64_t data = static_cast<uint64_t>(rowBytes_) * height_;
        // makeWriter() has refused files above 4 GiB, so neither this cast nor the one for the
        // data size loses bits.
        put32(h + 2, static_cast<uint32_t>(kBmpHeaderBytes + data));
        put32(h + 10, kBmpHeaderBytes);
        put32(h + 14, 40);
        put32(h + 18, width_);
        put32(h + 22, height_);  // positive: bottom-up, which every reader takes
        put16(h + 26, 1);
        put16(h + 28, 24);
        put32(h + 34, static_cast<uint32_t>(data));
        // In pixels per metre: 72 / 0.0254 is about 2835.
        put32(h + 38, 2835);  // 72 dpi
        put32(h + 42, 2835);
        return buf_.write(h, sizeof h);
    }
    size_t rowBytes_;
    bool hold_;
    uint32_t y_ = 0;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> held_;
};

// --- PNG --------------------------------------------------------------------

class PngWriter : public RowWriter {
public:
    PngWriter(std::unique_ptr<PngEncoder> encoder, uint32_t w, uint32_t h, PngPlan plan)
        : encoder_(std::move(encoder)), width_(w), height_(h), plan_(std::move(plan)) {
        // Added in palette order, so find() returns a colour's palette position. This reads plan_
        // because `plan` has been moved from.
        for (uint32_t c : plan_.palette) index_.add(c);
    }
    bool init() {
        try {
            row_.assign(pngRowBytes(width_, plan_), 0);
        } catch (const std::bad_alloc&) {
            own_ = "out of memory for a PNG row";
            return false;
        }
        return true;
    }
    bool writeRow(const uint8_t* rgb) override {
        if (!begun_) {
            // Begins with the first row, so a failure here comes out of writeRow(), with the
            // encoder's reason in error().
            if (!encoder_->begin(width_, height_, plan_)) return false;
            begun_ = true;
        }
        if (plan_.color == PngColor::Rgb) return encoder_->writeRow(rgb);
        pack(rgb);
        return encoder_->writeRow(row_.data());
    }
    bool finish() override { return encoder_->finish(); }
    std::string error() const override { return own_.empty() ? encoder_->error() : own_; }

private:
    // Gray levels or palette indices, first pixel in the high bits.
    void pack(const uint8_t* rgb) {
        const uint32_t d = plan_.bitDepth;
        // At 8 bits a gray level is the byte itself, so neither scaling nor shifting is needed.
        if (d == 8 && plan_.color == PngColor::Gray) {
            for (uint32_t x = 0; x < width_; ++x, rgb += 3) row_[x] = rgb[0];
            return;
        }
        memset(row_.data(), 0, row_.size());
        // The same step planPng() tested, so the division below is exact: at depth 2, gray 170
        // becomes 170 / 85 = 2.
        const uint32_t step = plan_.color == PngColor::Gray ? 255 / ((1u << d) - 1) : 1;
        uint32_t lastRgb = 0xFFFFFFFFu, lastValue = 0;
        for (uint32_t x = 0; x < width_; ++x, rgb += 3) {
            uint32_t c = rgbAt(rgb);
            if (c != lastRgb) {
                lastRgb = c;
                if (plan_.color == PngColor::Gray) {
                    lastValue = rgb[0] / step;
                } else {
                    int i = index_.find(c);
                    // A colour the census did not list takes palette entry 0.
                    lastValue = i < 0 ? 0 : static_cast<uint32_t>(i);
                }
            }
            uint32_t bit = x * d;
            // Depths 1, 2, 4 and 8 divide a byte evenly, so no pixel straddles two. At depth 2,
            // pixel 5 starts at bit 10 and goes into byte 1, shifted left by 8 - 2 - 2 = 4.
            row_[bit >> 3] |= static_cast<uint8_t>(lastValue << (8 - d - (bit & 7)));
        }
    }
    std::unique_ptr<PngEncoder> encoder_;
    uint32_t width_, height_;
    PngPlan plan_;
    ColorIndex index_;
    std::vector<uint8_t> row_;
    bool begun_ = false;
    std::string own_;
};

}  // namespace

// True is a preference, not a condition: makeWriter() still takes a BMP on a stream that cannot
// seek, within a pixel limit, by holding its rows.
bool outputNeedsSeek(OutputKind kind) {
    // A bottom-up BMP puts each row in its place as it comes.
    if (kind == OutputKind::Bmp) return true;
    return false;
}

// For these kinds the whole picture must have been through the census before makeWriter() is
// called.
bool needsCensus(OutputKind kind) { return kind == OutputKind::Png || kind == OutputKind::Pbm; }

// Returns null with *error set when the picture does not suit the format or memory runs out, so
// `error` must point to a string.
std::unique_ptr<RowWriter> makeWriter(OutputKind kind, OutputStream& out, uint32_t width,
                                      uint32_t height, const ColorCensus* census,
                                      std::string* error, unsigned threads) {
    if (needsCensus(kind) && census == nullptr) {
        *error = "no colour census for this output";
        return nullptr;
    }
    switch (kind) {
    case OutputKind::Ppm: return std::make_unique<PpmWriter>(out, width, height, false);
    case OutputKind::Pam: return std::make_unique<PpmWriter>(out, width, height, true);
    case OutputKind::Pgm: return std::make_unique<PgmWriter>(out, width, height);
    case OutputKind::Pbm:
        if (!census->blackAndWhite()) {
            *error = "PBM holds only black and white, and this picture has other colours "
                     "(write PGM or PNG instead)";
            return nullptr;
        }
        return std::make_unique<PbmWriter>(out, width, height);
    case OutputKind::Bmp: {
        uint64_t bytes = kBmpHeaderBytes + bmpRowBytes(width) * height;
        // BMP's width and height are signed 32-bit fields, hence the lower limit on each. Those
        // tests also reject the sizes for which the 64-bit product could wrap.
        if (bytes > 0xFFFFFFFFu || height > 0x7FFFFFFFu || width > 0x7FFFFFFFu) {
            *error = "too large for BMP, whose files stop at 4 GiB (write PNG or PPM instead)";
            return nullptr;
        }
        bool hold = !out.seekable();
        // Held rows take 3 bytes a pixel plus padding, so the limit bounds the memory init() asks
        // for.
        if (hold && static_cast<uint64_t>(width) * height > kMaxHeldBmpPixels) {
            *error = "a BMP of more than " + std::to_string(kMaxHeldBmpPixels) +
                     " pixels needs an output that can seek";
            return nullptr;
        }
        auto w = std::make_unique<BmpWriter>(out, width, height, hold);
        // The reason is copied out before the writer is destroyed on return.
        if (!w->init()) {
            *error = w->error();
            return nullptr;
        }
        return w;
    }
    case OutputKind::Png: {
        // The census is needed only here: the writer keeps its own plan, palette included.
        auto w = std::make_unique<PngWriter>(makePngEncoder(out, threads), width, height, planPng(*census));
        if (!w->init()) {
            *error = w->error();
            return nullptr;
        }
        return w;
    }
    }
    *error = "unknown output kind";
    return nullptr;
}

}  // namespace host
