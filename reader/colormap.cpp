/*
 * Reads the colormap stored after an XWD header and makes the host bitmap's palette from it, or
 * from the visual class when the file has none. The X11 and X10 steps at the end share one routine
 * and differ only in entry size and palette builder. That routine reads the entries into a block,
 * applies a refusal held for this stage, builds the palette and stores its handle in the job. On
 * success the caller gets the block, or null when the header counts no colours; on failure the
 * block is freed and the caller's pointer stays null.
 */
#include "reader/colormap.h"

#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "reader/channels.h"
#include "reader/job.h"
#include "xwd/bytes.h"
#include "xwd/hostrow.h"

namespace {

// Sizes the quad buffers on the stack, and is also the most entries corePaletteFromTable takes.
constexpr uint32_t MAX_PALETTE = 256;

// RGBQUAD: blue, green, red, reserved; each level is the high byte of the
// 16-bit intensity, the low byte dropped.
void putQuad(uint8_t* q, uint16_t red, uint16_t green, uint16_t blue) {
    q[0] = static_cast<uint8_t>(blue >> 8);
    q[1] = static_cast<uint8_t>(green >> 8);
    q[2] = static_cast<uint8_t>(red >> 8);
    q[3] = 0;
}

uint32_t tablePalette(const uint8_t* quads, uint32_t count) {
    return corePaletteFromTable(quads, static_cast<int32_t>(count));
}

// TrueColor and DirectColor pixels are not colormap indices: each channel is
// looked up on its own, so palette entry p is the colour of pixel value p.
bool channelPalette(const X11Header& h, const X11Color* colormap, uint32_t ncolors,
                    uint8_t* quads, uint32_t size) {
    if (h.visual_class != TRUE_COLOR && h.visual_class != DIRECT_COLOR) return false;
    if (h.pixmap_depth == 0 || deepDepth(h.pixmap_depth)) return false;
    uint32_t masks[3];
    if (!channelMasks(h, masks)) return false;
    // With the colormap dropped, channelLevel scales the values instead, so an all-zero TrueColor
    // colormap does not make every entry black.
    if (!colormapHoldsLevels(h.visual_class, colormap, ncolors)) colormap = nullptr;
    for (uint32_t p = 0; p < size; ++p) {
        uint8_t level[3];
        for (uint32_t ch = 0; ch < 3; ++ch) {
            uint32_t m = masks[ch];
            uint32_t shift = m == 0 ? 0 : static_cast<uint32_t>(__builtin_ctz(m));
            // With a red mask of 0xe0, p = 0x60 gives channel value 3 of max 7, so level 109 when
            // there is no colormap.
            level[ch] = channelLevel((p & m) >> shift, m >> shift, ch, colormap, ncolors);
        }
        quads[4 * p] = level[CHANNEL_BLUE];
        quads[4 * p + 1] = level[CHANNEL_GREEN];
        quads[4 * p + 2] = level[CHANNEL_RED];
        quads[4 * p + 3] = 0;
    }
    return true;
}

}  // namespace

// One entry per pixel value at every indexed depth: depths 2, 3, 5, 6 and 7
// (netpbm writes such files) would otherwise load all black.
uint32_t x11PaletteSize(uint32_t pixmapDepth) {
    uint16_t depth = static_cast<uint16_t>(pixmapDepth);
    // Depth 4 gives 16 entries; depth 0 and the deep depths give 0, meaning no indexed palette.
    return depth >= 1 && !deepDepth(depth) ? 1u << depth : 0;
}

// The entry size also selects which header struct is copied and which swap is used, so it must
// match the header passed in. The block must have room for the header's count times entrySize
// bytes.
int32_t readColormap(void* block, const void* header, int32_t file, uint32_t entrySize,
                     FieldOrder order) {
    uint32_t headerSize;
    int32_t count;
    if (entrySize == X11_COLOR_BYTES) {
        X11Header h;
        memcpy(&h, header, sizeof h);
        headerSize = h.header_size;
        count = static_cast<int32_t>(h.ncolors);
    } else {
        X10Header h;
        memcpy(&h, header, sizeof h);
        headerSize = h.header_size;
        count = h.window_ncolors;
    }
    // header_size covers the window name too, so this lands on the first colormap entry.
    coreSeek(file, static_cast<int32_t>(headerSize), 0);
    uint8_t* entry = static_cast<uint8_t*>(block);
    for (int32_t i = 0; i < count; ++i, entry += entrySize) {
        if (coreRead(file, entry, static_cast<int32_t>(entrySize)) !=
            static_cast<int32_t>(entrySize))
            return RESULT_READ_FAILED;
        // Entries are put in host order in place, since the palette builders read them as structs.
        int32_t rc = fieldsToHost(entrySize == X11_COLOR_BYTES ? swapX11Color : swapX10Color,
                                  entry, order);
        if (rc != RESULT_OK) return rc;
    }
    return RESULT_OK;
}

// The order of the cases matters. A bitmap gets a 1-bit gray palette whatever its visual class,
// and TrueColor or DirectColor must be tried before the plain colormap case, which would treat
// whole pixel values as indices.
int32_t buildX11Palette(const X11Header* header, const void* colormap, uint32_t* handle) {
    const X11Header& h = *header;
    const X11Color* entries = static_cast<const X11Color*>(colormap);
    uint32_t ncolors = colormap != nullptr ? h.ncolors : 0;
    uint32_t size = x11PaletteSize(h.pixmap_depth);
    uint8_t quads[MAX_PALETTE * 4];
    bool called = true;
    uint32_t made = 0;
    if (h.pixmap_format == XY_BITMAP) {
        made = coreGrayPalette(1);
    } else if (channelPalette(h, entries, ncolors, quads, size)) {
        made = tablePalette(quads, size);
    } else if (colormap != nullptr) {
        // Pixel values the colormap gives no colour for are black.
        for (uint32_t i = 0; i < size; ++i) {
            // At depth 4 with 10 colours, entries 10 to 15 become black; colours beyond the
            // palette size are left out.
            if (i < ncolors)
                putQuad(quads + 4 * i, entries[i].red, entries[i].green, entries[i].blue);
            else
                putQuad(quads + 4 * i, 0, 0, 0);
        }
        made = tablePalette(quads, size);
    } else {
        int32_t bpp = static_cast<int32_t>(h.bits_per_pixel);
        switch (h.visual_class) {
            case STATIC_GRAY:
            case GRAY_SCALE: made = coreGrayPalette(bpp); break;
            case STATIC_COLOR:
            case PSEUDO_COLOR: made = coreColorPalette(bpp); break;
            // Without a colormap, the remaining classes ask the core for nothing, so handle 0 is a
            // valid outcome here and not a failure.
            default: called = false; break;
        }
    }
    *handle = made;
    return called && made == 0 ? RESULT_BAD_FORMAT : RESULT_OK;
}

// Unlike the X11 builder, this one makes a table of just the colours in the file, without filling
// up to a power of two, and takes handle 0 as a failure in every case.
int32_t buildX10Palette(const X10Header* header, const void* colormap, uint32_t* handle) {
    const X10Header& h = *header;
    uint32_t made = 0;
    if (colormap != nullptr) {
        const X10Color* entries = static_cast<const X10Color*>(colormap);
        uint32_t count = static_cast<uint32_t>(h.window_ncolors);  // 1..256 here
        uint8_t quads[MAX_PALETTE * 4];
        for (uint32_t i = 0; i < count; ++i)
            putQuad(quads + 4 * i, entries[i].red, entries[i].green, entries[i].blue);
        made = tablePalette(quads, count);
    } else {
        int32_t planes = static_cast<int32_t>(h.display_planes);
        switch (h.display_type) {
            case STATIC_GRAY:
            case GRAY_SCALE: made = coreGrayPalette(planes); break;
            case STATIC_COLOR:
            case PSEUDO_COLOR: made = coreColorPalette(planes); break;
            default: break;  // the verdict refuses such a header before this
        }
    }
    *handle = made;
    return made == 0 ? RESULT_BAD_FORMAT : RESULT_OK;
}

namespace {

// What tells the two variants' steps apart.
struct ColormapVariant {
    // Also passed to readColormap as the entry size, so it must belong to the same variant as
    // build.
    uint32_t entryBytes;
    int32_t (*build)(const void* header, const void* colormap, uint32_t* handle);
};

// These two adapters give both builders one signature; each cast holds only for a header of its
// own variant.
int32_t buildX11(const void* header, const void* colormap, uint32_t* handle) {
    return buildX11Palette(static_cast<const X11Header*>(header), colormap, handle);
}
int32_t buildX10(const void* header, const void* colormap, uint32_t* handle) {
    return buildX10Palette(static_cast<const X10Header*>(header), colormap, handle);
}

int32_t colormapStep(const void* header, int32_t count, const ColormapVariant& v,
                     const Verdict& verdict, int32_t file, const LoadJob& job, FieldOrder order,
                     void** colormap) {
    *colormap = nullptr;
    // A negative count (X10's is signed) is no size of any block.
    if (count < 0) return RESULT_NO_MEMORY;
    void* block = nullptr;
    // With no entries the block stays null, which the builders take as having no colormap.
    if (count != 0) {
        uint32_t bytes;
        // The product is formed in 64 bits, so a large count is refused here instead of wrapping
        // to a small block.
        if (!fitU32(static_cast<uint64_t>(count) * v.entryBytes, &bytes)) return RESULT_NO_MEMORY;
        block = coreAlloc(bytes);
        if (block == nullptr) return RESULT_NO_MEMORY;
        int32_t rc = readColormap(block, header, file, v.entryBytes, order);
        if (rc != RESULT_OK) {
            coreFree(block);
            return rc;
        }
    }
    // A refusal meant for this stage is reported only after the entries are read, so a file cut
    // short inside its colormap returns the read failure first.
    if (verdict.stage == Stage::Colormap) {
        if (block != nullptr) coreFree(block);
        return loadResultOf(verdict);
    }
    uint32_t handle = 0;
    int32_t rc = v.build(header, block, &handle);
    if (rc != RESULT_OK) {
        if (block != nullptr) coreFree(block);
        return rc;
    }
    // Stored only once the build has succeeded, so a failed step hands no handle to the job.
    job.palette.store(handle);
    *colormap = block;
    return RESULT_OK;
}

}  // namespace

int32_t x11ColormapStep(const X11Header& header, const Verdict& v, int32_t file,
                        const LoadJob& job, FieldOrder order, void** colormap) {
    // At most 4096 after the header check: the count fits its signed form.
    return colormapStep(&header, static_cast<int32_t>(header.ncolors),
                        ColormapVariant{X11_COLOR_BYTES, buildX11}, v, file, job, order, colormap);
}

int32_t x10ColormapStep(const X10Header& header, const Verdict& v, int32_t file,
                        const LoadJob& job, FieldOrder order, void** colormap) {
    // window_ncolors is signed and goes through unchanged; colormapStep turns a negative one away.
    return colormapStep(&header, header.window_ncolors,
                        ColormapVariant{X10_COLOR_BYTES, buildX10}, v, file, job, order, colormap);
}
