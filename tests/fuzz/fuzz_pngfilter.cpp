// xwdhost's PNG filter costs sixteen bytes at a time against the plain
// sums: a row and the row above from the input, of any length, one or three
// bytes a pixel. Any difference aborts.
#include <vector>

#include "pictures/pngfilter.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Cursor in{data, size};
    const size_t bpp = in.u8() % 2 == 0 ? 1 : 3;
    const size_t n = 1 + in.u16() % 4096;
    // Exact-size buffers, so that a read past either row is caught.
    std::vector<uint8_t> row(n), prev(n);
    in.bytes(row.data(), n);
    in.bytes(prev.data(), n);
    uint32_t plain[5], fast[5];
    host::filterCostsPlain(row.data(), prev.data(), n, bpp, plain);
    host::filterCostsFast(row.data(), prev.data(), n, bpp, fast);
    for (int f = 0; f < 5; ++f)
        FUZZ_CHECK(plain[f] == fast[f], "filter %d over %zu bytes, bpp %zu: plain %u, fast %u", f,
                   n, bpp, plain[f], fast[f]);
    return 0;
}
