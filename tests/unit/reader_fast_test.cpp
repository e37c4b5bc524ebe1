// The fast row paths (SSE2, and SSSE3 where the processor has it) against
// the plain byte-by-byte and pixel-by-pixel ones, on random rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reader/channels.h"
#include "reader/cpu.h"
#include "reader/merge.h"
#include "reader/planes.h"
#include "reader/transform.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The processor paths to try: SSE2 alone, then SSSE3 and AVX2 where the
// processor has them.
struct Simd {
    bool ssse3, avx2;
};
std::vector<Simd> simdPaths() {
    std::vector<Simd> paths{{false, false}};
    if (cpuHasSsse3()) paths.push_back({true, false});
    if (cpuHasSsse3() && cpuHasAvx2()) paths.push_back({true, true});
    return paths;
}

const uint32_t kLengths[] = {0, 1, 2, 3, 5, 15, 16, 17, 31, 33, 64, 100, 1027};

TEST(ReaderFast, FixBitsMatchesPlain) {
    // Every fix the planner makes, and combinations it does not.
    const BitFix fixes[] = {
        {0, true, 0, false, false}, {2, false, 0, false, false}, {4, false, 0, false, false},
        {2, true, 0, false, false}, {4, true, 0, false, false}, {0, false, 4, false, false},
        {0, false, 2, false, false}, {4, true, 2, false, false}, {2, false, 4, false, false},
    };
    std::mt19937 rng(1);
    for (BitFix fix : fixes)
        for (Simd simd : simdPaths())
            for (uint32_t n : kLengths) {
                fix.ssse3 = simd.ssse3;
                fix.avx2 = simd.avx2;
                Bytes row = randomBytes(rng, n + 4), want = row;
                fixBits(fix, row.data(), n);
                fixBitsPlain(fix, want.data(), n);
                EXPECT_EQ(row, want) << "unit " << fix.unitBytes << " reverse " << fix.reverseBits
                                     << " reorder " << fix.reorder << " ssse3 " << simd.ssse3
                                     << " avx2 " << simd.avx2
                                     << " n " << n;
            }
}

struct DeepCase {
    const char* name;
    uint32_t masks[3];  // red, green, blue
    uint32_t bits;      // source bits per pixel
    uint32_t colors;    // colormap entries: 0 none
    bool identityMap;   // entry v holds v in every channel's high byte
};

const DeepCase kDeep[] = {
    {"565", {0xf800, 0x07e0, 0x001f}, 16, 64, false},
    {"555", {0x7c00, 0x03e0, 0x001f}, 16, 0, false},
    {"444 odd", {0x0f00, 0x00f0, 0x000f}, 16, 7, false},
    {"888 in 3", {0xff0000, 0xff00, 0xff}, 24, 0, false},
    {"888 in 3 mapped", {0xff0000, 0xff00, 0xff}, 24, 256, false},
    {"888 in 4 identity", {0xff0000, 0xff00, 0xff}, 32, 256, true},
    {"888 in 4 mapped", {0xff0000, 0xff00, 0xff}, 32, 200, false},
    {"bgr 888", {0xff, 0xff00, 0xff0000}, 32, 0, false},
    {"10-10-10", {0x3ff00000, 0xffc00, 0x3ff}, 32, 1024, false},
    {"wide channels", {0xffff0000, 0xff00, 0xff}, 32, 0, false},
};

void makeColormap(std::mt19937& rng, const DeepCase& c, std::vector<X11Color>* map) {
    map->resize(c.colors);
    for (uint32_t i = 0; i < c.colors; ++i) {
        X11Color& e = (*map)[i];
        e.pixel = i;
        e.red = c.identityMap ? static_cast<uint16_t>(i * 257) : static_cast<uint16_t>(rng());
        e.green = c.identityMap ? static_cast<uint16_t>(i * 257) : static_cast<uint16_t>(rng());
        e.blue = c.identityMap ? static_cast<uint16_t>(i * 257) : static_cast<uint16_t>(rng());
        e.flags = 7;
        e.pad = 0;
    }
}

RowPlan deepPlan(RowPath path, uint32_t width, uint32_t bits, bool msb, bool shuffles,
                 const ChannelTables* t, bool avx2 = false) {
    RowPlan p{};
    p.path = path;
    p.width = width;
    p.depth = 24;
    p.srcBits = bits;
    p.msbBytes = msb;
    p.fix = BitFix{0, false, 0, shuffles, avx2};
    p.srcBytes = width * bits / 8;
    p.outBytes = width * 4;
    p.channels = t;
    return p;
}

TEST(ReaderFast, DeepRowsMatchPlain) {
    std::mt19937 rng(2);
    const uint32_t widths[] = {1, 7, 15, 16, 17, 33, 100};
    for (const DeepCase& c : kDeep) {
        std::vector<X11Color> map;
        makeColormap(rng, c, &map);
        ChannelTables t;
        buildChannelTables(&t, c.masks, c.colors ? map.data() : nullptr, c.colors);
        // Z rows of wide pixels, and merged XY rows of packed ones.
        std::vector<RowPath> paths{RowPath::DeepWide, RowPath::DeepBits};
        if (t.identity && c.bits == 32) paths.push_back(RowPath::DeepKeep32);
        for (RowPath path : paths)
            for (bool msb : {false, true})
                for (Simd simd : simdPaths())
                    for (uint32_t w : widths) {
                        RowPlan p = deepPlan(path, w, c.bits, msb, simd.ssse3, &t, simd.avx2);
                        Bytes src = randomBytes(rng, p.srcBytes);
                        Bytes got(p.outBytes, 0xee), want(p.outBytes, 0xee);
                        convertX11Row(p, src.data(), got.data());
                        convertX11RowPlain(p, src.data(), want.data());
                        EXPECT_EQ(got, want) << c.name << " path " << int(path) << " msb " << msb
                                             << " ssse3 " << simd.ssse3 << " avx2 " << simd.avx2
                                             << " width " << w;
                    }
    }
}

TEST(ReaderFast, InPlaceRowsMatchTransform) {
    std::mt19937 rng(3);
    std::vector<X11Color> none;
    ChannelTables t;
    const uint32_t std888[3] = {0xff0000, 0xff00, 0xff};
    buildChannelTables(&t, std888, nullptr, 0);
    struct Case {
        RowPath path;
        uint32_t depth, bits, width, srcBytes;
        bool msb;
        BitFix fix;
    };
    const Case cases[] = {
        {RowPath::Copy, 8, 8, 33, 36, false, {0, false, 0, false, false}},
        {RowPath::Copy, 1, 1, 61, 8, false, {0, true, 0, false, false}},
        {RowPath::Copy, 1, 1, 61, 12, true, {4, true, 0, false, false}},
        {RowPath::Copy, 4, 4, 9, 8, false, {0, false, 4, false, false}},
        {RowPath::Copy, 8, 8, 30, 30, false, {0, false, 0, false, false}},  // shorter than the host row
        {RowPath::DeepKeep32, 24, 32, 17, 68, false, {0, false, 0, false, false}},
        {RowPath::DeepKeep32, 24, 32, 17, 68, true, {0, false, 0, false, false}},
        {RowPath::DeepWide, 24, 32, 17, 68, true, {0, false, 0, false, false}},
    };
    for (const Case& c : cases) {
        RowPlan p{};
        p.path = c.path;
        p.width = c.width;
        p.depth = c.depth;
        p.srcBits = c.bits;
        p.msbBytes = c.msb;
        p.fix = c.fix;
        p.srcBytes = c.srcBytes;
        p.outBytes = c.depth > 8 ? c.width * 4 : (c.width * c.depth + 31) / 32 * 4;
        p.channels = &t;
        Bytes stored = randomBytes(rng, c.srcBytes), copy = stored;
        Bytes out(p.outBytes, 0xee), want(p.outBytes, 0xee);
        const uint8_t* row = transformX11RowInPlace(p, stored.data(), out.data());
        transformX11Row(p, copy.data(), want.data());
        EXPECT_EQ(Bytes(row, row + p.outBytes), want) << "path " << int(c.path) << " width "
                                                      << c.width;
    }
}

// Plane rows for the merge: counts the fast merge takes and some it leaves
// to the plain one, outputs shorter and longer than the planes give.
TEST(ReaderFast, MergeMatchesPlain) {
    std::mt19937 rng(4);
    const uint32_t counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 17, 24, 32};
    const uint32_t planeLengths[] = {1, 4, 15, 16, 17, 64, 100};
    for (uint32_t n : counts)
        for (uint32_t L : planeLengths)
            for (uint32_t outBytes : {L * n, (L * n + 3) / 4 * 4, L * n / 2 + 1, L * n + 9}) {
                std::vector<Bytes> planes;
                std::vector<const uint8_t*> ptrs;
                for (uint32_t k = 0; k < n; ++k) planes.push_back(randomBytes(rng, L));
                for (const Bytes& b : planes) ptrs.push_back(b.data());
                Bytes got(outBytes, 0xee), want(outBytes, 0xee);
                ASSERT_EQ(mergePlanes(static_cast<uint8_t>(n), got.data(),
                                      static_cast<int32_t>(outBytes), ptrs.data(),
                                      static_cast<int32_t>(L)),
                          1);
                mergePlanesPlain(static_cast<uint8_t>(n), want.data(),
                                 static_cast<int32_t>(outBytes), ptrs.data(),
                                 static_cast<int32_t>(L));
                EXPECT_EQ(got, want) << n << " planes of " << L << " into " << outBytes;

                // The same planes still in stored order, the first pixel of a
                // byte in its low bit, where the fast merge reads them so.
                if (!mergeReadsLsbFirst(n)) continue;
                uint32_t fast = mergeFastBytes(n, outBytes, L);
                std::vector<Bytes> stored = planes;
                BitFix reverse{0, true, 0, false, false};
                for (Bytes& b : stored) fixBitsPlain(reverse, b.data(), fast);
                std::vector<const uint8_t*> sptrs;
                for (const Bytes& b : stored) sptrs.push_back(b.data());
                for (Simd simd : simdPaths()) {
                    Bytes lsb(outBytes, 0xee), msb(outBytes, 0xee);
                    mergeRow(n, lsb.data(), outBytes, sptrs.data(), L, true, simd.avx2);
                    EXPECT_EQ(lsb, want) << n << " low-bit-first planes of " << L;
                    mergeRow(n, msb.data(), outBytes, ptrs.data(), L, false, simd.avx2);
                    EXPECT_EQ(msb, want) << n << " planes of " << L << " avx2 " << simd.avx2;
                }
            }
}

TEST(ReaderFast, DeepMergeMatchesMergeAndConvert) {
    std::mt19937 rng(5);
    const DeepCase cases[] = {
        {"888 identity", {0xff0000, 0xff00, 0xff}, 24, 256, true},
        {"888 mapped", {0xff0000, 0xff00, 0xff}, 24, 100, false},
        {"565", {0xf800, 0x07e0, 0x001f}, 16, 64, false},
        {"10-10-10", {0x3ff00000, 0xffc00, 0x3ff}, 32, 0, false},
        {"888 of 32", {0xff0000, 0xff00, 0xff}, 32, 0, false},
    };
    for (const DeepCase& c : cases) {
        std::vector<X11Color> map;
        makeColormap(rng, c, &map);
        ChannelTables t;
        buildChannelTables(&t, c.masks, c.colors ? map.data() : nullptr, c.colors);
        const uint32_t n = c.bits;  // planes: one per bit of the pixel value
        for (uint32_t w : {1u, 100u, 128u, 129u, 256u, 300u, 520u})
            for (bool lsbFirst : {false, true}) {
                uint32_t L = (w + 31) / 32 * 4;
                uint32_t merged = (w * n + 31) / 32 * 4;
                std::vector<Bytes> planes, stored;
                std::vector<const uint8_t*> ptrs, sptrs;
                for (uint32_t k = 0; k < n; ++k) planes.push_back(randomBytes(rng, L));
                stored = planes;
                BitFix reverse{0, true, 0, false, false};
                if (lsbFirst)
                    for (Bytes& b : stored) fixBitsPlain(reverse, b.data(), L);
                for (uint32_t k = 0; k < n; ++k) {
                    ptrs.push_back(planes[k].data());
                    sptrs.push_back(stored[k].data());
                }
                RowPlan p = deepPlan(RowPath::DeepBits, w, n, true, false, &t);
                Bytes row(merged), want(w * 4);
                mergePlanesPlain(static_cast<uint8_t>(n), row.data(), static_cast<int32_t>(merged),
                                 ptrs.data(), static_cast<int32_t>(L));
                convertX11RowPlain(p, row.data(), want.data());
                for (Simd simd : simdPaths()) {
                    Bytes got(w * 4, 0xee);
                    ASSERT_TRUE(mergeDeepRow(n, sptrs.data(), L, w, lsbFirst, p, got.data(),
                                             simd.avx2));
                    EXPECT_EQ(got, want) << c.name << " width " << w << " lsbFirst " << lsbFirst
                                         << " avx2 " << simd.avx2;
                }
            }
    }
}

}  // namespace
