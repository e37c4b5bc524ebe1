// Colour channels of a pixel value: the masks of the header, and the
// level (0..255) that each channel value stands for.
#pragma once

#include <stdint.h>

#include "xwd/layout.h"
#include "xwd/masks.h"

// Level of channel value v (the pixel's bits under the mask, shifted down):
// the high byte of that channel in colormap entry v when the colormap holds
// it, else v scaled from 0..max to 0..255, rounded.
uint8_t channelLevel(uint32_t v, uint32_t max, uint32_t channel, const X11Color* colormap,
                     uint32_t ncolors);

// False for no colormap, and for a TrueColor one whose every entry has red,
// green and blue 0: servers write such colormaps for TrueColor screens
// (Xvfb's framebuffer file), and taking levels from them would make every
// pixel black. A DirectColor colormap is what the screen showed, black
// included.
bool colormapHoldsLevels(uint32_t visualClass, const X11Color* colormap, uint32_t ncolors);

// Channels narrower than this many values are looked up; wider ones (rare:
// masks of more than 12 bits) are computed per pixel.
constexpr uint32_t CHANNEL_TABLE_SIZE = 4096;

struct Channel {
    uint32_t mask;
    uint32_t shift;  // position of the mask's lowest set bit
    uint32_t max;    // mask >> shift
    bool tabled;     // max < CHANNEL_TABLE_SIZE
    uint8_t table[CHANNEL_TABLE_SIZE];
};

struct ChannelTables {
    Channel c[3];  // by CHANNEL_*
    const X11Color* colormap;
    uint32_t ncolors;
    bool identity;  // masks ff0000/ff00/ff and every level equals its value
};

// Built once per load; `colormap` (levels as they stand, or null) must
// outlive the tables.
void buildChannelTables(ChannelTables* t, const uint32_t masks[3], const X11Color* colormap,
                        uint32_t ncolors);

inline uint8_t channelOf(const ChannelTables& t, uint32_t channel, uint32_t pixel) {
    const Channel& c = t.c[channel];
    uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.tabled) return c.table[v];
    return channelLevel(v, c.max, channel, t.colormap, t.ncolors);
}
