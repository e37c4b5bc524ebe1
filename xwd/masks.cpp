/*
 * Settles a header's channel masks: its own if it has some, otherwise a table row chosen by depth.
 */
#include "xwd/masks.h"

namespace {

struct DefaultMasks {
    uint32_t depth;
    uint32_t red, green, blue;
};

// The layouts servers use when a dump leaves its masks at zero.
constexpr DefaultMasks kDefaults[] = {
    {15, 0x7c00, 0x03e0, 0x001f},
    {16, 0xf800, 0x07e0, 0x001f},
    {24, 0xff0000, 0x00ff00, 0x0000ff},
    {32, 0xff0000, 0x00ff00, 0x0000ff},
};

}  // namespace

bool channelMasks(const X11Header& h, uint32_t masks[3]) {
    // One nonzero mask makes all three count as given, so a channel can keep a zero mask.
    if (h.red_mask != 0 || h.green_mask != 0 || h.blue_mask != 0) {
        masks[CHANNEL_RED] = h.red_mask;
        masks[CHANNEL_GREEN] = h.green_mask;
        masks[CHANNEL_BLUE] = h.blue_mask;
        return true;
    }
    for (const DefaultMasks& d : kDefaults) {
        // Depth decides, not bits_per_pixel: depth 24 in 32-bit pixels still gives red 0xff0000.
        if (d.depth != h.pixmap_depth) continue;
        masks[CHANNEL_RED] = d.red;
        masks[CHANNEL_GREEN] = d.green;
        masks[CHANNEL_BLUE] = d.blue;
        return true;
    }
    // masks stays unwritten here, and judgeX11 refuses the header.
    return false;
}
