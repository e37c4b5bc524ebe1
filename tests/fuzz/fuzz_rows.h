// Shared pieces of the row routine targets: the instruction sets to compare
// with the plain routines, and channel masks and colormaps drawn from an
// input in the shapes real and broken headers have.
#pragma once

#include <stdint.h>

#include <vector>

#include "reader/channels.h"
#include "reader/cpu.h"
#include "reader/routines.h"
#include "tests/fuzz/harness.h"

namespace fuzzrows {

// SSE2 up to the widest this processor runs.
inline std::vector<Isa> fastIsas() {
    std::vector<Isa> sets;
    for (uint32_t i = 1; i <= static_cast<uint32_t>(cpuIsa()); ++i)
        sets.push_back(static_cast<Isa>(i));
    return sets;
}

// A run of `width` bits from bit `shift` (both cut to fit 32 bits).
inline uint32_t run(uint32_t shift, uint32_t width) {
    shift %= 32;
    if (width > 32 - shift) width = 32 - shift;
    return width == 0 ? 0 : (width == 32 ? 0xffffffffu : ((1u << width) - 1) << shift);
}

// One mask for a pixel of `depth` bits: zero, a contiguous run inside the
// depth, a run reaching past it, any 32 bits, or a layout servers use.
inline uint32_t mask(fuzz::Cursor& in, uint32_t depth, uint32_t channel) {
    static constexpr uint32_t kUsual[4][3] = {{0xff0000, 0xff00, 0xff},
                                              {0xf800, 0x07e0, 0x001f},
                                              {0x7c00, 0x03e0, 0x001f},
                                              {0x3ff00000, 0xffc00, 0x3ff}};
    uint8_t kind = in.u8();
    switch (kind % 6) {
    case 0: return 0;
    case 1: {
        uint32_t shift = in.u8() % depth;
        return run(shift, 1 + in.u8() % (depth - shift));
    }
    case 2: return run(in.u8(), 1 + in.u8() % 32);
    case 3: return in.u32();
    default: return kUsual[(kind / 6) % 4][channel];
    }
}

inline void masks(fuzz::Cursor& in, uint32_t depth, uint32_t out[3]) {
    for (uint32_t c = 0; c < 3; ++c) out[c] = mask(in, depth, c);
    // Overlapping channels: one channel's mask shared with another's.
    uint8_t share = in.u8();
    if (share % 4 == 0) out[share / 4 % 3] = out[(share / 12 + 1) % 3];
}

// No colormap, up to 300 random entries, or a server's ramp of 256 to 4096
// entries (0..n-1 spread over the 16-bit range: levels equal to values, or
// the top 8 bits of wider channels).
inline std::vector<X11Color> colormap(fuzz::Cursor& in) {
    uint8_t kind = in.u8();
    std::vector<X11Color> map;
    if (kind % 3 == 0) return map;
    uint32_t n = kind % 3 == 1 ? 1 + in.u16() % 300 : 256u << (kind / 3 % 5);
    map.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        X11Color& e = map[i];
        e.pixel = i;
        if (kind % 3 == 2) {
            e.red = e.green = e.blue = static_cast<uint16_t>(i * 65535u / (n - 1));
        } else {
            e.red = in.u16();
            e.green = in.u16();
            e.blue = in.u16();
        }
        e.flags = 7;
        e.pad = 0;
    }
    return map;
}

}  // namespace fuzzrows
