// Which storage units the reader can bring to row order; the plan and the
// verdict ask the same questions.
#pragma once

#include "xwd/layout.h"

// 1-bit data (and every XYPixmap plane row) with bytes and bits in opposite
// orders must be exchanged unit by unit: 8 needs nothing, 16 and 32 can be.
inline bool oneBitUnitReorderable(const X11Header& h) {
    bool msbBytes = h.byte_order == MSB_FIRST;
    bool msbBits = h.bitmap_bit_order != LSB_FIRST;
    return msbBytes == msbBits || h.bitmap_unit == 8 || h.bitmap_unit == 16 ||
           h.bitmap_unit == 32;
}

// Stored rows with MSBFirst bytes are refused for units other than 8, 16
// and 32, and for 16-bit units in 32-bit padding, whatever their pixels.
inline bool unitAndPadAccepted(const X11Header& h) {
    if (h.byte_order != MSB_FIRST || h.bitmap_unit == 8) return true;
    if (h.bitmap_unit != 16 && h.bitmap_unit != 32) return false;
    int32_t d = static_cast<int32_t>(h.bitmap_unit / 8) - static_cast<int32_t>(h.bitmap_pad / 8);
    return d >= 0 && d <= 3;
}
