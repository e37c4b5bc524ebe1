/*
 * Turns an RGB picture into palette indices and packs finished indices into rows of 1 to 8 bits.
 * prepare() counts the picture's distinct colours: if they fit, they become the palette and row()
 * only looks pixels up; if not, a fixed palette is taken and row() spreads each pixel's error over
 * its neighbours. Those errors live in two rows that swap after each call, which is why rows must
 * come in order. quantize() runs a RowQuantizer over a whole picture, while packRow() stands apart
 * and takes one row of indices.
 */
#include "quantize.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace host {

namespace {

using Color = std::array<uint8_t, 3>;

// Red sits highest, so sorting keys sorts by red, then green, then blue. The top byte is zero, so
// 0xffffffff is never a key; row() starts its run check from that value.
uint32_t key(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Level of n evenly spaced levels nearest to v (0..255).
uint32_t nearestLevel(int v, uint32_t n) {
    int c = clamp255(v);
    // Adding 127 rounds to the nearest level. With n = 4, v = 128 gives (384 + 127) / 255 = 2,
    // whose value is 170, and v = 100 gives 427 / 255 = 1, whose value is 85.
    return static_cast<uint32_t>((c * int(n - 1) + 127) / 255);
}

// Value of level i, rounded: for n = 7, level 1 is (255 + 3) / 6 = 43. n must be at least 2, since
// n - 1 divides.
uint8_t levelValue(uint32_t i, uint32_t n) {
    return static_cast<uint8_t>((i * 255 + (n - 1) / 2) / (n - 1));
}

// Picture colours, in ascending RGB order, when there are at most `limit`.
bool exactColors(const RgbPicture& pic, uint32_t limit, std::vector<uint32_t>* colors) {
    std::unordered_map<uint32_t, uint32_t> seen;
    for (uint32_t y = 0; y < pic.height; ++y) {
        const uint8_t* row = pic.row(y);
        for (uint32_t x = 0; x < pic.width; ++x) {
            seen.emplace(key(row + 3 * x), 0);
            // Stopping at the first colour too many keeps the map at limit + 1 entries, however
            // large the picture. `colors` is left untouched then.
            if (seen.size() > limit) return false;
        }
    }
    colors->clear();
    for (const auto& kv : seen) colors->push_back(kv.first);
    // The map's order is unspecified; sorting makes the palette depend on the picture alone.
    std::sort(colors->begin(), colors->end());
    return true;
}

// How a fixed palette finds its entry nearest to a colour.
struct FixedPalette {
    enum Kind { Ramp, Cube, Search } kind;
    uint32_t levels[3];  // Ramp: levels[0]; Cube: per channel
    std::vector<Color> colors;

    uint32_t nearest(const int c[3]) const {
        // A ramp reads only c[0], so the caller may leave the other two channels at zero.
        if (kind == Ramp) return nearestLevel(c[0], levels[0]);
        if (kind == Cube) {
            uint32_t r = nearestLevel(c[0], levels[0]);
            uint32_t g = nearestLevel(c[1], levels[1]);
            uint32_t b = nearestLevel(c[2], levels[2]);
            // Must match the order in which colorCube() pushes its entries, blue fastest. With 6,
            // 7 and 6 levels, r = 1, g = 2, b = 3 gives (1 * 7 + 2) * 6 + 3 = 57.
            return (r * levels[1] + g) * levels[2] + b;
        }
        uint32_t best = 0;
        int bestD = 0x7fffffff;
        for (uint32_t i = 0; i < colors.size(); ++i) {
            int dr = c[0] - colors[i][0], dg = c[1] - colors[i][1], db = c[2] - colors[i][2];
            int d = dr * dr + dg * dg + db * db;
            // Strictly less, so of equally near entries the lowest index wins.
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return best;
    }
};

FixedPalette fixedPalette(uint32_t depth, bool gray) {
    FixedPalette f;
    uint32_t size = 1u << depth;
    // Depths 1 and 2 get 2 or 4 grays even for a coloured picture.
    if (gray || depth <= 2) {
        f.kind = FixedPalette::Ramp;
        f.levels[0] = size;
        f.colors = grayRamp(size);
        return f;
    }
    if (depth == 4) {
        f.kind = FixedPalette::Search;
        f.colors = standard16();
        return f;
    }
    f.kind = FixedPalette::Cube;
    if (depth == 8) {
        // Green gets the extra level: the eye tells its shades apart best.
        f.levels[0] = 6, f.levels[1] = 7, f.levels[2] = 6;
    } else {
        // The largest n whose cube fits: 2 for depth 3, 3 for depth 5 (27 of 32 entries), 4 for
        // depth 6, 5 for depth 7 (125 of 128).
        uint32_t n = 2;
        while ((n + 1) * (n + 1) * (n + 1) <= size) ++n;
        f.levels[0] = f.levels[1] = f.levels[2] = n;
    }
    f.colors = colorCube(f.levels[0], f.levels[1], f.levels[2]);
    return f;
}

}  // namespace

std::vector<Color> grayRamp(uint32_t levels) {
    std::vector<Color> p(levels);
    for (uint32_t i = 0; i < levels; ++i) {
        uint8_t v = levelValue(i, levels);
        p[i] = {v, v, v};
    }
    return p;
}

std::vector<Color> colorCube(uint32_t reds, uint32_t greens, uint32_t blues) {
    std::vector<Color> p;
    for (uint32_t r = 0; r < reds; ++r)
        for (uint32_t g = 0; g < greens; ++g)
            for (uint32_t b = 0; b < blues; ++b)
                p.push_back({levelValue(r, reds), levelValue(g, greens), levelValue(b, blues)});
    return p;
}

std::vector<Color> standard16() {
    return {{{0, 0, 0}},       {{128, 0, 0}},   {{0, 128, 0}},   {{128, 128, 0}},
            {{0, 0, 128}},     {{128, 0, 128}}, {{0, 128, 128}}, {{192, 192, 192}},
            {{128, 128, 128}}, {{255, 0, 0}},   {{0, 255, 0}},   {{255, 255, 0}},
            {{0, 0, 255}},     {{255, 0, 255}}, {{0, 255, 255}}, {{255, 255, 255}}};
}

bool isGray(const RgbPicture& pic) {
    for (uint32_t y = 0; y < pic.height; ++y) {
        const uint8_t* row = pic.row(y);
        for (uint32_t x = 0; x < pic.width; ++x)
            if (row[3 * x] != row[3 * x + 1] || row[3 * x] != row[3 * x + 2]) return false;
    }
    return true;
}

struct RowQuantizer::Impl {
    // Not owned: the picture must outlive the row() calls and stay unchanged between them.
    const RgbPicture* pic = nullptr;
    bool exact = false;
    std::vector<Color> palette;
    std::unordered_map<uint32_t, uint8_t> slot;
    FixedPalette fixed;
    std::vector<int> cur, next;  // diffused error, one pixel of margin each side
    uint32_t nextRow = 0;
};

RowQuantizer::RowQuantizer() : impl_(new Impl) {}
RowQuantizer::~RowQuantizer() = default;

void RowQuantizer::prepare(const RgbPicture& pic, uint32_t depth) {
    Impl& q = *impl_;
    q.pic = &pic;
    q.nextRow = 0;
    q.slot.clear();
    std::vector<uint32_t> colors;
    if (exactColors(pic, 1u << depth, &colors)) {
        q.exact = true;
        q.palette.clear();
        for (uint32_t i = 0; i < colors.size(); ++i) {
            uint32_t c = colors[i];
            q.palette.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
            q.slot[c] = static_cast<uint8_t>(i);
        }
        return;
    }
    q.exact = false;
    q.fixed = fixedPalette(depth, isGray(pic));
    q.palette = q.fixed.colors;
    const uint32_t ch = q.fixed.kind == FixedPalette::Ramp ? 1 : 3;
    // Pixel x keeps its error at x + 1, so the first pixel can write to its lower left and the
    // last to its right without bounds tests.
    q.cur.assign((static_cast<size_t>(pic.width) + 2) * ch, 0);
    q.next.assign(q.cur.size(), 0);
}

const std::vector<Color>& RowQuantizer::palette() const { return impl_->palette; }
bool RowQuantizer::exact() const { return impl_->exact; }

// Floyd-Steinberg: 7/16 right, 3/16 below left, 5/16 below, 1/16 below right.
// A ramp palette diffuses one channel (the luminance), the others three.
bool RowQuantizer::row(uint32_t y, uint8_t* dst) {
    Impl& q = *impl_;
    if (q.pic == nullptr || y != q.nextRow || y >= q.pic->height) return false;
    q.nextRow++;
    const uint8_t* row = q.pic->row(y);
    const size_t w = q.pic->width;
    if (q.exact) {
        uint32_t lastKey = 0xffffffffu;
        uint8_t last = 0;
        for (size_t x = 0; x < w; ++x) {
            uint32_t k = key(row + 3 * x);
            if (k != lastKey) {
                lastKey = k;
                // Each colour is in the map as long as the picture is the one prepare() scanned.
                last = q.slot[k];
            }
            dst[x] = last;
        }
        return true;
    }
    const FixedPalette& pal = q.fixed;
    const bool scalar = pal.kind == FixedPalette::Ramp;
    const uint32_t ch = scalar ? 1 : 3;
    // After the swap this holds the errors of a row already used, so it must be cleared before new
    // ones are added.
    std::fill(q.next.begin(), q.next.end(), 0);
    // Plain pointers: stores through dst (bytes) could alias anything else.
    int* const cur = q.cur.data();
    int* const next = q.next.data();
    const Color* const colors = pal.colors.data();
    for (size_t x = 0; x < w; ++x) {
        const uint8_t* p = row + 3 * x;
        int want[3];
        if (scalar) {
            // Rec. 601 luma; exact for gray pictures.
            want[0] = (p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000;
        } else {
            want[0] = p[0], want[1] = p[1], want[2] = p[2];
        }
        int c[3] = {0, 0, 0};
        // Errors are stored times 16 and divided only here, so the four shares add up without
        // rounding loss. Clamping before the search also limits the error passed on.
        for (uint32_t k = 0; k < ch; ++k) c[k] = clamp255(want[k] + cur[(x + 1) * ch + k] / 16);
        uint32_t i = pal.nearest(c);
        dst[x] = static_cast<uint8_t>(i);
        for (uint32_t k = 0; k < ch; ++k) {
            // Measured from the clamped value. A gray of 100 on a two-level ramp becomes 0,
            // leaving err = 100; the right neighbour gets 700, which adds 700 / 16 = 43 to it.
            int err = c[k] - colors[i][k];
            cur[(x + 2) * ch + k] += err * 7;
            next[x * ch + k] += err * 3;
            next[(x + 1) * ch + k] += err * 5;
            next[(x + 2) * ch + k] += err;
        }
    }
    // What was gathered for the row below becomes the current row's error at the next call.
    q.cur.swap(q.next);
    return true;
}

void quantize(const RgbPicture& pic, uint32_t depth, IndexedPicture* out) {
    RowQuantizer q;
    q.prepare(pic, depth);
    out->width = pic.width;
    out->height = pic.height;
    out->index.assign(static_cast<size_t>(pic.width) * pic.height, 0);
    out->exact = q.exact();
    out->palette = q.palette();
    for (uint32_t y = 0; y < pic.height; ++y) q.row(y, out->index.data() + static_cast<size_t>(y) * pic.width);
}

void packRow(const uint8_t* index, uint32_t width, uint32_t depth, uint8_t* out, uint32_t outBytes) {
    memset(out, 0, outBytes);
    if (depth == 8) {
        memcpy(out, index, std::min(width, outBytes));
        return;
    }
    // Pixel x occupies bits [x*depth, x*depth + depth) counted from the most
    // significant bit of byte 0; a pixel may straddle two bytes.
    //   depth 1:  byte 0 = p0 p1 p2 p3 p4 p5 p6 p7
    //   depth 4:  byte 0 = [p0 p0 p0 p0 | p1 p1 p1 p1]
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t bit = x * depth;
        uint32_t byte = bit >> 3;
        uint32_t v = index[x] & ((1u << depth) - 1);
        // Place v in a 16-bit window starting at `byte`.
        uint32_t shift = 16 - (bit & 7) - depth;
        // The shift stays at 1 or more for depths up to 8. At depth 3, pixel 2 starts at bit 6, so
        // the shift is 7; v = 5 gives 0x280, putting 0x02 in byte 0 and 0x80 in byte 1.
        uint32_t win = v << shift;
        if (byte < outBytes) out[byte] |= static_cast<uint8_t>(win >> 8);
        // The last pixel's window can reach one byte past the row, even when its low half is
        // empty.
        if (byte + 1 < outBytes) out[byte + 1] |= static_cast<uint8_t>(win);
    }
}

}  // namespace host
