// The row fix and the row conversions of every instruction set against the
// plain ones: random stored rows of every pixel width the readers take, to
// every depth from 1 to 32, with random fixes, byte orders, channel masks
// and colormaps. Any difference aborts.
#include <string.h>

#include <vector>

#include "reader/transform.h"
#include "tests/fuzz/fuzz_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPackedBits[] = {1, 2, 4, 8};
constexpr uint32_t kWideBits[] = {16, 24, 32};

uint32_t hostBytes(uint32_t width, uint32_t depth) {
    return depth > 8 ? width * 4 : static_cast<uint32_t>((uint64_t{width} * depth + 31) / 32 * 4);
}

// A plan as planX11 and readPixels make them: the path, the source pixel
// width and the depth agree.
bool drawPlan(fuzz::Cursor& in, RowPlan* p) {
    *p = RowPlan{};
    p->path = static_cast<RowPath>(in.u8() % ROW_PATH_COUNT);
    p->width = 1 + in.u16() % 1500;
    p->msbBytes = in.u8() & 1;
    const uint8_t pick = in.u8();
    switch (p->path) {
    case RowPath::Copy:
        p->srcBits = p->depth = kPackedBits[pick % 4];
        break;
    case RowPath::RepackBits:
        p->srcBits = kPackedBits[pick % 4];
        p->depth = 1 + pick / 4 % p->srcBits;
        if (p->depth == p->srcBits) return false;
        break;
    case RowPath::RepackWide:
        p->srcBits = kWideBits[pick % 3];
        p->depth = 1 + pick / 3 % 8;
        break;
    case RowPath::DeepWide:
        p->srcBits = kWideBits[pick % 3];
        p->depth = 9 + pick / 3 % (p->srcBits - 8);
        break;
    case RowPath::DeepKeep32:
        p->srcBits = 32;
        p->depth = 24 + pick % 9;
        break;
    case RowPath::DeepBits:
        // Merged XY rows (as many bits as the depth) and XYBitmap rows.
        p->depth = 9 + pick % 24;
        p->srcBits = pick & 0x80 ? 1 : p->depth;
        break;
    }
    const uint32_t packed = static_cast<uint32_t>((uint64_t{p->width} * p->srcBits + 7) / 8);
    p->srcBytes = packed + in.u8() % 8;  // the row's padding
    p->outBytes = hostBytes(p->width, p->depth);
    const uint8_t fix = in.u8();
    p->fix.unitBytes = fix % 3 == 0 ? 0 : fix % 3 == 1 ? 2 : 4;
    p->fix.reverseBits = fix & 4;
    p->fix.reorder = fix & 8 ? 0 : fix & 16 ? 4 : 2;
    if (fix & 32) p->fix = BitFix{0, false, 0};
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Cursor in{data, size};
    RowPlan base;
    if (!drawPlan(in, &base)) return 0;
    static ChannelTables tables;  // large: kept off the stack
    std::vector<X11Color> map;
    if (base.depth > 8) {
        uint32_t masks[3];
        if (base.path == RowPath::DeepKeep32) {
            masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
        } else {
            fuzzrows::masks(in, base.depth, masks);
            map = fuzzrows::colormap(in);
        }
        buildChannelTables(&tables, masks, map.empty() ? nullptr : map.data(),
                           static_cast<uint32_t>(map.size()));
        // Only levels equal to values keep their bytes.
        if (base.path == RowPath::DeepKeep32 && !tables.identity) return 0;
        base.channels = &tables;
    }
    Bytes stored(base.srcBytes);
    const uint8_t fill = in.u8();
    for (uint8_t& b : stored) b = fill % 3 == 0 ? in.u8() : static_cast<uint8_t>(in.u8() & fill);

    RowPlan plain = base;
    chooseRowRoutines(&plain, Isa::Plain);
    Bytes fixed = stored;
    plain.fixRow(plain.fix, fixed.data(), plain.srcBytes);
    Bytes want(plain.outBytes + 1, 0xA5);
    plain.convert(plain, fixed.data(), want.data());
    FUZZ_CHECK(want[plain.outBytes] == 0xA5, "plain conversion wrote past the row");

    for (Isa isa : fuzzrows::fastIsas()) {
        RowPlan plan = base;
        chooseRowRoutines(&plan, isa);
        Bytes row = stored;
        row.push_back(0x5A);
        plan.fixRow(plan.fix, row.data(), plan.srcBytes);
        FUZZ_CHECK(memcmp(row.data(), fixed.data(), plan.srcBytes) == 0 && row.back() == 0x5A,
                   "fix (isa %d) differs: unit %u, reverse %d, reorder %u, %u bytes",
                   static_cast<int>(isa), plan.fix.unitBytes, plan.fix.reverseBits,
                   plan.fix.reorder, plan.srcBytes);
        Bytes got(plan.outBytes + 1, 0x5A);
        plan.convert(plan, fixed.data(), got.data());
        FUZZ_CHECK(memcmp(got.data(), want.data(), plan.outBytes) == 0 && got.back() == 0x5A,
                   "conversion (isa %d) differs: path %d, %u-bit pixels to depth %u, width %u, "
                   "msb %d", static_cast<int>(isa), static_cast<int>(plan.path), plan.srcBits,
                   plan.depth, plan.width, plan.msbBytes);
        // The row loop's way: fixed and, where it can, finished in place.
        Bytes inPlace = stored;
        got.assign(plan.outBytes + 1, 0x5A);
        const uint8_t* host = transformX11RowInPlace(plan, inPlace.data(), got.data());
        FUZZ_CHECK(memcmp(host, want.data(), plan.outBytes) == 0,
                   "row finished in place (isa %d) differs: path %d", static_cast<int>(isa),
                   static_cast<int>(plan.path));
    }
    return 0;
}
