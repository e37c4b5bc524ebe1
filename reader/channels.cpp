/*
 * Turns the bits of one colour channel into a level from 0 to 255, either from the colormap or by
 * scaling. buildChannelTables works the levels out ahead for narrow channels, and channelOf in the
 * header then looks them up per pixel, falling back to channelLevel for wide ones.
 */
#include "reader/channels.h"

namespace {

uint16_t intensity(const X11Color& c, uint32_t channel) {
    return channel == CHANNEL_RED ? c.red : channel == CHANNEL_GREEN ? c.green : c.blue;
}

}  // namespace

uint8_t channelLevel(uint32_t v, uint32_t max, uint32_t channel, const X11Color* colormap,
                     uint32_t ncolors) {
    // That is how the server shows TrueColor and DirectColor pixels: the
    // channel value indexes the colormap.
    if (colormap != nullptr && v < ncolors)
        return static_cast<uint8_t>(intensity(colormap[v], channel) >> 8);
    // An empty mask gives max 0, which must not reach the division below.
    if (max == 0) return 0;
    // Adding max / 2 rounds to nearest: v 16 of max 31 gives 4095 / 31 = 132, where plain division
    // gives 131. The product needs 64 bits once v passes 24 bits.
    return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255u + max / 2) / max);
}

bool colormapHoldsLevels(uint32_t visualClass, const X11Color* colormap, uint32_t ncolors) {
    if (colormap == nullptr) return false;
    if (visualClass != TRUE_COLOR) return true;
    for (uint32_t i = 0; i < ncolors; ++i)
        if ((colormap[i].red | colormap[i].green | colormap[i].blue) != 0) return true;
    return false;
}

void buildChannelTables(ChannelTables* t, const uint32_t masks[3], const X11Color* colormap,
                        uint32_t ncolors) {
    t->colormap = colormap;
    t->ncolors = colormap != nullptr ? ncolors : 0;
    bool identity = masks[CHANNEL_RED] == 0xff0000 && masks[CHANNEL_GREEN] == 0x00ff00 &&
                    masks[CHANNEL_BLUE] == 0x0000ff;
    for (uint32_t ch = 0; ch < 3; ++ch) {
        Channel& c = t->c[ch];
        c.mask = masks[ch];
        // __builtin_ctz is undefined for 0, so an empty mask takes shift 0.
        c.shift = c.mask == 0 ? 0 : static_cast<uint32_t>(__builtin_ctz(c.mask));
        c.max = c.mask >> c.shift;
        c.tabled = c.max < CHANNEL_TABLE_SIZE;
        if (!c.tabled) continue;
        for (uint32_t v = 0; v <= c.max; ++v) {
            c.table[v] = channelLevel(v, c.max, ch, t->colormap, t->ncolors);
            if (c.table[v] != v) identity = false;
        }
    }
    t->identity = identity;
}
