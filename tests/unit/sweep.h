// The small valid files of every storage layout, and the header sweep built
// on them: each field of each sample set to each of a few extreme values.
// The reader tests load them; the verdict and message tests judge them.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/unit/hostrec.h"
#include "tests/unit/reader_support.h"

namespace sweep {

using Bytes = std::vector<uint8_t>;
using readertest::Rgb16;
using readertest::X10Fields;
using readertest::X11Fields;

inline Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 29 + 3);
    return b;
}

inline std::vector<Rgb16> grays(uint32_t n) {
    std::vector<Rgb16> v;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t g = static_cast<uint16_t>(i * 0x1111);
        v.push_back({g, g, g});
    }
    return v;
}

// The screen of the messages users meet: 1000 rows of 1600 32-bit pixels
// (cut, it is the file truncated at row 468 of 1000).
inline X11Fields deepScreen() {
    X11Fields f;
    f.pixmap_depth = 24;
    f.bits_per_pixel = 32;
    f.pixmap_width = 1600;
    f.pixmap_height = 1000;
    f.bytes_per_line = 6400;
    f.bitmap_unit = 32;
    f.bitmap_pad = 32;
    f.visual_class = 4;
    return f;
}

// A small valid file, 3 rows.
struct Sample {
    const char* name;
    Bytes file;
    uint32_t dataOffset;  // P
    uint32_t rowBytes;    // bytes a stored row (or all plane rows of a row) takes
    uint32_t hostBytes;   // bytes of a host row
    uint32_t planes = 0;  // bit planes of an XY layout; 0 for rows
    bool lsbFields = false;  // header and colour entries least significant byte first
    bool x10() const { return file[lsbFields ? 4 : 7] == 6; }
};

inline std::vector<Sample> samples() {
    using readertest::x10File;
    using readertest::x11File;
    std::vector<Sample> s;
    {
        X11Fields f;  // 8-bit ZPixmap, 4 x 3, 2 colours
        f.pixmap_height = 3;
        f.ncolors = 2;
        s.push_back({"X11 Z 8-bit", x11File(f, grays(2), pattern(12)), 124, 4, 4});
    }
    {
        X11Fields f;  // 24-bit in 32-bit pixels, MSBFirst, 2 x 3, no colormap
        f.pixmap_depth = 24;
        f.bits_per_pixel = 32;
        f.pixmap_width = 2;
        f.pixmap_height = 3;
        f.bytes_per_line = 8;
        f.byte_order = 1;
        f.bitmap_unit = 32;
        f.bitmap_pad = 32;
        f.visual_class = 4;
        s.push_back({"X11 Z 24-bit", x11File(f, {}, pattern(24)), 100, 8, 8});
    }
    {
        X11Fields f;  // 1-bit XYBitmap, 16 x 3, LSBFirst bits
        f.pixmap_format = 0;
        f.pixmap_depth = 1;
        f.pixmap_width = 16;
        f.pixmap_height = 3;
        f.bytes_per_line = 2;
        f.bitmap_bit_order = 0;
        s.push_back({"X11 XYBitmap", x11File(f, {}, pattern(6)), 100, 2, 4});
    }
    {
        X11Fields f;  // XYPixmap of 2 planes, 8 x 3, 3 colours
        f.pixmap_format = 1;
        f.pixmap_depth = 2;
        f.pixmap_width = 8;
        f.pixmap_height = 3;
        f.ncolors = 3;
        s.push_back({"X11 XYPixmap depth 2", x11File(f, grays(3), pattern(24)), 136, 8, 4, 2});
    }
    {
        X11Fields f;  // XYPixmap of 16 planes (565), 8 x 3
        f.pixmap_format = 1;
        f.pixmap_depth = 16;
        f.pixmap_width = 8;
        f.pixmap_height = 3;
        f.visual_class = 4;
        s.push_back({"X11 XYPixmap depth 16", x11File(f, {}, pattern(192)), 100, 64, 32, 16});
    }
    {
        X10Fields f;  // ZFormat, 4 planes, 10 x 3, 2 colours
        f.display_planes = 4;
        f.pixmap_width = 10;
        f.pixmap_height = 3;
        f.window_ncolors = 2;
        s.push_back({"X10 Z", x10File(f, grays(2), pattern(24)), 56, 8, 8});
    }
    {
        X10Fields f;  // XYFormat, 3 planes, 8 x 3
        f.pixmap_format = 0;
        f.display_planes = 3;
        f.pixmap_height = 3;
        s.push_back({"X10 XY", x10File(f, {}, pattern(36)), 40, 12, 4, 3});
    }
    return s;
}

// The same file as an old little-endian writer stores it: every field of the
// header and of the colour entries byte-reversed.
inline Sample lsbFirst(const Sample& s) {
    Sample out = s;
    out.lsbFields = true;
    Bytes& f = out.file;
    auto rev = [&f](size_t at, size_t n) {
        for (size_t i = 0; i < n / 2; ++i) std::swap(f[at + i], f[at + n - 1 - i]);
    };
    const bool x10 = s.x10();
    const uint32_t fixed = x10 ? 40 : 100;
    for (uint32_t off = 0; off < fixed; off += off < 28 || !x10 ? 4 : 2)
        rev(off, off < 28 || !x10 ? 4 : 2);
    const uint32_t headerSize = x10 ? 40 : 100;  // the samples carry no window name
    const uint32_t entry = x10 ? 8 : 12;
    for (uint32_t at = headerSize; at < s.dataOffset; at += entry) {
        if (x10) {
            for (uint32_t k = 0; k < 8; k += 2) rev(at + k, 2);
        } else {
            rev(at, 4);
            for (uint32_t k = 4; k < 10; k += 2) rev(at + k, 2);
        }
    }
    return out;
}

constexpr const char* X11_FIELDS[25] = {
    "header_size", "file_version", "pixmap_format", "pixmap_depth", "pixmap_width",
    "pixmap_height", "xoffset", "byte_order", "bitmap_unit", "bitmap_bit_order",
    "bitmap_pad", "bits_per_pixel", "bytes_per_line", "visual_class", "red_mask",
    "green_mask", "blue_mask", "bits_per_rgb", "colormap_entries", "ncolors",
    "window_width", "window_height", "window_x", "window_y", "window_bdrwidth"};
constexpr const char* X10_FIELDS[13] = {
    "header_size", "file_version", "display_type", "display_planes", "pixmap_format",
    "pixmap_width", "pixmap_height", "window_width", "window_height", "window_x",
    "window_y", "window_bdrwidth", "window_ncolors"};

constexpr uint32_t VALUES[14] = {0, 1, 2, 3, 8, 15, 16, 24, 32, 255, 256,
                                 0x7fffffff, 0x80000000, 0xffffffff};

// One entry of the sweep: sample `sample` with field `field` (its index in
// the variant's header) set to `value` (X10's 16-bit fields take its low half).
struct Case {
    const Sample* sample;
    uint32_t field;
    uint32_t value;
    Bytes file;
    bool x10() const { return sample->x10(); }
    const char* fieldName() const { return x10() ? X10_FIELDS[field] : X11_FIELDS[field]; }
    uint32_t offset() const { return field < 7 || !x10() ? 4 * field : 28 + 2 * (field - 7); }
    std::string name() const {
        return std::string(sample->name) + (sample->lsbFields ? " LSB " : " ") + fieldName() +
               "=" + std::to_string(value);
    }
};

// The samples, then each of them little-endian.
inline std::vector<Sample> bothOrders() {
    std::vector<Sample> s = samples();
    size_t n = s.size();
    for (size_t i = 0; i < n; ++i) s.push_back(lsbFirst(s[i]));
    return s;
}

// Every entry, in a fixed order; `base` must outlive the cases.
inline std::vector<Case> cases(const std::vector<Sample>& base) {
    std::vector<Case> out;
    for (const Sample& s : base) {
        const uint32_t fields = s.x10() ? 13 : 25;
        for (uint32_t field = 0; field < fields; ++field) {
            for (uint32_t value : VALUES) {
                Case c{&s, field, value, s.file};
                uint32_t n = s.x10() && field >= 7 ? 2 : 4;
                for (uint32_t k = 0; k < n; ++k) {
                    uint32_t shift = 8 * (s.lsbFields ? k : n - 1 - k);
                    c.file[c.offset() + k] = static_cast<uint8_t>(value >> shift);
                }
                out.push_back(std::move(c));
            }
        }
    }
    return out;
}

}  // namespace sweep

#include "xwd/verdict.h"

namespace sweep {

// What a sweep entry must be judged, by a rule of the format written here
// apart from the verdict: the kinds allowed and, for a fault that names a
// field (malformed or unsupported), a part of the name it must give
// (nullptr: any).
struct Expect {
    std::vector<VerdictKind> kinds;
    const char* names = nullptr;
    bool allows(VerdictKind k) const {
        for (VerdictKind a : kinds)
            if (a == k) return true;
        return false;
    }
};

inline uint32_t fieldOf(const Bytes& file, uint32_t off, uint32_t bytes, bool lsb) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
        uint32_t b = file[off + (lsb ? bytes - 1 - k : k)];
        v = v << 8 | b;
    }
    return v;
}

inline Expect expected(const Case& c) {
    using K = VerdictKind;
    const Sample& s = *c.sample;
    const bool lsb = s.lsbFields, x10 = c.x10();
    const std::string f = c.fieldName();
    const uint32_t bytes = x10 && c.field >= 7 ? 2 : 4;
    const uint32_t base = fieldOf(s.file, c.offset(), bytes, lsb);
    const uint32_t v = bytes == 2 ? c.value & 0xFFFF : c.value;
    const int32_t sv = bytes == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
    const uint32_t fixed = x10 ? 40 : 100;
    auto get = [&](uint32_t index) { return fieldOf(s.file, 4 * index, 4, lsb); };
    if (v == base) return {{K::Sound}};
    // Nothing is sized or chosen by these.
    for (const char* ignored : {"xoffset", "bits_per_rgb", "colormap_entries", "window_width",
                                "window_height", "window_x", "window_y", "window_bdrwidth",
                                "red_mask", "green_mask", "blue_mask"})
        if (f == ignored) return {{K::Sound}};
    if (f == "header_size") {
        if (v < fixed) return {{K::NotXwd}};
        if (v > fixed + 65536)
            return lsb ? Expect{{K::CapPassed}, "window name"} : Expect{{K::CapPassed}};
        return {{K::Truncated}};  // a longer window name than the file holds
    }
    if (f == "file_version") {
        // 6 with a header_size of 100 reads as an X10 header of garbage.
        if (!x10 && v == 6) return {{K::Malformed, K::Unsupported, K::CapPassed, K::Truncated}};
        return {{K::NotXwd}};
    }
    if (f == "pixmap_format") {
        if (v > (x10 ? 1u : 2u)) return {{K::Malformed}, "pixmap_format"};
        return {{K::Sound, K::Malformed, K::Unsupported, K::CapPassed, K::Truncated}};
    }
    if (f == "pixmap_width" || f == "pixmap_height") {
        const bool width = f == "pixmap_width";
        if (x10 ? sv < 1 : v == 0) return {{K::Malformed}, c.fieldName()};
        if ((x10 ? static_cast<uint32_t>(sv) : v) < base) return {{K::Sound}};
        if (width && !x10) {
            // Wider rows than bytes_per_line holds (or than any row may be).
            uint64_t bits = get(2) == 2 ? get(11) : 1;
            if (v * bits <= uint64_t{get(12)} * 8) return {{K::Sound}};
            return {{K::Malformed, K::CapPassed}, "bytes_per_line"};
        }
        if (width && x10) {
            // Rows padded to 32 bits: a few more pixels may take no more bytes.
            uint64_t bitsPerPixel = get(4) == 1 ? get(3) : 1;
            auto rowBytes = [&](uint64_t w) { return (w * bitsPerPixel + 31) / 32 * 4; };
            if (rowBytes(static_cast<uint32_t>(sv)) <= rowBytes(base)) return {{K::Sound}};
        }
        return {{K::Truncated, K::CapPassed}};
    }
    if (x10) {
        if (f == "display_type") {
            // A colormap gives the palette.
            if (fieldOf(s.file, 38, 2, lsb) != 0) return {{K::Sound}};
            return v > 3 ? Expect{{K::Unsupported}, "display_type"} : Expect{{K::Sound}};
        }
        if (f == "display_planes") {
            if (sv > 8) return {{K::CapPassed}, "display_planes"};
            if (sv < 1) return {{K::Malformed}, "display_planes"};
            return static_cast<uint32_t>(sv) < base ? Expect{{K::Sound}} : Expect{{K::Truncated}};
        }
        if (f == "window_ncolors") {
            if (sv < 0) return {{K::Malformed}, "window_ncolors"};
            if (sv > 256) return {{K::CapPassed}, "window_ncolors"};
            return static_cast<uint32_t>(sv) < base ? Expect{{K::Sound}} : Expect{{K::Truncated}};
        }
        return {{}};
    }
    const uint32_t format = get(2), depth = get(3);
    const uint64_t width = get(4);
    if (f == "pixmap_depth") {
        if (v == 0 || v > 32) return {{K::Malformed}, "pixmap_depth"};
        return {{K::Sound, K::Malformed, K::Unsupported, K::CapPassed, K::Truncated}};
    }
    if (f == "byte_order" || f == "bitmap_bit_order" || f == "bitmap_unit") {
        bool valid = f == "bitmap_unit" ? v == 8 || v == 16 || v == 24 || v == 32 : v <= 1;
        if (lsb && !valid) return {{K::Malformed}, c.fieldName()};
        return {{K::Sound, K::Unsupported}, c.fieldName()};
    }
    if (f == "bitmap_pad") {
        if (v != 8 && v != 16 && v != 32) return {{K::Malformed}, "bitmap_pad"};
        return {{K::Sound, K::Unsupported}, "bitmap_pad"};
    }
    if (f == "visual_class") {
        if (lsb && v > 5) return {{K::Malformed}, "visual_class"};
        return {{K::Sound}};
    }
    if (f == "bits_per_pixel") {
        if (lsb && (v == 0 || v > 32)) return {{K::Malformed}, "bits_per_pixel"};
        if (format != 2) return {{K::Sound}};  // the XY layouts take one bit a plane
        bool valid = v == 1 || v == 2 || v == 4 || v == 8 || v == 16 || v == 24 || v == 32;
        if (!valid || v < depth) return {{K::Malformed}, "bits_per_pixel"};
        return v < base ? Expect{{K::Sound}} : Expect{{K::Malformed}, "bytes_per_line"};
    }
    if (f == "bytes_per_line") {
        const uint64_t bits = format == 2 ? get(11) : 1;
        if (uint64_t{v} * 8 < width * bits) return {{K::Malformed}, "bytes_per_line"};
        if (v < base) return {{K::Sound}};
        return {{K::Truncated, K::CapPassed}};
    }
    if (f == "ncolors") {
        if (v > (depth > 8 ? 4096u : 256u)) return {{K::CapPassed}, "ncolors"};
        return v < base ? Expect{{K::Sound}} : Expect{{K::Truncated}};
    }
    return {{}};
}

}  // namespace sweep
