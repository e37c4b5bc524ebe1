// PNG's row filters: applied in place, and what each of the five makes
// of a row (the sum of its bytes' distances from zero, the measure the
// filter of a row is chosen by).
#ifndef XWDHOST_PNGFILTER_H
#define XWDHOST_PNGFILTER_H

#include <stddef.h>
#include <stdint.h>

namespace host {

// PNG's filter types, as the byte before each row names them.
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAvg = 3, kPaeth = 4 };

// Filters `row` (n bytes, bpp bytes a pixel) by `f` against `prev`, the row
// above, in place: from the end, so each byte's left neighbour is still raw.
void applyFilter(Filter f, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp);

// costs[f] for f = none, sub, up, average, Paeth, of `row` (n bytes, bpp a
// pixel) over `prev`, the row above; both raw.
void filterCostsPlain(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp,
                      uint32_t costs[5]);
// The same sums, sixteen bytes at a time.
void filterCostsFast(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp,
                     uint32_t costs[5]);

}  // namespace host

#endif
