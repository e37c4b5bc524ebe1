// The plane merge of every instruction set against the plain one, and the
// fused merge and conversion against the plain merge followed by the plain
// conversion: random plane rows of every plane count from 1 to 32, with
// random channel masks and colormaps. Every count from 4 planes on has a
// fast merge (by nibble tables at 4, the transpose at 8, values packed n
// bits each from 9), which takes low-bit-first rows as stored; rows from
// 32 bytes reach the 256-pixel blocks. Any difference aborts.
#include <string.h>

#include <vector>

#include "reader/merge.h"
#include "reader/planes.h"
#include "reader/transform.h"
#include "tests/fuzz/fuzz_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t paddedBytes(uint32_t width, uint32_t bits) {
    return static_cast<uint32_t>((uint64_t{width} * bits + 31) / 32 * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Cursor in{data, size};
    const uint32_t n = 1 + in.u8() % 32;
    const uint32_t width = 1 + in.u16() % 2200;
    const uint8_t shape = in.u8();
    // Plane rows padded to 32 bits, as the X10 reader has them, or shorter
    // and longer than that, as a bytes_per_line may make them.
    uint32_t planeBytes = paddedBytes(width, 1);
    if (shape % 4 == 1) planeBytes = 1 + in.u16() % (planeBytes + 64);
    // The merged row the readers use, or one cut short or made longer.
    uint32_t outBytes = paddedBytes(width, n);
    if (shape / 4 % 4 == 1) outBytes = in.u16() % (outBytes + 64);

    std::vector<Bytes> planes(n, Bytes(planeBytes));
    const uint8_t fill = in.u8();
    for (Bytes& p : planes)
        for (uint8_t& b : p) b = fill % 3 == 0 ? in.u8() : static_cast<uint8_t>(in.u8() & fill);
    std::vector<const uint8_t*> ptrs;
    for (const Bytes& p : planes) ptrs.push_back(p.data());

    // The merge alone.
    const IsaRoutines& plain = isaRoutines(Isa::Plain);
    Bytes want(outBytes + 1, 0xA5), got;
    plain.merge(n, want.data(), outBytes, ptrs.data(), planeBytes, false);
    FUZZ_CHECK(want[outBytes] == 0xA5, "plain merge wrote past the row");
    got.assign(outBytes + 1, 0x5A);
    FUZZ_CHECK(mergePlanes(static_cast<uint8_t>(n), got.data(), static_cast<int32_t>(outBytes),
                           ptrs.data(), static_cast<int32_t>(planeBytes)) == RESULT_OK,
               "mergePlanes failed");
    FUZZ_CHECK(memcmp(got.data(), want.data(), outBytes) == 0 && got[outBytes] == 0x5A,
               "mergePlanes differs: %u planes of %u bytes into %u", n, planeBytes, outBytes);

    // Plane rows as stored with the first pixel of a byte in its low bit,
    // for the routines that read them so.
    const uint32_t fast = mergeFastBytes(n, outBytes, planeBytes);
    std::vector<Bytes> stored = planes;
    const BitFix reverse{0, true, 0};
    for (Bytes& p : stored) plain.fix(reverse, p.data(), fast);
    std::vector<const uint8_t*> sptrs;
    for (const Bytes& p : stored) sptrs.push_back(p.data());

    for (Isa isa : fuzzrows::fastIsas()) {
        const IsaRoutines& r = isaRoutines(isa);
        got.assign(outBytes + 1, 0x5A);
        r.merge(n, got.data(), outBytes, ptrs.data(), planeBytes, false);
        FUZZ_CHECK(memcmp(got.data(), want.data(), outBytes) == 0 && got[outBytes] == 0x5A,
                   "merge (isa %d) differs: %u planes of %u bytes into %u", static_cast<int>(isa),
                   n, planeBytes, outBytes);
        if (r.mergeReadsStored && mergeReadsLsbFirst(n)) {
            got.assign(outBytes + 1, 0x5A);
            r.merge(n, got.data(), outBytes, sptrs.data(), planeBytes, true);
            FUZZ_CHECK(memcmp(got.data(), want.data(), outBytes) == 0 && got[outBytes] == 0x5A,
                       "merge of low-bit-first rows (isa %d) differs: %u planes of %u bytes "
                       "into %u", static_cast<int>(isa), n, planeBytes, outBytes);
        }
    }

    // Merge and conversion fused, for deep pixels: against the plain merge
    // into the merged row, then the plain conversion.
    if (n < 9) return 0;
    uint32_t masks[3];
    fuzzrows::masks(in, n, masks);
    std::vector<X11Color> map = fuzzrows::colormap(in);
    static ChannelTables tables;  // large: kept off the stack
    buildChannelTables(&tables, masks, map.empty() ? nullptr : map.data(),
                       static_cast<uint32_t>(map.size()));
    RowPlan deep{};
    deep.path = RowPath::DeepBits;
    deep.width = width;
    deep.depth = n;
    deep.srcBits = n;
    deep.msbBytes = true;
    deep.srcBytes = paddedBytes(width, n);
    deep.outBytes = width * 4;
    deep.channels = &tables;
    chooseRowRoutines(&deep, Isa::Plain);
    Bytes merged(deep.srcBytes);
    plain.merge(n, merged.data(), deep.srcBytes, ptrs.data(), planeBytes, false);
    Bytes host(deep.outBytes);
    deep.convert(deep, merged.data(), host.data());
    const bool lsbFirst = shape & 0x80;
    std::vector<Bytes> rows = planes;
    if (lsbFirst)
        for (Bytes& p : rows) plain.fix(reverse, p.data(), planeBytes);
    std::vector<const uint8_t*> rptrs;
    for (const Bytes& p : rows) rptrs.push_back(p.data());
    for (Isa isa : fuzzrows::fastIsas()) {
        const IsaRoutines& r = isaRoutines(isa);
        RowPlan plan = deep;
        chooseRowRoutines(&plan, isa);
        // The conversion alone, then the two fused.
        got.assign(deep.outBytes + 1, 0x5A);
        plan.convert(plan, merged.data(), got.data());
        FUZZ_CHECK(memcmp(got.data(), host.data(), deep.outBytes) == 0 && got[deep.outBytes] == 0x5A,
                   "deep conversion (isa %d) of %u-bit pixels differs, masks %x %x %x, %zu colours",
                   static_cast<int>(isa), n, masks[0], masks[1], masks[2], map.size());
        if (r.mergeDeep == nullptr) continue;
        got.assign(deep.outBytes + 1, 0x5A);
        if (!r.mergeDeep(n, rptrs.data(), planeBytes, width, lsbFirst, plan, got.data())) {
            FUZZ_CHECK(got[0] == 0x5A, "a fused merge that declined wrote");
            // It declines only channels too wide for tables or rows too short.
            FUZZ_CHECK(!channelsTabled(tables) || uint64_t{planeBytes} * 8 < width,
                       "fused merge (isa %d) declined %u planes it can take", static_cast<int>(isa), n);
            continue;
        }
        FUZZ_CHECK(memcmp(got.data(), host.data(), deep.outBytes) == 0 && got[deep.outBytes] == 0x5A,
                   "fused merge (isa %d) differs: %u planes of %u bytes, width %u, masks %x %x %x, "
                   "%zu colours, lsbFirst %d", static_cast<int>(isa), n, planeBytes, width,
                   masks[0], masks[1], masks[2], map.size(), lsbFirst);
    }
    return 0;
}
