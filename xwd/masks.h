// The channel masks a deep header decodes with.
#pragma once

#include <stdint.h>

#include "xwd/layout.h"

enum : uint32_t { CHANNEL_RED = 0, CHANNEL_GREEN = 1, CHANNEL_BLUE = 2 };

// The red, green and blue masks to decode with. All three zero stand for the
// usual layout of depths 15, 16, 24 and 32; false when the header gives no
// usable masks (all zero at any other depth).
bool channelMasks(const X11Header& header, uint32_t masks[3]);
