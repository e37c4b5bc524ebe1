// The routines of every instruction set this processor runs against the
// plain byte-by-byte and pixel-by-pixel ones, on random rows, and whole
// loads through both.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reader/channels.h"
#include "reader/cpu.h"
#include "reader/merge.h"
#include "reader/planes.h"
#include "reader/routines.h"
#include "reader/transform.h"
#include "tests/unit/reader_support.h"

namespace {

using readertest::Load;
using readertest::X11Fields;

using Bytes = std::vector<uint8_t>;

// The low byte of successive generator words. Tests seed their own std::mt19937 with a fixed
// number, whose sequence the standard defines, so a failing row comes back on the next run.
Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The instruction sets to try: SSE2 up to the widest this processor runs.
std::vector<Isa> fastIsas() {
    // Counting starts at 1, so the plain set is not compared with itself. When cpuIsa() is 0 the
    // list is empty, and the loops over it pass without checking anything.
    std::vector<Isa> sets;
    for (uint32_t i = 1; i <= static_cast<uint32_t>(cpuIsa()); ++i) sets.push_back(static_cast<Isa>(i));
    return sets;
}
// The reference side of the comparisons: what these routines produce is taken as the wanted
// result.
const IsaRoutines& plain() { return isaRoutines(Isa::Plain); }

// The plain merge, which gathers the planes into a cleared row one bit at a
// time: the reference every instruction set's merge must match.
void mergePlanesPlain(uint32_t n, uint8_t* out, uint32_t outBytes, const uint8_t* const* planes,
                      uint32_t planeBytes) {
    // The closing false says that the first pixel of a plane byte sits in its high bit; callers
    // with low-bit-first planes must pass the unreversed copy here.
    plain().merge(n, out, outBytes, planes, planeBytes, false);
}

// Lengths sit just below, on and above 16 and 32 bytes, where a vector loop hands over to its
// tail. 0 must touch nothing, and 1027 is 64 * 16 + 3, a long run with three bytes left over.
const uint32_t kLengths[] = {0, 1, 2, 3, 5, 15, 16, 17, 31, 33, 64, 100, 1027};

// Both routines work in place on copies of one random row. Lengths that are no multiple of the
// unit, such as 5 bytes in units of 4, also require the same treatment of the leftover bytes.
TEST(ReaderFast, FixBitsMatchesPlain) {
    // Every fix the planner makes, and combinations it does not.
    const BitFix fixes[] = {
        {0, true, 0}, {2, false, 0}, {4, false, 0}, {2, true, 0}, {4, true, 0},
        {0, false, 4}, {0, false, 2}, {4, true, 2},  {2, false, 4}, {0, false, 0},
    };
    std::mt19937 rng(1);
    for (BitFix fix : fixes)
        for (Isa isa : fastIsas())
            for (uint32_t n : kLengths) {
                // Four bytes beyond n belong to the buffers and to the comparison but not to the
                // call, so a routine that writes past its length is caught.
                Bytes row = randomBytes(rng, n + 4), want = row;
                isaRoutines(isa).fix(fix, row.data(), n);
                plain().fix(fix, want.data(), n);
                EXPECT_EQ(row, want) << "unit " << fix.unitBytes << " reverse " << fix.reverseBits
                                     << " reorder " << fix.reorder << " isa " << int(isa)
                                     << " n " << n;
            }
}

// One pixel layout with its colormap. The map may be smaller than a channel's range: 7 entries
// under a 4-bit mask leave channel values 7 to 15 without an entry, and the routines must agree on
// those too.
struct DeepCase {
    const char* name;
    uint32_t masks[3];  // red, green, blue
    uint32_t bits;      // source bits per pixel
    uint32_t colors;    // colormap entries: 0 none
    bool identityMap;   // a ramp: entry v holds v * 65535 / (colors - 1) in every channel
};

// The ramps matter because of their high bytes. With 256 entries, entry v is v * 257, whose high
// byte is v itself; with 1024, entry 4 is 4 * 65535 / 1023 = 256, high byte 1, which is 4 >> 2.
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
    {"10-10-10 ramp", {0x3ff00000, 0xffc00, 0x3ff}, 32, 1024, true},  // levels: the top 8 bits
    {"bgr 10-10-10 ramp", {0x3ff, 0xffc00, 0x3ff00000}, 32, 1024, true},
    {"12-10-8 ramp", {0xfff00000, 0xffc00, 0x3ff}, 32, 4096, true},
    {"wide channels", {0xffff0000, 0xff00, 0xff}, 32, 0, false},
};

// Fills the map with either a ramp or random colours. A count of 0 leaves it empty and skips the
// loop; a count of 1 must not be used, since the ramp divides by colors - 1.
void makeColormap(std::mt19937& rng, const DeepCase& c, std::vector<X11Color>* map) {
    map->resize(c.colors);
    for (uint32_t i = 0; i < c.colors; ++i) {
        X11Color& e = (*map)[i];
        e.pixel = i;
        // A server's ramp: 0..colors-1 spread over the 16-bit range.
        const uint16_t ramp = static_cast<uint16_t>(i * 65535u / (c.colors - 1));
        e.red = c.identityMap ? ramp : static_cast<uint16_t>(rng());
        e.green = c.identityMap ? ramp : static_cast<uint16_t>(rng());
        e.blue = c.identityMap ? ramp : static_cast<uint16_t>(rng());
        e.flags = 7;
        e.pad = 0;
    }
}

// Builds by hand the plan for one row of deep pixels, so a test can pick path, byte order and
// instruction set freely. The plan keeps the pointer t, so the tables must outlive it.
RowPlan deepPlan(RowPath path, uint32_t width, uint32_t bits, bool msb, const ChannelTables* t,
                 Isa isa) {
    RowPlan p{};
    p.path = path;
    p.width = width;
    p.depth = 24;
    p.srcBits = bits;
    p.msbBytes = msb;
    // No repair of the stored bytes: the source is taken as it stands, and its byte order is told
    // through msbBytes alone.
    p.fix = BitFix{0, false, 0};
    // Exact for whole-byte pixels: 7 pixels of 24 bits take 21 bytes. The output is four bytes a
    // pixel whatever the source width.
    p.srcBytes = width * bits / 8;
    p.outBytes = width * 4;
    p.channels = t;
    // Comes last, when the fields describing the row are filled in. It also supplies p.convert,
    // which nothing above sets.
    chooseRowRoutines(&p, isa);
    return p;
}

// For each layout the chosen p.convert and convertX11RowPlain get the same plan and the same
// source, so a difference can only come from the routine.
TEST(ReaderFast, DeepRowsMatchPlain) {
    std::mt19937 rng(2);
    const uint32_t widths[] = {1, 7, 15, 16, 17, 33, 100};
    for (const DeepCase& c : kDeep) {
        std::vector<X11Color> map;
        makeColormap(rng, c, &map);
        ChannelTables t;
        // A layout without colours passes a null map and a count of 0, so the tables are built
        // from the masks alone.
        buildChannelTables(&t, c.masks, c.colors ? map.data() : nullptr, c.colors);
        // Z rows of wide pixels, and merged XY rows of packed ones.
        std::vector<RowPath> paths{RowPath::DeepWide, RowPath::DeepBits};
        // Keeping 32-bit pixels as they are is only tried where the tables report identity; with
        // any other tables the colours would have to change.
        if (t.identity && c.bits == 32) paths.push_back(RowPath::DeepKeep32);
        for (RowPath path : paths)
            for (bool msb : {false, true})
                for (Isa isa : fastIsas())
                    for (uint32_t w : widths) {
                        RowPlan p = deepPlan(path, w, c.bits, msb, &t, isa);
                        Bytes src = randomBytes(rng, p.srcBytes);
                        // Both outputs start as 0xee, so a byte that one routine writes and the
                        // other skips shows up as a difference instead of matching by chance on
                        // zero.
                        Bytes got(p.outBytes, 0xee), want(p.outBytes, 0xee);
                        p.convert(p, src.data(), got.data());
                        convertX11RowPlain(p, src.data(), want.data());
                        EXPECT_EQ(got, want) << c.name << " path " << int(path) << " msb " << msb
                                             << " isa " << int(isa) << " width " << w;
                    }
    }
}

// Runs the in-place transform against the one with a separate output. Copy rows and deep rows both
// take part, with source rows longer than, equal to and shorter than the host row.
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
    // srcBytes is given by hand because it need not match the host row: 61 one-bit pixels need 8
    // host bytes but one case stores 12, and 30 eight-bit pixels are stored in 30 bytes but need
    // 32.
    const Case cases[] = {
        {RowPath::Copy, 8, 8, 33, 36, false, {0, false, 0}},
        {RowPath::Copy, 1, 1, 61, 8, false, {0, true, 0}},
        {RowPath::Copy, 1, 1, 61, 12, true, {4, true, 0}},
        {RowPath::Copy, 4, 4, 9, 8, false, {0, false, 4}},
        {RowPath::Copy, 8, 8, 30, 30, false, {0, false, 0}},  // shorter than the host row
        {RowPath::DeepKeep32, 24, 32, 17, 68, false, {0, false, 0}},
        {RowPath::DeepKeep32, 24, 32, 17, 68, true, {0, false, 0}},
        {RowPath::DeepWide, 24, 32, 17, 68, true, {0, false, 0}},
    };
    for (const Case& c : cases)
    for (Isa isa : {Isa::Plain, cpuIsa()}) {
        RowPlan p{};
        p.path = c.path;
        p.width = c.width;
        p.depth = c.depth;
        p.srcBits = c.bits;
        p.msbBytes = c.msb;
        p.fix = c.fix;
        p.srcBytes = c.srcBytes;
        // Deep rows take four bytes a pixel; the others are rounded up to four bytes. 33 pixels of
        // 8 bits give (264 + 31) / 32 * 4 = 36.
        p.outBytes = c.depth > 8 ? c.width * 4 : (c.width * c.depth + 31) / 32 * 4;
        p.channels = &t;
        chooseRowRoutines(&p, isa);
        // The second transform gets its own copy, because the in-place one may change the stored
        // bytes it works on.
        Bytes stored = randomBytes(rng, c.srcBytes), copy = stored;
        Bytes out(p.outBytes, 0xee), want(p.outBytes, 0xee);
        // The finished row is where the returned pointer says, not necessarily in `out`, so the
        // comparison below reads through `row`.
        const uint8_t* row = transformX11RowInPlace(p, stored.data(), out.data());
        transformX11Row(p, copy.data(), want.data());
        EXPECT_EQ(Bytes(row, row + p.outBytes), want) << "path " << int(c.path) << " width "
                                                      << c.width << " isa " << int(isa);
    }
}

// Plane rows for the merge: counts the fast merge takes and some it leaves
// to the plain one, outputs shorter and longer than the planes give.
TEST(ReaderFast, MergeMatchesPlain) {
    std::mt19937 rng(4);
    const uint32_t counts[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12,
                               14, 15, 16, 17, 20, 23, 24, 25, 30, 31, 32};
    // 32 and 48: one 256-pixel block alone, and one with a 128-pixel block after it.
    const uint32_t planeLengths[] = {1, 4, 15, 16, 17, 32, 48, 64, 100};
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
                mergePlanesPlain(n, want.data(), outBytes, ptrs.data(), L);
                EXPECT_EQ(got, want) << n << " planes of " << L << " into " << outBytes;

                // The same planes still in stored order, the first pixel of a
                // byte in its low bit, where the fast merge reads them so.
                if (!mergeReadsLsbFirst(n)) continue;
                uint32_t fast = mergeFastBytes(n, outBytes, L);
                std::vector<Bytes> stored = planes;
                BitFix reverse{0, true, 0};
                for (Bytes& b : stored) fixBitsPlain(reverse, b.data(), fast);
                std::vector<const uint8_t*> sptrs;
                for (const Bytes& b : stored) sptrs.push_back(b.data());
                for (Isa isa : fastIsas()) {
                    const IsaRoutines& r = isaRoutines(isa);
                    ASSERT_TRUE(r.mergeReadsStored);
                    Bytes lsb(outBytes, 0xee), msb(outBytes, 0xee);
                    r.merge(n, lsb.data(), outBytes, sptrs.data(), L, true);
                    EXPECT_EQ(lsb, want) << n << " low-bit-first planes of " << L;
                    r.merge(n, msb.data(), outBytes, ptrs.data(), L, false);
                    EXPECT_EQ(msb, want) << n << " planes of " << L << " isa " << int(isa);
                }
            }
}

// Every plane count from 4 to 32 merges whole 128-pixel blocks many bits at
// a time and reads low-bit-first rows so; only the row's last bytes go bit
// by bit.
TEST(ReaderFast, EveryCountFromFourHasAFastMerge) {
    for (uint32_t n = 4; n <= 32; ++n) {
        EXPECT_TRUE(mergeReadsLsbFirst(n)) << n << " planes";
        EXPECT_EQ(mergeFastBytes(n, 64 * n, 64), 64u) << n << " planes";
        EXPECT_EQ(mergeFastBytes(n, 70 * n, 70), 64u) << n << " planes";
        EXPECT_EQ(mergeFastBytes(n, 40 * n, 70), 32u) << n << " planes, a short output row";
    }
}

// Checks the fused routine, which goes from planes to host pixels in one call, against two plain
// steps: merge the planes into a packed row, then convert that row.
TEST(ReaderFast, DeepMergeMatchesMergeAndConvert) {
    std::mt19937 rng(5);
    // Here bits is also the number of planes, so counts such as 9, 15 and 31 give pixels that
    // straddle bytes. With 20 planes under ff0000 only bits 16 to 19 can be set, so red never
    // exceeds 15.
    const DeepCase cases[] = {
        {"888 identity", {0xff0000, 0xff00, 0xff}, 24, 256, true},
        {"888 mapped", {0xff0000, 0xff00, 0xff}, 24, 100, false},
        {"565", {0xf800, 0x07e0, 0x001f}, 16, 64, false},
        {"10-10-10", {0x3ff00000, 0xffc00, 0x3ff}, 32, 0, false},
        {"888 of 32", {0xff0000, 0xff00, 0xff}, 32, 0, false},
        // Masks wider than the planes: no value has the bits red takes.
        {"888 of 16", {0xff0000, 0xff00, 0xff}, 16, 0, false},
        {"888 of 20", {0xff0000, 0xff00, 0xff}, 20, 256, true},
        {"888 of 26", {0xff0000, 0xff00, 0xff}, 26, 0, false},
        {"555", {0x7c00, 0x03e0, 0x001f}, 15, 0, false},
        {"333", {0x1c0, 0x38, 0x7}, 9, 0, false},
        {"444 overlapping", {0xff0, 0x0ff, 0xf0f}, 12, 0, false},
        {"10-10-10 of 30", {0x3ff00000, 0xffc00, 0x3ff}, 30, 0, false},
        {"10-10-10 ramp of 30", {0x3ff00000, 0xffc00, 0x3ff}, 30, 1024, true},
        {"zero red", {0, 0xff00, 0xff}, 31, 0, false},
    };
    for (const DeepCase& c : cases) {
        std::vector<X11Color> map;
        makeColormap(rng, c, &map);
        ChannelTables t;
        buildChannelTables(&t, c.masks, c.colors ? map.data() : nullptr, c.colors);
        const uint32_t n = c.bits;  // planes: one per bit of the pixel value
        for (uint32_t w : {1u, 100u, 128u, 129u, 256u, 300u, 520u})
            for (bool lsbFirst : {false, true}) {
                // Plane rows and the merged row are both padded to 32 bits. For 129 pixels in 9
                // planes, L is 160 / 32 * 4 = 20 and merged is 1192 / 32 * 4 = 148.
                uint32_t L = (w + 31) / 32 * 4;
                uint32_t merged = (w * n + 31) / 32 * 4;
                std::vector<Bytes> planes, stored;
                std::vector<const uint8_t*> ptrs, sptrs;
                // The padding is random as well: at width 1, 31 stray bits follow the pixel in
                // each plane, and none may reach the output.
                for (uint32_t k = 0; k < n; ++k) planes.push_back(randomBytes(rng, L));
                stored = planes;
                BitFix reverse{0, true, 0};
                // Unlike the plain merge test, the whole plane row is reversed here, so mergeDeep
                // has to read its tail low bit first too.
                if (lsbFirst)
                    for (Bytes& b : stored) fixBitsPlain(reverse, b.data(), L);
                for (uint32_t k = 0; k < n; ++k) {
                    ptrs.push_back(planes[k].data());
                    sptrs.push_back(stored[k].data());
                }
                RowPlan p = deepPlan(RowPath::DeepBits, w, n, true, &t, Isa::Plain);
                Bytes row(merged), want(w * 4);
                mergePlanesPlain(n, row.data(), merged, ptrs.data(), L);
                convertX11RowPlain(p, row.data(), want.data());
                for (Isa isa : fastIsas()) {
                    Bytes got(w * 4, 0xee);
                    // A true result is required at every width, down to a single pixel, so the
                    // routine has to finish rows that are too narrow for a full block by itself.
                    ASSERT_TRUE(isaRoutines(isa).mergeDeep(n, sptrs.data(), L, w, lsbFirst, p,
                                                           got.data()));
                    EXPECT_EQ(got, want) << c.name << " planes " << n << " width " << w
                                         << " lsbFirst " << lsbFirst << " isa " << int(isa);
                }
            }
    }
}

// A whole load through the best routines and through the plain ones: the
// same rows. Deep XYPixmap images of every plane count from 9 to 32, wide
// enough for the fused merge's blocks, with the usual 8-bit masks (wider
// than most of these depths) and no colormap.
TEST(ReaderFast, DeepXYLoadsMatchPlain) {
    std::mt19937 rng(6);
    for (uint32_t depth = 9; depth <= 32; ++depth)
        for (uint32_t order : {0u, 1u, 2u, 3u}) {
            // The two low bits of `order` give the four combinations: 2, for instance, is byte
            // order 1 with bit order 0. Where the two differ, plane bytes may need reordering as
            // well as bit reversal.
            const uint32_t byteOrder = order >> 1, bitOrder = order & 1;
            X11Fields f;
            f.pixmap_format = 1;
            f.pixmap_depth = depth;
            f.pixmap_width = 300;
            f.pixmap_height = 2;
            // 300 bits need 38 bytes, padded to 40 for 32-bit units; the last 20 bits of a plane
            // row are random filler.
            f.bytes_per_line = 40;
            f.bitmap_unit = 32;
            f.bitmap_pad = 32;
            f.byte_order = byteOrder;
            f.bitmap_bit_order = bitOrder;
            f.visual_class = 4;
            f.red_mask = 0xff0000;
            f.green_mask = 0xff00;
            f.blue_mask = 0xff;
            Bytes data = randomBytes(rng, size_t{depth} * f.pixmap_height * f.bytes_per_line);
            Bytes file = readertest::x11File(f, {}, data);
            testcore::reset();
            Load best, base;
            best.keepBytes = base.keepBytes = f.pixmap_width * 4;
            ASSERT_EQ(best.runWith(file, cpuIsa()), RESULT_OK);
            ASSERT_EQ(base.runWith(file, Isa::Plain), RESULT_OK);
            // Row counts are asserted first, since the loop below indexes both lists.
            ASSERT_EQ(best.rows.size(), 2u);
            ASSERT_EQ(base.rows.size(), 2u);
            for (size_t r = 0; r < 2; ++r)
                EXPECT_EQ(best.rows[r].bytes, base.rows[r].bytes)
                    << depth << " planes, byte order " << byteOrder << ", bit order "
                    << bitOrder << ", row " << r;
        }
}

// 16 planes under the masks ff0000/ff00/ff: no 16-bit value has bits under
// the red mask, so red is 0, blue the low byte and green the high one.
TEST(ReaderFast, SixteenPlanesUnderWideMasksHaveNoRed) {
    const uint32_t width = 256;
    std::vector<uint32_t> values(width);
    // The multiplier is odd, so the 256 products stay distinct modulo 65536. Pixel 1 is 0x9e37 and
    // pixel 2 is 0x3c6e.
    for (uint32_t x = 0; x < width; ++x) values[x] = (x * 0x9e37u) & 0xffff;
    X11Fields f;
    f.pixmap_format = 1;
    f.pixmap_depth = 16;
    f.pixmap_width = width;
    f.pixmap_height = 1;
    f.bytes_per_line = width / 8;
    f.byte_order = 1;  // with bit order MSBFirst: planes as stored
    f.bitmap_unit = 32;
    f.bitmap_pad = 32;
    f.visual_class = 4;
    f.red_mask = 0xff0000;
    f.green_mask = 0xff00;
    f.blue_mask = 0xff;
    // Planes most significant first, pixel x at bit 7 - x % 8 of byte x / 8.
    Bytes data;
    for (uint32_t j = 0; j < 16; ++j) {
        // Plane j carries bit 15 - j of the values. Pixel 1, 0x9e37, has its top bit set, so plane
        // 0 gets 0x40 in its first byte.
        Bytes plane(width / 8, 0);
        for (uint32_t x = 0; x < width; ++x)
            if ((values[x] >> (15 - j)) & 1) plane[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        data.insert(data.end(), plane.begin(), plane.end());
    }
    Bytes file = readertest::x11File(f, {}, data);
    for (Isa isa : {Isa::Plain, cpuIsa()}) {
        testcore::reset();
        Load load;
        load.keepBytes = width * 4;
        ASSERT_EQ(load.runWith(file, isa), RESULT_OK);
        ASSERT_EQ(load.rows.size(), 1u);
        const Bytes& row = load.rows[0].bytes;
        for (uint32_t x = 0; x < width; ++x) {
            // Host pixels are blue, green, red and a zero byte: 0x9e37 must arrive as 37 9e 00 00.
            const Bytes want = {static_cast<uint8_t>(values[x]),
                                static_cast<uint8_t>(values[x] >> 8), 0, 0};
            ASSERT_EQ(Bytes(row.begin() + 4 * x, row.begin() + 4 * x + 4), want)
                << "pixel " << x << " isa " << int(isa);
        }
    }
    testcore::reset();
    Load load;
    load.keepBytes = width * 4;
    ASSERT_EQ(load.run(file), RESULT_OK);  // fltLoad itself takes the best routines
    ASSERT_EQ(load.rows.size(), 1u);
    // Offset 4 * x + 2 is the red byte; the other channels were compared in full above.
    for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(load.rows[0].bytes[4 * x + 2], 0) << x;
}

}  // namespace
