/*
 * Builds XWD test files in memory and decodes them a second, slow way so that a loader's rows can
 * be checked. A Layout from the table drives makeFile, which writes header, colormap and noise
 * pixels and records the host's row size in XwdFile. referenceDecode takes nothing but the file
 * bytes, so it depends on the header and not on the Layout that made it. compareBitmaps and
 * bitmapChecksum then use the XwdFile's row size and height, and both mask the unused bits at the
 * end of a row in the same way.
 */
#include "layouts.h"

#include <stdio.h>
#include <string.h>

namespace bench {
namespace {

constexpr uint32_t kZPixmap = 2, kXYPixmap = 1;
// X10 numbers its formats differently from X11: 0 is XY and 1 is Z. A format value therefore means
// nothing until x10 is known.
constexpr uint32_t kX10XY = 0;
constexpr uint32_t kStaticGray = 0, kPseudoColor = 3, kTrueColor = 4;
// Written with its terminating zero, 9 bytes in all, which makes header_size 109. The colormap and
// pixel data of the X11 files thus start at odd offsets.
const char kWindowName[] = "xwdbench";

// XWD headers and colour entries are stored most significant byte first.
void putBE32(std::vector<uint8_t>& v, uint32_t x) {
    // Starts with the top byte, so 0x01020304 is appended as 01 02 03 04 whatever the machine's
    // own byte order.
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
void putBE16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
uint32_t getBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t getBE16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// A plane row has one bit per pixel and is padded to 32 bits: 517 pixels need 17 units, so 68
// bytes.
uint32_t planeRowBytes(uint32_t width) { return (width + 31) / 32 * 4; }

}  // namespace

// Takes one draw for four bytes, then one draw for each byte left over, so a length of 5 uses two
// draws. The number of draws is part of the sequence: changing it changes whatever is generated
// afterwards.
void Noise::fill(uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t v = next();
        memcpy(p + i, &v, 4);
    }
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(next());
}

// The table is built on the first call and lives until the program ends, so callers may keep
// references into it. Values follow the field order of Layout. The X10 entries leave bpp, byte
// order, unit, bit order and pad at 0, because the X10 header has no such fields.
const std::vector<Layout>& loadLayouts() {
    // As the tools that make XWD files write them: X servers on x86 (LSBFirst
    // bytes and bits, unit 32), image converters (MSBFirst, unit 8 or 32).
    static const std::vector<Layout> layouts = {
        {"1-bit MSB/MSB unit 8", false, kZPixmap, 1, 1, 1, 8, 1, 8, kStaticGray, {0, 0, 0},
         Colormap::Ramp, 2, true, 1.5},
        {"1-bit LSB/LSB unit 32", false, kZPixmap, 1, 1, 0, 32, 0, 32, kStaticGray, {0, 0, 0},
         Colormap::Ramp, 2, true, 1.5},
        {"4-bit LSB/LSB", false, kZPixmap, 4, 4, 0, 32, 0, 32, kPseudoColor, {0, 0, 0},
         Colormap::Random, 16, false, 1.5},
        {"8-bit", false, kZPixmap, 8, 8, 0, 32, 0, 32, kPseudoColor, {0, 0, 0},
         Colormap::Random, 256, false, 1.3},
        {"15-bit LSB", false, kZPixmap, 15, 16, 0, 32, 0, 32, kTrueColor,
         {0x7c00, 0x03e0, 0x001f}, Colormap::Ramp, 32, false, 2.5},
        {"16-bit LSB", false, kZPixmap, 16, 16, 0, 32, 0, 32, kTrueColor,
         {0xf800, 0x07e0, 0x001f}, Colormap::Ramp, 64, false, 2.5},
        {"24-bit packed MSB", false, kZPixmap, 24, 24, 1, 32, 1, 32, kTrueColor,
         {0xff0000, 0xff00, 0xff}, Colormap::None, 0, false, 2.5},
        {"24-in-32 LSB", false, kZPixmap, 24, 32, 0, 32, 0, 32, kTrueColor,
         {0xff0000, 0xff00, 0xff}, Colormap::Ramp, 256, false, 1.3},
        {"24-in-32 MSB", false, kZPixmap, 24, 32, 1, 32, 1, 32, kTrueColor,
         {0xff0000, 0xff00, 0xff}, Colormap::None, 0, false, 1.3},
        {"30-bit", false, kZPixmap, 30, 32, 0, 32, 0, 32, kTrueColor,
         {0x3ff00000, 0xffc00, 0x3ff}, Colormap::Ramp, 1024, false, 2.5},
        {"XYPixmap 8 planes", false, kXYPixmap, 8, 1, 0, 32, 0, 32, kPseudoColor, {0, 0, 0},
         Colormap::Random, 256, false, 3.0},
        {"XYPixmap 15 planes", false, kXYPixmap, 15, 1, 0, 32, 0, 32, kTrueColor,
         {0x7c00, 0x03e0, 0x001f}, Colormap::Ramp, 32, false, 3.0},
        {"XYPixmap 16 planes", false, kXYPixmap, 16, 1, 0, 32, 0, 32, kTrueColor,
         {0xf800, 0x07e0, 0x001f}, Colormap::Ramp, 64, false, 3.0},
        {"XYPixmap 24 planes", false, kXYPixmap, 24, 1, 0, 32, 0, 32, kTrueColor,
         {0xff0000, 0xff00, 0xff}, Colormap::Ramp, 256, false, 3.0},
        {"XYPixmap 30 planes", false, kXYPixmap, 30, 1, 0, 32, 0, 32, kTrueColor,
         {0x3ff00000, 0xffc00, 0x3ff}, Colormap::Ramp, 1024, false, 3.0},
        {"X10 ZFormat 8 planes", true, 1, 8, 0, 0, 0, 0, 0, kPseudoColor, {0, 0, 0},
         Colormap::Random, 256, false, 1.3},
        {"X10 XYFormat 4 planes", true, 0, 4, 0, 0, 0, 0, 0, kPseudoColor, {0, 0, 0},
         Colormap::Random, 16, false, 3.0},
    };
    return layouts;
}

// The same layout, size and seed give the same bytes, since all randomness comes from one Noise.
// The output object may be reused: its bytes are cleared first and its other fields are
// overwritten.
void makeFile(const Layout& l, uint32_t width, uint32_t height, uint32_t seed, XwdFile* out) {
    Noise noise(seed);
    std::vector<uint8_t>& f = out->bytes;
    f.clear();
    out->width = width;
    out->height = height;
    // Depths up to 8 keep their own depth in the host's rows, and deeper ones become 32 bits. Host
    // rows end at a whole byte, while stored rows may be padded further: 517 pixels of 4 bits take
    // 259 bytes for the host but 260 in a file padded to 32 bits.
    out->hostBpp = l.depth <= 8 ? l.depth : 32;
    out->hostRowBytes = (width * out->hostBpp + 7) / 8;

    // Entry i of a ramp spreads 0..ncolors-1 over the 16-bit range on every
    // channel, as a server's TrueColor colormap does.
    auto entry = [&](uint32_t i, uint32_t* rgb) {
        // With 32 colours, entry 1 is 65535 / 31 = 2114 and entry 31 is 65535, so the ramp reaches
        // both ends. A random entry takes three draws from the Noise that later fills the pixels,
        // so the colormap must be written before the data for a seed to keep giving the same file.
        for (int c = 0; c < 3; ++c)
            rgb[c] = l.colormap == Colormap::Random ? (noise.next() & 0xffff)
                     : l.ncolors > 1 ? i * 65535u / (l.ncolors - 1) : 0;
    };

    // Size of the pixel data. It is computed in 64 bits because planes times height times row
    // bytes is a product of three factors.
    uint64_t data;
    if (l.x10) {
        // X10 rows are padded to 32 bits here; the header has no field to say so, and
        // referenceDecode assumes the same padding.
        uint32_t rowBytes = (width * l.depth + 31) / 32 * 4;
        data = l.format == kX10XY ? uint64_t{l.depth} * height * planeRowBytes(width)
                                  : uint64_t{rowBytes} * height;
        // Seven 32-bit fields and six 16-bit ones make the 40 bytes given as the header size. The
        // window fields keep just the low 16 bits of width and height.
        putBE32(f, 40);
        putBE32(f, 6);
        putBE32(f, l.visual);       // display_type
        putBE32(f, l.depth);        // display_planes
        putBE32(f, l.format);
        putBE32(f, width);
        putBE32(f, height);
        putBE16(f, width);          // window_width
        putBE16(f, height);         // window_height
        putBE16(f, 0);              // window_x
        putBE16(f, 0);              // window_y
        putBE16(f, 0);              // window_bdrwidth
        putBE16(f, l.ncolors);      // window_ncolors
        for (uint32_t i = 0; i < l.ncolors; ++i) {
            uint32_t rgb[3];
            entry(i, rgb);
            // An X10 colormap entry is 8 bytes: a 16-bit pixel value and three 16-bit channels.
            // Readers step over the table by that size.
            putBE16(f, i);
            for (uint32_t c : rgb) putBE16(f, c);
        }
    } else {
        // Rounds the row up to whole pad units, then converts to bytes. At 517 pixels of 24 bits
        // and pad 32, 12408 bits become 388 units or 1552 bytes, one more than the pixels need.
        uint32_t bpl = l.format == kXYPixmap ? planeRowBytes(width)
                                             : (width * l.bpp + l.pad - 1) / l.pad * (l.pad / 8);
        data = l.format == kXYPixmap ? uint64_t{l.depth} * height * bpl : uint64_t{bpl} * height;
        // A third of the depth, rounded up: 15 gives 5, 16 gives 6, 24 gives 8 and 30 gives 10.
        uint32_t rgbBits = l.depth > 8 ? (l.depth + 2) / 3 : l.depth;
        // The 25 fields of 4 bytes below take 100 bytes. Their order is fixed, as referenceDecode
        // picks them by index: ncolors is field 19, at byte 76.
        putBE32(f, 100 + sizeof kWindowName);  // header_size: the name follows
        putBE32(f, 7);                         // file_version
        putBE32(f, l.format);                  // pixmap_format
        putBE32(f, l.depth);                   // pixmap_depth
        putBE32(f, width);                     // pixmap_width
        putBE32(f, height);                    // pixmap_height
        putBE32(f, 0);                         // xoffset
        putBE32(f, l.byteOrder);               // byte_order
        putBE32(f, l.unit);                    // bitmap_unit
        putBE32(f, l.bitOrder);                // bitmap_bit_order
        putBE32(f, l.pad);                     // bitmap_pad
        putBE32(f, l.bpp);                     // bits_per_pixel
        putBE32(f, bpl);                       // bytes_per_line
        putBE32(f, l.visual);                  // visual_class
        for (uint32_t m : l.masks) putBE32(f, m);
        putBE32(f, rgbBits);                   // bits_per_rgb
        putBE32(f, l.ncolors);                 // colormap_entries
        putBE32(f, l.ncolors);                 // ncolors
        putBE32(f, width);                     // window_width
        putBE32(f, height);                    // window_height
        putBE32(f, 0);                         // window_x
        putBE32(f, 0);                         // window_y
        putBE32(f, 0);                         // window_bdrwidth
        f.insert(f.end(), kWindowName, kWindowName + sizeof kWindowName);
        for (uint32_t i = 0; i < l.ncolors; ++i) {
            uint32_t rgb[3];
            entry(i, rgb);
            // An X11 colormap entry is 12 bytes: a 32-bit pixel value, three 16-bit channels, a
            // flags byte and a padding byte.
            putBE32(f, i);
            for (uint32_t c : rgb) putBE16(f, c);
            f.push_back(7);  // flags: red, green, blue
            f.push_back(0);
        }
    }
    size_t at = f.size();
    f.resize(at + static_cast<size_t>(data));
    // The noise also covers row padding and unused pixel bits, so a decoder cannot pass by
    // counting on zeros there.
    noise.fill(f.data() + at, static_cast<size_t>(data));
}

namespace {

// Bit x of a row of 1-bit data: the row is made of units of `unit` bits,
// each an integer stored in byteOrder; within a unit the first pixel is
// its most significant bit (bitOrder 1) or its least (0).
uint32_t bitOf(const uint8_t* row, uint32_t x, uint32_t unit, uint32_t byteOrder,
               uint32_t bitOrder) {
    // The unit must be 8, 16 or 32 bits, so that it divides into whole bytes and fits in value.
    // With unit 32 and both orders 0, pixel 37 is bit 5 of the second unit, which is bit 5 of byte
    // 4. With unit 8 and bit order 1, pixel 10 is bit 5 of byte 1.
    uint32_t ubytes = unit / 8;
    const uint8_t* u = row + x / unit * ubytes;
    uint32_t value = 0;
    for (uint32_t i = 0; i < ubytes; ++i) {
        // Bytes are taken from the most significant down, so an LSBFirst unit is read from its
        // last byte backwards.
        uint32_t b = byteOrder == 1 ? u[i] : u[ubytes - 1 - i];
        value = value << 8 | b;
    }
    uint32_t i = x % unit;
    uint32_t bit = bitOrder == 1 ? unit - 1 - i : i;
    return value >> bit & 1;
}

// Sets one-bits by OR and never clears a bit, so the row must be zero beforehand. Pixels fill each
// byte from the top: with 4 bits, pixel 1 of value 0xA turns an empty byte into 0x0A.
void putPacked(uint8_t* row, uint32_t x, uint32_t bits, uint32_t value) {
    uint32_t first = x * bits;
    for (uint32_t k = 0; k < bits; ++k) {
        uint32_t bit = value >> (bits - 1 - k) & 1;
        uint32_t at = first + k;
        if (bit) row[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
    }
}

struct Channels {
    uint32_t mask[3];
    const uint8_t* colormap;  // 12-byte entries, file order
    uint32_t ncolors;

    // Turns one channel of a pixel into 8 bits, by way of the colormap where it has an entry for
    // the value, else by rounded scaling. With mask 0x7c00 a value of 16 scales to (16 * 255 + 15)
    // / 31 = 132; a 32-entry ramp holds 0x8420 there, whose high byte is also 132. The mask needs
    // at least one bit set, or the search for its lowest bit has no end.
    uint32_t level(int c, uint32_t pixel) const {
        uint32_t shift = 0;
        while (!(mask[c] >> shift & 1)) ++shift;
        uint32_t max = mask[c] >> shift;
        uint32_t v = (pixel & mask[c]) >> shift;
        if (v < ncolors) return colormap[v * 12 + 4 + 2 * c];  // high byte of red/green/blue
        return (v * 255 + max / 2) / max;
    }
    // True when the masks are the usual 8-bit ones and each of the 256 levels of each channel maps
    // to itself. A 256-entry ramp qualifies, because entry v is v * 257 and its high byte is v; so
    // does an empty colormap, where scaling by 255 / 255 changes nothing.
    bool identity() const {
        if (mask[0] != 0xff0000 || mask[1] != 0xff00 || mask[2] != 0xff) return false;
        for (uint32_t v = 0; v < 256; ++v)
            for (int c = 0; c < 3; ++c)
                if (level(c, v << (8 * (2 - c))) != v) return false;
        return true;
    }
};

void putDeep(uint8_t* row, uint32_t x, const Channels& ch, bool keep, uint32_t pixel) {
    uint8_t* p = row + 4 * x;
    if (keep) {
        // Kept pixels go out whole, lowest byte first, so the fourth byte carries the file's own
        // top byte and not 0: 0x12345678 becomes 78 56 34 12.
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(pixel >> (8 * i));
        return;
    }
    p[0] = static_cast<uint8_t>(ch.level(2, pixel));
    p[1] = static_cast<uint8_t>(ch.level(1, pixel));
    p[2] = static_cast<uint8_t>(ch.level(0, pixel));
    p[3] = 0;
}

}  // namespace

bool referenceDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>* bitmap,
                     std::string* error) {
    const uint8_t* f = file.data();
    // 40 bytes is the whole X10 header. Both header kinds have the version at offset 4, so this
    // check must come before it is read; the X11 branch asks for 100 bytes later.
    if (file.size() < 40) {
        *error = "file too short";
        return false;
    }
    uint32_t version = getBE32(f + 4);
    if (version == 6) {
        uint32_t headerSize = getBE32(f), planes = getBE32(f + 12), format = getBE32(f + 16);
        uint32_t w = getBE32(f + 20), h = getBE32(f + 24), ncolors = getBE16(f + 38);
        const uint8_t* data = f + headerSize + ncolors * 8;
        // The host's row length and the stored one differ by the padding, so the copy below takes
        // rowBytes but steps through the file by stored.
        uint32_t rowBytes = (w * planes + 7) / 8;
        uint32_t stored = (w * planes + 31) / 32 * 4;
        uint32_t plane = planeRowBytes(w);
        bitmap->assign(size_t{rowBytes} * h, 0);
        for (uint32_t r = 0; r < h; ++r) {
            uint8_t* out = bitmap->data() + size_t{r} * rowBytes;
            if (format == 1) {  // rows as stored
                memcpy(out, data + size_t{r} * stored, rowBytes);
                continue;
            }
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t v = 0;
                for (uint32_t j = 0; j < planes; ++j) {  // the first plane is bit 0
                    // Planes follow one another, each with all h rows, so row r of plane j is row
                    // j * h + r of the data. Bits run from the top of each byte.
                    const uint8_t* pr = data + (size_t{j} * h + r) * plane;
                    v |= (pr[x / 8] >> (7 - x % 8) & 1u) << j;
                }
                putPacked(out, x, planes, v);
            }
        }
        return true;
    }
    if (version != 7 || file.size() < 100) {
        *error = "not an XWD file the reference knows";
        return false;
    }
    uint32_t hv[25];
    for (int i = 0; i < 25; ++i) hv[i] = getBE32(f + 4 * i);
    uint32_t headerSize = hv[0], format = hv[2], depth = hv[3], w = hv[4], h = hv[5];
    uint32_t byteOrder = hv[7], unit = hv[8], bitOrder = hv[9], bpp = hv[11], bpl = hv[12];
    uint32_t ncolors = hv[19];
    Channels ch{{hv[14], hv[15], hv[16]}, f + headerSize, ncolors};
    const uint8_t* data = f + headerSize + size_t{ncolors} * 12;
    bool deep = depth > 8;
    // The test of deep comes first for a reason: files of depth 8 or less may have zero masks, and
    // identity must not be reached with those.
    bool keep = deep && format == kZPixmap && bpp == 32 && ch.identity();
    uint32_t hostBpp = deep ? 32 : depth;
    uint32_t rowBytes = (w * hostBpp + 7) / 8;
    uint32_t plane = bpl;  // a plane row is bytes_per_line long, as X lays out XY images
    bitmap->assign(size_t{rowBytes} * h, 0);
    for (uint32_t r = 0; r < h; ++r) {
        uint8_t* out = bitmap->data() + size_t{r} * rowBytes;
        const uint8_t* row = data + size_t{r} * bpl;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v = 0;
            if (format == kXYPixmap) {
                for (uint32_t j = 0; j < depth; ++j) {  // the first plane is the top bit
                    const uint8_t* pr = data + (size_t{j} * h + r) * plane;
                    // The reverse of the X10 branch: of 15 planes, the first gives bit 14 and the
                    // last gives bit 0.
                    v |= bitOf(pr, x, unit, byteOrder, bitOrder) << (depth - 1 - j);
                }
            } else if (bpp == 1) {
                v = bitOf(row, x, unit, byteOrder, bitOrder);
            } else if (bpp == 4) {
                uint8_t b = row[x / 2];
                // The low half of a byte holds the first pixel when both orders are LSBFirst; in
                // any other combination the high half does.
                bool lowFirst = byteOrder == 0 && bitOrder == 0;
                v = (x % 2 == 0) == lowFirst ? b & 15u : b >> 4;
            } else if (bpp == 8) {
                v = row[x];
            } else if (bpp == 16 || bpp == 24 || bpp == 32) {
                uint32_t n = bpp / 8;
                const uint8_t* p = row + x * n;
                // Assembles the pixel from its most significant byte down: 34 12 in an LSBFirst
                // file and 12 34 in an MSBFirst one both give 0x1234.
                for (uint32_t i = 0; i < n; ++i) v = v << 8 | (byteOrder == 1 ? p[i] : p[n - 1 - i]);
            } else {
                *error = "bits_per_pixel the reference does not know";
                return false;
            }
            if (deep)
                putDeep(out, x, ch, keep, v);
            else
                putPacked(out, x, depth, v & ((1u << depth) - 1));
        }
    }
    return true;
}

namespace {
// Mask of the pixel bits in the last byte of a row.
uint8_t tailMask(const XwdFile& file) {
    // The last byte of a 2053-pixel row at 1 bit holds 5 pixels, so the mask is 0xf8; at 4 bits,
    // 517 pixels leave 4 bits and the mask is 0xf0. A row that fills its last byte gets 0xff.
    uint32_t rem = file.width * file.hostBpp % 8;
    return rem == 0 ? 0xff : static_cast<uint8_t>(0xff << (8 - rem));
}
}  // namespace

std::string compareBitmaps(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                           const XwdFile& file) {
    uint32_t n = file.hostRowBytes;
    uint8_t last = tailMask(file);
    // Larger bitmaps are accepted and their surplus is ignored; the check keeps the loops below
    // inside both vectors.
    if (got.size() < size_t{n} * file.height || want.size() < size_t{n} * file.height)
        return "bitmap of the wrong size";
    for (uint32_t r = 0; r < file.height; ++r) {
        const uint8_t* a = got.data() + size_t{r} * n;
        const uint8_t* b = want.data() + size_t{r} * n;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t m = i + 1 == n ? last : 0xff;
            if ((a[i] & m) != (b[i] & m)) {
                char msg[128];
                snprintf(msg, sizeof msg, "row %u byte %u: got %02x, want %02x", r, i, a[i] & m,
                         b[i] & m);
                return msg;
            }
        }
    }
    return std::string();
}

// Masks row ends as compareBitmaps does, so bitmaps that it finds equal have equal sums. The
// bitmap must hold hostRowBytes * height bytes, which the caller has to ensure.
uint64_t bitmapChecksum(const std::vector<uint8_t>& bitmap, const XwdFile& file) {
    uint64_t hash = 0xcbf29ce484222325ull;
    uint8_t last = tailMask(file);
    for (uint32_t r = 0; r < file.height; ++r)
        for (uint32_t i = 0; i < file.hostRowBytes; ++i) {
            uint8_t m = i + 1 == file.hostRowBytes ? last : 0xff;
            hash = (hash ^ (bitmap[size_t{r} * file.hostRowBytes + i] & m)) * 0x100000001b3ull;
        }
    return hash;
}

}  // namespace bench
