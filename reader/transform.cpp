#include "reader/transform.h"

#include <string.h>

#include "filter/xwdfilter.h"

namespace {

// Entry i is i with its eight bits in reverse order: bit 0 <-> bit 7,
// bit 1 <-> bit 6, ... (0x01 -> 0x80, 0x0F -> 0xF0, 0xA0 -> 0x05).
struct ReverseTable {
    uint8_t v[256];
};
constexpr ReverseTable makeReverseTable() {
    ReverseTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t.v[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr ReverseTable kReverse = makeReverseTable();

// Reverses the order of the pixels of one byte, keeping each pixel's bits:
//   4 bits:  [a a a a b b b b] -> [b b b b a a a a]
//   2 bits:  [a a b b c c d d] -> [d d c c b b a a]
inline uint8_t reorderPixels(uint8_t b, uint32_t bits) {
    if (bits == 4) return static_cast<uint8_t>((b >> 4) | (b << 4));
    return static_cast<uint8_t>(((b & 0x03) << 6) | ((b & 0x0c) << 2) | ((b & 0x30) >> 2) |
                                ((b & 0xc0) >> 6));
}

// A packed row holds its pixels back to back from the high bit of byte 0:
//   bits  = 3:  byte 0 [p0 p0 p0 p1 p1 p1 p2 p2]  byte 1 [p2 p3 p3 p3 ...]
// Pixel x takes bits x*bits .. x*bits+bits-1 counted from that high bit.
inline uint32_t getPacked(const uint8_t* row, uint64_t bit, uint32_t bits) {
    uint64_t first = bit >> 3;
    uint64_t last = (bit + bits - 1) >> 3;
    uint64_t acc = 0;
    for (uint64_t i = first; i <= last; ++i) acc = (acc << 8) | row[i];
    uint32_t drop = static_cast<uint32_t>((last + 1) * 8 - (bit + bits));
    uint64_t mask = (1ull << bits) - 1;
    return static_cast<uint32_t>((acc >> drop) & mask);
}

// Stores a value of at most 8 bits into a cleared packed row.
inline void putPacked(uint8_t* row, uint64_t bit, uint32_t bits, uint32_t v) {
    uint64_t first = bit >> 3;
    uint64_t last = (bit + bits - 1) >> 3;
    uint32_t drop = static_cast<uint32_t>((last + 1) * 8 - (bit + bits));
    uint32_t shifted = v << drop;
    if (first == last) {
        row[first] = static_cast<uint8_t>(row[first] | shifted);
    } else {
        row[first] = static_cast<uint8_t>(row[first] | (shifted >> 8));
        row[last] = static_cast<uint8_t>(row[last] | (shifted & 0xff));
    }
}

// A pixel of n bytes (2, 3 or 4):
//   most significant byte first:  b0 b1 b2 b3 -> b0<<24 | b1<<16 | b2<<8 | b3
//   least significant byte first: b0 b1 b2 b3 -> b3<<24 | b2<<16 | b1<<8 | b0
inline uint32_t getWide(const uint8_t* p, uint32_t n, bool msbFirst) {
    uint32_t v = 0;
    if (msbFirst) {
        for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    } else {
        for (uint32_t i = n; i-- > 0;) v = (v << 8) | p[i];
    }
    return v;
}

// Host pixel of a deep row: bytes blue, green, red, 0.
inline void putDeep(uint8_t* out, const ChannelTables& t, uint32_t pixel) {
    out[0] = channelOf(t, CHANNEL_BLUE, pixel);
    out[1] = channelOf(t, CHANNEL_GREEN, pixel);
    out[2] = channelOf(t, CHANNEL_RED, pixel);
    out[3] = 0;
}

inline uint32_t lowBits(uint32_t bits) { return bits >= 32 ? 0xffffffffu : (1u << bits) - 1; }

uint32_t packedBytes(uint32_t width, uint32_t bits) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bits + 7) / 8);
}

}  // namespace

void fixBits(const BitFix& fix, uint8_t* row, uint32_t n) {
    if (fix.unitBytes == 2) {
        for (uint32_t k = 0; k + 2 <= n; k += 2) {
            uint8_t t = row[k];
            row[k] = row[k + 1];
            row[k + 1] = t;
        }
    } else if (fix.unitBytes == 4) {
        for (uint32_t k = 0; k + 4 <= n; k += 4) {
            uint8_t t0 = row[k], t1 = row[k + 1];
            row[k] = row[k + 3];
            row[k + 1] = row[k + 2];
            row[k + 2] = t1;
            row[k + 3] = t0;
        }
    }
    if (fix.reverseBits)
        for (uint32_t i = 0; i < n; ++i) row[i] = kReverse.v[row[i]];
    if (fix.reorder != 0)
        for (uint32_t i = 0; i < n; ++i) row[i] = reorderPixels(row[i], fix.reorder);
}

void convertX11Row(const RowPlan& plan, const uint8_t* src, uint8_t* out) {
    const uint32_t w = plan.width;
    const uint32_t s = plan.srcBits;
    switch (plan.path) {
        case RowPath::Copy: {
            uint32_t n = packedBytes(w, s);
            memcpy(out, src, n);
            memset(out + n, 0, plan.outBytes - n);
            return;
        }
        case RowPath::RepackBits: {
            memset(out, 0, plan.outBytes);
            const uint32_t d = plan.depth, keep = lowBits(d);
            for (uint32_t x = 0; x < w; ++x)
                putPacked(out, static_cast<uint64_t>(x) * d, d,
                          getPacked(src, static_cast<uint64_t>(x) * s, s) & keep);
            return;
        }
        case RowPath::RepackWide: {
            memset(out, 0, plan.outBytes);
            const uint32_t d = plan.depth, keep = lowBits(d), n = s / 8;
            for (uint32_t x = 0; x < w; ++x)
                putPacked(out, static_cast<uint64_t>(x) * d, d,
                          getWide(src + static_cast<uint64_t>(x) * n, n, plan.msbBytes) & keep);
            return;
        }
        case RowPath::DeepWide: {
            const uint32_t n = s / 8;
            for (uint32_t x = 0; x < w; ++x)
                putDeep(out + 4 * static_cast<uint64_t>(x), *plan.channels,
                        getWide(src + static_cast<uint64_t>(x) * n, n, plan.msbBytes));
            return;
        }
        case RowPath::DeepKeep32: {
            // Each pixel value, fourth byte included, in host byte order.
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t v = getWide(src + 4 * static_cast<uint64_t>(x), 4, plan.msbBytes);
                memcpy(out + 4 * static_cast<uint64_t>(x), &v, 4);
            }
            return;
        }
        case RowPath::DeepBits: {
            for (uint32_t x = 0; x < w; ++x)
                putDeep(out + 4 * static_cast<uint64_t>(x), *plan.channels,
                        getPacked(src, static_cast<uint64_t>(x) * s, s));
            return;
        }
    }
}

int32_t transformX11Row(const RowPlan& plan, uint8_t* stored, uint8_t* out) {
    fixBits(plan.fix, stored, plan.srcBytes);
    convertX11Row(plan, stored, out);
    return RESULT_OK;
}
