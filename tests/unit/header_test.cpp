// The XWD header layer: the in-place byte-order conversions, readHeader's
// checks, and the description fltInfo reports.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "filter/xwdfilter.h"
#include "tests/testcore/testcore.h"
#include "tests/unit/fixtures.h"
#include "tests/unit/hostrec.h"
#include "xwd/header.h"
#include "xwd/layout.h"

using fixtures::Field;
using testcore::Op;

namespace {

// Fixture that empties the test core's state around each test, so calls, files and faults of one
// test cannot show in the next. A reset per test is not enough for the tables below: checkHeader
// and the description helpers reset again for each case, because they look at the call log or the
// live blocks of that case alone.
class Header : public ::testing::Test {
protected:
    void SetUp() override { testcore::reset(); }
    void TearDown() override { testcore::reset(); }
};

// ---------------------------------------------------------------------------
// Conversions

typedef int32_t (*Swap)(void*);

// What one conversion is expected to do: `size` bytes are its block, and each entry of `fields` is
// a run whose bytes it reverses. Bytes of the block that no entry covers must come out unchanged.
struct SwapLayout {
    const char* name;
    Swap swap;
    uint32_t size;
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // offset, width
};

// The four record layouts written out by hand, independently of the structs. X11Header is 25
// four-byte fields; X10Header is seven four-byte fields up to offset 28, then six two-byte ones up
// to 40. X11Color lists bytes 0 to 9 and leaves out 10 and 11, which is how the test learns that
// flags and pad must stay.
std::vector<SwapLayout> swapLayouts() {
    SwapLayout x11{"X11Header", swapX11Header, 100, {}};
    for (uint32_t off = 0; off < 100; off += 4) x11.fields.push_back({off, 4});
    SwapLayout x10{"X10Header", swapX10Header, 40, {}};
    for (uint32_t off = 0; off < 28; off += 4) x10.fields.push_back({off, 4});
    for (uint32_t off = 28; off < 40; off += 2) x10.fields.push_back({off, 2});
    SwapLayout c11{"X11Color", swapX11Color, 12, {{0, 4}, {4, 2}, {6, 2}, {8, 2}}};
    SwapLayout c10{"X10Color", swapX10Color, 8, {{0, 2}, {2, 2}, {4, 2}, {6, 2}}};
    return {x11, x10, c11, c10};
}

// Each conversion reverses the bytes of exactly its listed fields, touches no
// byte around the block, and undoes itself.
TEST_F(Header, SwapsReverseListedFieldsOnly) {
    // A fixed seed makes a failing round repeat with the same bytes on the next run.
    std::mt19937 rng(20240611);
    // The block sits between two runs of 24 random bytes. Since the whole buffer is compared, a
    // write just before or behind the block shows up as a difference too.
    const uint32_t guard = 24;
    for (const SwapLayout& l : swapLayouts()) {
        SCOPED_TRACE(l.name);
        for (int round = 0; round < 50; ++round) {
            std::vector<uint8_t> buf(guard + l.size + guard);
            for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
            const std::vector<uint8_t> original = buf;
            std::vector<uint8_t> expected = buf;
            // The expected bytes are taken from `original`, not from `expected`, which is being
            // overwritten. For X11Color's red, offset 4 and width 2, byte 28 of the buffer gets
            // byte 29 and byte 29 gets byte 28.
            for (const auto& f : l.fields)
                for (uint32_t j = 0; j < f.second; ++j)
                    expected[guard + f.first + j] = original[guard + f.first + f.second - 1 - j];

            // Reversing twice gives back the start, so the second call must restore `original`.
            // The comparison after the first call is an ASSERT because a wrong buffer there would
            // make the second result meaningless.
            EXPECT_EQ(l.swap(buf.data() + guard), RESULT_OK);
            ASSERT_EQ(buf, expected);
            EXPECT_EQ(l.swap(buf.data() + guard), RESULT_OK);
            ASSERT_EQ(buf, original);
        }
        EXPECT_EQ(testcore::liveBlocks(), 0);
    }
}

// Ties the byte reversal to the structs: the layout test above would pass even if a struct member
// had another offset, width or sign. The numbers hold on a host that stores the least significant
// byte first, where 00 00 00 64 reversed reads as 100.
TEST_F(Header, SwapValues) {
    // X11 header: 00 00 00 64 | 00 00 00 07 ...
    std::vector<uint8_t> h = fixtures::x11Header();
    ASSERT_EQ(swapX11Header(h.data()), RESULT_OK);
    X11Header x11;
    memcpy(&x11, h.data(), sizeof x11);
    EXPECT_EQ(x11.header_size, 100u);
    EXPECT_EQ(x11.file_version, 7u);
    EXPECT_EQ(x11.bitmap_pad, 32u);
    EXPECT_EQ(x11.colormap_entries, 256u);

    // X11Color: red 01 02 at offset 4; flags 07 and pad 5A stay.
    uint8_t c[12] = {0, 0, 0, 9, 0x01, 0x02, 0xAB, 0xCD, 0x00, 0xFF, 0x07, 0x5A};
    ASSERT_EQ(swapX11Color(c), RESULT_OK);
    // The bytes are copied into the struct rather than read through a cast pointer, so the byte
    // buffer needs no particular alignment. Red 01 02 then reads as 1 * 256 + 2 = 258.
    X11Color x11c;
    memcpy(&x11c, c, sizeof x11c);
    EXPECT_EQ(x11c.pixel, 9u);
    EXPECT_EQ(x11c.red, 258);
    EXPECT_EQ(x11c.green, 0xABCD);
    EXPECT_EQ(x11c.blue, 0x00FF);
    EXPECT_EQ(c[10], 0x07);
    EXPECT_EQ(c[11], 0x5A);

    // X10 header: window_ncolors FF FF at offset 38 is -1.
    std::vector<uint8_t> x10b = fixtures::x10Header();
    // FF FF reads the same in either byte order, so window_ncolors proves the sign alone. The
    // border width beside it, 01 02, is there to prove that the two-byte fields are reversed.
    fixtures::apply(x10b, {{38, 2, 0xFFFF}, {36, 2, 0x0102}});
    ASSERT_EQ(swapX10Header(x10b.data()), RESULT_OK);
    X10Header x10;
    memcpy(&x10, x10b.data(), sizeof x10);
    EXPECT_EQ(x10.window_ncolors, -1);
    EXPECT_EQ(x10.window_bdrwidth, 0x0102);
    EXPECT_EQ(x10.header_size, 40u);
    EXPECT_EQ(x10.pixmap_width, 10u);

    // X10Color in host order, pixel 1: the file bytes start 00 01.
    X10Color e{1, 0x1234, 0xFF00, 0x00FF};
    uint8_t eb[8];
    memcpy(eb, &e, sizeof eb);
    ASSERT_EQ(swapX10Color(eb), RESULT_OK);
    const uint8_t want[8] = {0x00, 0x01, 0x12, 0x34, 0xFF, 0x00, 0x00, 0xFF};
    EXPECT_EQ(memcmp(eb, want, 8), 0);
}

// ---------------------------------------------------------------------------
// readHeader

struct CheckCase {
    const char* what;
    // Applied in order to a valid header, so a case differs from an accepted one by these fields
    // alone.
    std::vector<Field> changes;
    int32_t result;
    // Zero means the same result as in `result`, so a case cannot use this member to ask for a
    // code of zero.
    int32_t little = 0;  // stored little-endian, where that differs
};

// Runs readHeader on a file made of `file` and returns its code. `block`, when given, receives the
// block with its 16 guard bytes, so it ends up size + 16 long whatever it held before. The core is
// reset on entry but not on exit: ReadHeaderSteps reads the call log after this returns.
int32_t checkHeader(std::vector<uint8_t> file, uint32_t size, std::vector<uint8_t>* block = nullptr,
                    FieldOrder order = FieldOrder::MsbFirst) {
    testcore::reset();
    testcore::addFile("h.xwd", file);
    int32_t h = testcore::openForHost("h.xwd");
    std::vector<uint8_t> local(size + 16, 0xEE);
    // `b` is the caller's vector or the local one, and the assign below refills either with 0xEE.
    // Without that refill, a vector reused from an earlier case could carry old bytes into the
    // guard or the comparison.
    std::vector<uint8_t>& b = block != nullptr ? *block : local;
    b.assign(size + 16, 0xEE);
    // readHeader takes a place for its verdict; the contents are not examined here, the result
    // code is.
    Verdict verdict;
    int32_t rc = readHeader(b.data(), size, h, order, &verdict);
    // With size 0 the scan starts at the first byte, so then every byte of the buffer is guard.
    for (size_t i = size; i < b.size(); ++i)
        if (b[i] != 0xEE) ADD_FAILURE() << "readHeader wrote past the block at " << i;
    EXPECT_EQ(testcore::liveBlocks(), 0);
    testcore::closeForHost(h);
    return rc;
}

// Takes the header by value and returns the changed copy. fixtures::apply wants an
// initializer_list, which cannot be made from a vector, so the changes go in one at a time; of two
// changes to the same bytes the later wins.
std::vector<uint8_t> withChanges(std::vector<uint8_t> h, const std::vector<Field>& changes) {
    for (const Field& f : changes) fixtures::apply(h, {f});
    return h;
}

// The header as stored, and the same header stored little-endian and read
// so: the same host-order block, and the same result unless `little` says.
void expectBothOrders(const std::vector<uint8_t>& bigEndian, uint32_t size, int32_t result,
                      int32_t little) {
    // `size` also picks the layout in littleEndianCopy: 100 means X11 and anything else is treated
    // as X10, so callers must pass 100 or 40.
    std::vector<uint8_t> fromBig, fromLittle;
    EXPECT_EQ(checkHeader(bigEndian, size, &fromBig), result);
    EXPECT_EQ(checkHeader(fixtures::littleEndianCopy(bigEndian, size), size, &fromLittle,
                          FieldOrder::LsbFirst),
              little != 0 ? little : result);
    // Compared for refused headers too. That works because readHeader leaves the block in host
    // order even when a check fails, which ReadHeaderSteps tests on its own.
    EXPECT_EQ(fromBig, fromLittle);
}

TEST_F(Header, ReadHeaderX11Checks) {
    // These two values tell signed from unsigned comparisons. A header_size of TOP is above 100
    // when unsigned but negative when signed, so RESULT_OK for it in big-endian order shows that
    // the field is compared unsigned.
    const uint32_t TOP = 0x80000000u, ALL = 0xFFFFFFFFu;
    // Most limits are tested from both sides. The colormap limit depends on the depth: 257 entries
    // are refused at depth 8 and below, while 4096 pass and 4097 fail above it. Little-endian
    // readings meet further limits, such as a header_size at most 65536 above the fixed 100. The
    // depth cases also set bits_per_pixel to 32, so that the depth decides the result.
    const CheckCase cases[] = {
        {"valid", {}, RESULT_OK},
        {"header_size 99", {{0, 4, 99}}, RESULT_BAD_FORMAT},
        {"header_size 0", {{0, 4, 0}}, RESULT_BAD_FORMAT},
        {"header_size 120 (window name)", {{0, 4, 120}}, RESULT_OK},
        {"header_size unsigned: top bit", {{0, 4, TOP}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"header_size unsigned: all ones", {{0, 4, ALL}}, RESULT_OK, RESULT_BAD_FORMAT},
        // Little-endian readings must look as a writer makes them.
        {"header_size 100 + 65536", {{0, 4, 65636}}, RESULT_OK},
        {"header_size 100 + 65537", {{0, 4, 65637}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"pixmap_depth 32", {{12, 4, 32}, {44, 4, 32}}, RESULT_OK},
        {"pixmap_depth 33", {{12, 4, 33}, {44, 4, 32}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"byte_order 0", {{28, 4, 0}}, RESULT_OK},
        {"byte_order 2", {{28, 4, 2}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"bitmap_bit_order 0", {{36, 4, 0}}, RESULT_OK},
        {"bitmap_bit_order 2", {{36, 4, 2}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"bitmap_unit 16", {{32, 4, 16}}, RESULT_OK},
        {"bitmap_unit 32", {{32, 4, 32}}, RESULT_OK},
        {"bitmap_unit 0", {{32, 4, 0}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"bitmap_unit 64", {{32, 4, 64}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"bits_per_pixel 1", {{44, 4, 1}}, RESULT_OK},
        {"bits_per_pixel 0", {{44, 4, 0}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"bits_per_pixel 33", {{44, 4, 33}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"visual_class 5", {{52, 4, 5}}, RESULT_OK},
        {"visual_class 6", {{52, 4, 6}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"file_version 6", {{4, 4, 6}}, RESULT_BAD_FORMAT},
        {"file_version 0x07000000", {{4, 4, 0x07000000}}, RESULT_BAD_FORMAT},
        {"bytes_per_line 0", {{48, 4, 0}}, RESULT_BAD_FORMAT},
        {"bytes_per_line unsigned", {{48, 4, TOP}}, RESULT_OK},
        {"bytes_per_line all ones", {{48, 4, ALL}}, RESULT_OK},
        {"bytes_per_line not related to width", {{48, 4, 1}}, RESULT_OK},
        {"pixmap_width 0", {{16, 4, 0}}, RESULT_BAD_FORMAT},
        {"pixmap_width unsigned", {{16, 4, TOP}}, RESULT_OK},
        {"pixmap_width all ones", {{16, 4, ALL}}, RESULT_OK},
        {"pixmap_height 0", {{20, 4, 0}}, RESULT_BAD_FORMAT},
        {"pixmap_height unsigned", {{20, 4, TOP}}, RESULT_OK},
        {"ncolors 0", {{76, 4, 0}}, RESULT_OK},
        {"ncolors 256", {{76, 4, 256}}, RESULT_OK},
        {"ncolors 257", {{76, 4, 257}}, RESULT_BAD_FORMAT},
        {"ncolors top bit", {{76, 4, TOP}}, RESULT_BAD_FORMAT},
        {"ncolors all ones", {{76, 4, ALL}}, RESULT_BAD_FORMAT},
        // Deep visuals keep a colormap entry per channel value: up to 4096.
        {"depth 24, ncolors 1024", {{12, 4, 24}, {76, 4, 1024}}, RESULT_OK},
        {"depth 9, ncolors 4096", {{12, 4, 9}, {76, 4, 4096}}, RESULT_OK},
        {"depth 30, ncolors 4097", {{12, 4, 30}, {76, 4, 4097}}, RESULT_BAD_FORMAT},
        {"depth 24, ncolors top bit", {{12, 4, 24}, {76, 4, TOP}}, RESULT_BAD_FORMAT},
        {"depth 8, ncolors 1024", {{12, 4, 8}, {76, 4, 1024}}, RESULT_BAD_FORMAT},
        {"depth 0, ncolors 257", {{12, 4, 0}, {76, 4, 257}}, RESULT_BAD_FORMAT},
        {"bitmap_pad 8", {{40, 4, 8}}, RESULT_OK},
        {"bitmap_pad 16", {{40, 4, 16}}, RESULT_OK},
        {"bitmap_pad 24", {{40, 4, 24}}, RESULT_BAD_FORMAT},
        {"bitmap_pad 0", {{40, 4, 0}}, RESULT_BAD_FORMAT},
        {"bitmap_pad 64", {{40, 4, 64}}, RESULT_BAD_FORMAT},
        {"pixmap_format 0", {{8, 4, 0}}, RESULT_OK},
        {"pixmap_format 1", {{8, 4, 1}}, RESULT_OK},
        {"pixmap_format 3", {{8, 4, 3}}, RESULT_BAD_FORMAT},
        {"pixmap_format top bit", {{8, 4, TOP}}, RESULT_BAD_FORMAT},
        // Fields no check looks at in a big-endian header, and those none
        // looks at in either order.
        {"bitmap_unit 24", {{32, 4, 24}}, RESULT_OK},
        {"unchecked fields at extremes",
         {{12, 4, 0}, {24, 4, ALL}, {28, 4, 9}, {32, 4, 0}, {36, 4, 5}, {44, 4, 3},
          {52, 4, 99}, {56, 4, ALL}, {60, 4, ALL}, {64, 4, ALL}, {68, 4, ALL}, {72, 4, ALL},
          {80, 4, ALL}, {84, 4, ALL}, {88, 4, TOP}, {92, 4, TOP}, {96, 4, ALL}},
         RESULT_OK, RESULT_BAD_FORMAT},
        {"fields unchecked in both orders at extremes",
         {{24, 4, ALL}, {56, 4, ALL}, {60, 4, ALL}, {64, 4, ALL}, {68, 4, ALL}, {72, 4, ALL},
          {80, 4, ALL}, {84, 4, ALL}, {88, 4, TOP}, {92, 4, TOP}, {96, 4, ALL}},
         RESULT_OK},
    };
    // Each case starts from a fresh fixture, so changes do not add up from case to case.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectBothOrders(withChanges(fixtures::x11Header(), c.changes), 100, c.result,
                         c.little);
    }
}

TEST_F(Header, ReadHeaderX10Checks) {
    const uint32_t TOP = 0x80000000u, ALL = 0xFFFFFFFFu;
    // Unlike X11, the planes, width, height and ncolors here are signed. A width of TOP is
    // negative and refused, as 0 is. Planes and ncolors have only an upper limit in big-endian
    // order, so 0x8000, which is -32768, passes the limit of 256 while 0x7FFF, 32767, does not. A
    // little-endian header must also have at least one plane and no negative ncolors.
    const CheckCase cases[] = {
        {"valid", {}, RESULT_OK},
        {"header_size 39", {{0, 4, 39}}, RESULT_BAD_FORMAT},
        {"header_size 0", {{0, 4, 0}}, RESULT_BAD_FORMAT},
        {"header_size 100", {{0, 4, 100}}, RESULT_OK},
        {"header_size unsigned: top bit", {{0, 4, TOP}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"header_size unsigned: all ones", {{0, 4, ALL}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"header_size 40 + 65536", {{0, 4, 65576}}, RESULT_OK},
        {"header_size 40 + 65537", {{0, 4, 65577}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"file_version 7", {{4, 4, 7}}, RESULT_BAD_FORMAT},
        {"file_version 0x06000000", {{4, 4, 0x06000000}}, RESULT_BAD_FORMAT},
        {"display_planes 8", {{12, 4, 8}}, RESULT_OK},
        {"display_planes 9", {{12, 4, 9}}, RESULT_BAD_FORMAT},
        {"display_planes 0", {{12, 4, 0}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"display_planes -1", {{12, 4, ALL}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"display_planes signed: top bit", {{12, 4, TOP}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"display_planes 0x7fffffff", {{12, 4, 0x7FFFFFFF}}, RESULT_BAD_FORMAT},
        {"pixmap_width 0", {{20, 4, 0}}, RESULT_BAD_FORMAT},
        {"pixmap_width signed: top bit", {{20, 4, TOP}}, RESULT_BAD_FORMAT},
        {"pixmap_width -1", {{20, 4, ALL}}, RESULT_BAD_FORMAT},
        {"pixmap_width 0x7fffffff", {{20, 4, 0x7FFFFFFF}}, RESULT_OK},
        {"pixmap_height 0", {{24, 4, 0}}, RESULT_BAD_FORMAT},
        {"pixmap_height signed: top bit", {{24, 4, TOP}}, RESULT_BAD_FORMAT},
        {"pixmap_height 1", {{24, 4, 1}}, RESULT_OK},
        {"window_ncolors 256", {{38, 2, 256}}, RESULT_OK},
        {"window_ncolors 257", {{38, 2, 257}}, RESULT_BAD_FORMAT},
        {"window_ncolors -1", {{38, 2, 0xFFFF}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"window_ncolors -32768", {{38, 2, 0x8000}}, RESULT_OK, RESULT_BAD_FORMAT},
        {"window_ncolors 32767", {{38, 2, 0x7FFF}}, RESULT_BAD_FORMAT},
        {"pixmap_format 1", {{16, 4, 1}}, RESULT_OK},
        {"pixmap_format 2", {{16, 4, 2}}, RESULT_BAD_FORMAT},
        {"pixmap_format top bit", {{16, 4, TOP}}, RESULT_BAD_FORMAT},
        {"unchecked fields at extremes",
         {{8, 4, ALL}, {28, 2, 0xFFFF}, {30, 2, 0x8000}, {32, 2, 0xFFFF}, {34, 2, 0x7FFF},
          {36, 2, 0xFFFF}},
         RESULT_OK},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectBothOrders(withChanges(fixtures::x10Header(), c.changes), 40, c.result,
                         c.little);
    }
}

// The steps around the checks: position 0 first, one read of the block's
// size, a short read before any check, a size of neither variant refused only
// after the read, and the block in host order afterwards, refused or not.
TEST_F(Header, ReadHeaderSteps) {
    std::vector<uint8_t> x11 = fixtures::x11Header();
    std::vector<uint8_t> block;
    testcore::reset();
    testcore::addFile("h.xwd", x11);
    int32_t h = testcore::openForHost("h.xwd");
    // Moves the file off its start, so a readHeader that read from the current position would find
    // 70 bytes instead of 100. This seek by the host is not in the log, which is why exactly one
    // Seek is expected below.
    testcore::seekForHost(h, 30);
    block.assign(100, 0);
    Verdict verdict;
    EXPECT_EQ(readHeader(block.data(), 100, h, FieldOrder::MsbFirst, &verdict), RESULT_OK);
    auto seeks = testcore::calls(Op::Seek);
    auto reads = testcore::calls(Op::Read);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].a, 0);
    EXPECT_EQ(seeks[0].b, 0);
    ASSERT_EQ(reads.size(), 1u);
    // For a read, `a` is the number of bytes asked for and `b` the file position it starts at.
    EXPECT_EQ(reads[0].a, 100);
    EXPECT_EQ(reads[0].b, 0);
    EXPECT_EQ(testcore::position(h), 100);
    testcore::closeForHost(h);

    // Refused, yet converted.
    std::vector<uint8_t> bad = withChanges(x11, {{40, 4, 24}});
    // A pad of 24 fails the check, but its value must still be readable afterwards. Left in file
    // order, 00 00 00 18 would read as 0x18000000 on a little-endian host.
    EXPECT_EQ(checkHeader(bad, 100, &block), RESULT_BAD_FORMAT);
    X11Header converted;
    memcpy(&converted, block.data(), sizeof converted);
    EXPECT_EQ(converted.header_size, 100u);
    EXPECT_EQ(converted.bitmap_pad, 24u);

    // A short read wins over a bad field.
    std::vector<uint8_t> shortBad(bad.begin(), bad.begin() + 99);
    EXPECT_EQ(checkHeader(shortBad, 100), RESULT_READ_FAILED);
    std::vector<uint8_t> x10 = fixtures::x10Header();
    EXPECT_EQ(checkHeader(std::vector<uint8_t>(x10.begin(), x10.begin() + 39), 40),
              RESULT_READ_FAILED);
    EXPECT_EQ(checkHeader({}, 40), RESULT_READ_FAILED);

    // A size of neither variant: read first, then refused.
    std::vector<uint8_t> longer = x11;
    // At 120 bytes the file can fill even the largest size tried, so the refusals below come from
    // the size and not from a short read. Size 0 still has to issue its one read.
    longer.resize(120, 0);
    for (uint32_t size : {0u, 39u, 41u, 99u, 101u, 120u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(checkHeader(longer, size), RESULT_BAD_FORMAT);
        auto r = testcore::calls(Op::Read);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].a, size);
    }
    // Both things are wrong here, 60 bytes for a size of 99 that fits neither variant, and the
    // short read decides the code.
    EXPECT_EQ(checkHeader(std::vector<uint8_t>(x11.begin(), x11.begin() + 60), 99),
              RESULT_READ_FAILED);
}

// ---------------------------------------------------------------------------
// Description

struct DescribeCase {
    const char* what;
    std::vector<uint8_t> file;
    int32_t format;
    // The values ImageInfo must hold: bpp as reported, which can differ from the depth in the
    // file, and dataSize reduced to 32 bits.
    uint32_t width, height, bpp, dataSize;
    bool bigEndianOnly = false;  // stored little-endian: not an XWD file
};

// Runs fltInfo on `file` with an ImageInfo first filled with 0xAA, and checks
// that exactly the described fields changed.
void expectDescription(const DescribeCase& c) {
    SCOPED_TRACE(c.what);
    testcore::reset();
    testcore::addFile("d.xwd", c.file);
    int32_t h = testcore::openForHost("d.xwd");
    hostrec::InfoRequest req;
    hostrec::ImageInfo info;
    // The 0xAA fill marks bytes that nobody wrote. `expected` starts from the same fill and gets
    // just the described fields, so a stray write anywhere in the structure makes the two differ.
    info.fill(0xAA);
    req.setFile(h);
    req.setInfo(&info);
    ASSERT_EQ(hostrec::checkedInfo(req, info), RESULT_OK);

    hostrec::ImageInfo expected;
    expected.fill(0xAA);
    expected.set32(0x00, static_cast<uint32_t>(c.format));
    expected.set32(0x14, c.width);
    expected.set32(0x18, c.height);
    expected.set32(0x1C, c.bpp);
    expected.set32(0x24, c.dataSize);
    memcpy(expected.bytes + hostrec::image_info::kCompression, "None", 5);  // the other 15 bytes stay
    expected.set32(0x3C, 0);
    expected.set32(0x40, 1);
    // Byte by byte instead of one memcmp, so a failure names the offset that is wrong.
    for (size_t i = 0; i < sizeof info.bytes; ++i)
        EXPECT_EQ(info.bytes[i], expected.bytes[i]) << "ImageInfo byte 0x" << std::hex << i;
    EXPECT_STREQ(info.compression(), "None");
    // fltInfo must leave the file just behind the fixed header, at 100 or 40, even when
    // header_size says that the header is longer.
    uint32_t fixed = c.format == FORMAT_XWD_X11 ? 100 : 40;
    EXPECT_EQ(testcore::position(h), fixed);
    EXPECT_EQ(testcore::liveBlocks(), 0);
    // The handle belongs to the host, which opened it, so fltInfo may not close it.
    EXPECT_TRUE(testcore::calls(Op::Close).empty());
}

// fltInfo finds a header stored little-endian and describes it as the same
// header stored as the format has it, or, for values no writer produces,
// refuses it and leaves ImageInfo as it was.
void expectBothOrders(const DescribeCase& c) {
    expectDescription(c);
    SCOPED_TRACE("stored little-endian");
    DescribeCase little = c;
    little.file = fixtures::littleEndianCopy(c.file, c.format == FORMAT_XWD_X11 ? 100 : 40);
    // Values that a little-endian reading does not accept end in a refusal, so the description is
    // compared for the other cases alone and the rest of this function tests the refusal.
    if (!c.bigEndianOnly) return expectDescription(little);
    testcore::reset();
    testcore::addFile("d.xwd", little.file);
    int32_t h = testcore::openForHost("d.xwd");
    hostrec::InfoRequest req;
    hostrec::ImageInfo info, untouched;
    info.fill(0xAA);
    untouched.fill(0xAA);
    req.setFile(h);
    req.setInfo(&info);
    EXPECT_EQ(hostrec::checkedInfo(req, info), RESULT_BAD_FORMAT);
    EXPECT_EQ(memcmp(info.bytes, untouched.bytes, sizeof info.bytes), 0);
    EXPECT_EQ(testcore::liveBlocks(), 0);
}

TEST_F(Header, DescribeX11) {
    auto x11 = [](std::vector<Field> changes) {
        return withChanges(fixtures::x11Header(), changes);
    };
    const uint32_t ALL = 0xFFFFFFFFu;
    // The data size is bytes_per_line * pixmap_height modulo 2^32: 4 * 3 = 12 for the fixture, and
    // 0x10001 * 0x10000 = 0x100010000, which keeps 0x10000. Depths up to 8 are reported unchanged,
    // larger ones as 32.
    const DescribeCase cases[] = {
        {"fixture", x11({}), FORMAT_XWD_X11, 4, 3, 8, 12},
        {"depth 24 is 32 bits", x11({{12, 4, 24}}), FORMAT_XWD_X11, 4, 3, 32, 12},
        {"depth 0 as is", x11({{12, 4, 0}}), FORMAT_XWD_X11, 4, 3, 0, 12, true},
        {"depth 3 as is", x11({{12, 4, 3}}), FORMAT_XWD_X11, 4, 3, 3, 12},
        {"depth 9 is 32 bits", x11({{12, 4, 9}}), FORMAT_XWD_X11, 4, 3, 32, 12},
        {"depth 16 is 32 bits", x11({{12, 4, 16}}), FORMAT_XWD_X11, 4, 3, 32, 12},
        {"depth compared unsigned", x11({{12, 4, ALL}}), FORMAT_XWD_X11, 4, 3, 32, 12, true},
        {"3 rows of 12 bytes", x11({{48, 4, 12}}), FORMAT_XWD_X11, 4, 3, 8, 36},
        // An XYPixmap's data is pixmap_depth such planes: the size is one plane's.
        {"XYPixmap: one plane", x11({{8, 4, 1}, {48, 4, 12}}), FORMAT_XWD_X11, 4, 3, 8, 36},
        {"data size keeps the low 32 bits", x11({{20, 4, 0x10000}, {48, 4, 0x10001}}),
         FORMAT_XWD_X11, 4, 0x10000, 8, 0x10000},
        {"nothing validated big-endian", x11({{16, 4, 0}, {20, 4, ALL}, {8, 4, 7}, {40, 4, 24},
                                   {76, 4, ALL}, {0, 4, 0xFFFFFF64u}}),
         FORMAT_XWD_X11, 0, ALL, 8, ALL * 4u, true},
    };
    for (const DescribeCase& c : cases) expectBothOrders(c);
}

TEST_F(Header, DescribeX10) {
    auto x10 = [](std::vector<Field> changes) {
        return withChanges(fixtures::x10Header(), changes);
    };
    const uint32_t ALL = 0xFFFFFFFFu;
    // The size is ((width * planes + 31) >> 5) * 4 * height, each step modulo 2^32. Width 33 with
    // 8 planes gives 264 + 31 = 295, shifted 9, so 36 bytes a row. With -1 planes and width 1 the
    // product is 0xFFFFFFFF, adding 31 wraps to 30, and the shift leaves 0. With width 32 a row is
    // 4 bytes, and 4 * 0x40000001 wraps to 4.
    const DescribeCase cases[] = {
        {"width 10, one plane, height 2", x10({}), FORMAT_XWD_X10, 10, 2, 1, 8},
        {"width 33, 8 planes", x10({{12, 4, 8}, {20, 4, 33}, {24, 4, 1}}), FORMAT_XWD_X10,
         33, 1, 8, 36},
        {"width 33, 8 planes, 3 rows", x10({{12, 4, 8}, {20, 4, 33}, {24, 4, 3}}),
         FORMAT_XWD_X10, 33, 3, 8, 108},
        // The rows as Z stores them, whatever the format: the XY file above
        // holds 8 planes of 8-byte rows, a Z file 36-byte rows.
        {"Z format, width 33, 8 planes", x10({{12, 4, 8}, {16, 4, 1}, {20, 4, 33}, {24, 4, 1}}),
         FORMAT_XWD_X10, 33, 1, 8, 36},
        {"24 planes reported as 24", x10({{12, 4, 24}, {20, 4, 1}, {24, 4, 1}}),
         FORMAT_XWD_X10, 1, 1, 24, 4, true},
        {"planes -1 reported as is", x10({{12, 4, ALL}, {20, 4, 1}}), FORMAT_XWD_X10, 1, 2,
         ALL, 0, true},
        // (0x7fffffff + 31) >> 5 taken unsigned is 0x04000000.
        {"shift is unsigned", x10({{20, 4, 0x7FFFFFFF}, {24, 4, 1}}), FORMAT_XWD_X10,
         0x7FFFFFFF, 1, 1, 0x10000000},
        {"product wraps", x10({{12, 4, 2}, {20, 4, 0x80000000u}}), FORMAT_XWD_X10,
         0x80000000u, 2, 2, 0, true},
        {"plus 31 wraps", x10({{20, 4, ALL}}), FORMAT_XWD_X10, ALL, 2, 1, 0, true},
        {"height wraps", x10({{20, 4, 32}, {24, 4, 0x40000001}}), FORMAT_XWD_X10, 32,
         0x40000001, 1, 4},
        {"nothing validated big-endian", x10({{12, 4, 9}, {16, 4, 5}, {38, 2, 0x7FFF}, {0, 4, 0xFFFFFF28u}}),
         FORMAT_XWD_X10, 10, 2, 9, 12 * 2, true},
    };
    for (const DescribeCase& c : cases) expectBothOrders(c);
}

// A fixed header that does not arrive whole: a read failure, ImageInfo as the
// host left it.
TEST_F(Header, DescribeShortHeader) {
    struct Case {
        std::vector<uint8_t> full;
        size_t length;
        // describeX11 or describeX10, matching the variant of `full`; `length` is how many of its
        // bytes the file keeps.
        int32_t (*describe)(int32_t, FieldOrder, ImageDescription*);
    };
    std::vector<Case> cases;
    // 8 bytes are just the signature fltInfo needs, and 99 is one byte short of the whole header.
    for (size_t n : {0u, 8u, 50u, 99u}) cases.push_back({fixtures::x11Header(), n, describeX11});
    for (size_t n : {0u, 8u, 39u}) cases.push_back({fixtures::x10Header(), n, describeX10});
    // Stored little-endian, the signature with less than a fixed header after
    // it is no XWD file; fltInfo needs its eight bytes to get that far.
    for (const Case& c : cases) {
        for (int run = 0; run < 4; ++run) {
            // The four runs are every pairing of the two choices: 0 and 2 call the describe
            // function itself, 1 and 3 go through fltInfo, and 2 and 3 use the little-endian copy.
            const bool direct = run % 2 == 0, little = run >= 2;
            SCOPED_TRACE(testing::Message() << c.full.size() << " cut at " << c.length
                                            << (direct ? " describe" : " fltInfo")
                                            << (little ? " little-endian" : ""));
            // Converted while still whole and cut afterwards, because littleEndianCopy reads
            // header_size and the colour count at their fixed offsets without checking that the
            // bytes are there.
            const std::vector<uint8_t> full =
                little ? fixtures::littleEndianCopy(c.full, static_cast<uint32_t>(c.full.size()))
                       : c.full;
            const FieldOrder order = little ? FieldOrder::LsbFirst : FieldOrder::MsbFirst;
            // A direct call is told the order, so even an empty file gives RESULT_BAD_FORMAT when
            // little-endian. fltInfo has to find the order in the signature first: at length 0 it
            // reports RESULT_READ_FAILED, from 8 bytes on RESULT_BAD_FORMAT.
            const int32_t want = little && (direct || c.length >= 8) ? RESULT_BAD_FORMAT
                                                                     : RESULT_READ_FAILED;
            testcore::reset();
            testcore::addFile("d.xwd", std::vector<uint8_t>(full.begin(), full.begin() + c.length));
            int32_t h = testcore::openForHost("d.xwd");
            hostrec::InfoRequest req;
            hostrec::ImageInfo info;
            info.fill(0xAA);
            req.setFile(h);
            req.setInfo(&info);
            ImageDescription d;
            memset(&d, 0xAA, sizeof d);
            // Just one of the two calls runs, yet both outputs are checked below; the one not
            // passed in this run keeps its fill in any case.
            EXPECT_EQ(direct ? c.describe(h, order, &d) : hostrec::checkedInfo(req, info), want);
            ImageDescription dUntouched;
            memset(&dUntouched, 0xAA, sizeof dUntouched);
            EXPECT_EQ(memcmp(&d, &dUntouched, sizeof d), 0);
            hostrec::ImageInfo untouched;
            untouched.fill(0xAA);
            EXPECT_EQ(memcmp(info.bytes, untouched.bytes, sizeof info.bytes), 0);
            EXPECT_EQ(testcore::liveBlocks(), 0);
        }
    }
}

}  // namespace
