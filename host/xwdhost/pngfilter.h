// What each of PNG's five filters makes of a row: the sum of its bytes'
// distances from zero, the measure the filter of a row is chosen by.
#ifndef XWDHOST_PNGFILTER_H
#define XWDHOST_PNGFILTER_H

#include <stddef.h>
#include <stdint.h>

namespace host {

// costs[f] for f = none, sub, up, average, Paeth, of `row` (n bytes, bpp a
// pixel) over `prev`, the row above; both raw.
void filterCostsPlain(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp,
                      uint32_t costs[5]);
// The same sums, sixteen bytes at a time.
void filterCostsFast(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp,
                     uint32_t costs[5]);

}  // namespace host

#endif
