/* xwd2ppm IN.xwd OUT.ppm: decodes an XWD file through the filter module and
 * writes it as a binary PPM. The module is loaded from the folder of the core
 * it links (hostkit.h), whose palette services it uses too. */
#define _GNU_SOURCE /* POSIX, and dlinfo for hostkit.h */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hostkit.h"

typedef struct {
    XwdfHostBitmap *bitmap;
    FILE *out;
    uint32_t width, height, bpp, rows;
    uint8_t palette[256][3];
    uint8_t *rgb;
    const char *error;
} Picture;

/* Up to 8 bits: the palette the module left in the bitmap, or without one a
 * gray ramp of the depth. Entries past the palette stay black. */
static int readPalette(Picture *p) {
    uint8_t quads[256 * 4];
    uint32_t i, levels = 1u << p->bpp;
    int32_t n;
    memset(p->palette, 0, sizeof p->palette);
    if (p->bitmap->palette == 0) {
        for (i = 0; i < levels; ++i)
            p->palette[i][0] = p->palette[i][1] = p->palette[i][2] =
                (uint8_t)(levels == 1 ? 0 : (i * 255 + (levels - 1) / 2) / (levels - 1));
        return 1;
    }
    n = corePaletteSize(p->bitmap->palette);
    if (n < 0 || n > 256) return 0;
    n = corePaletteEntries(p->bitmap->palette, quads);
    for (i = 0; n > 0 && i < (uint32_t)n && i < 256; ++i) {
        p->palette[i][0] = quads[4 * i + 2];
        p->palette[i][1] = quads[4 * i + 1];
        p->palette[i][2] = quads[4 * i];
    }
    return 1;
}

/* Rows up to 8 bits per pixel are packed, first pixel in the high bits; rows
 * of 32 bits are blue, green, red and a fourth byte, not used here. */
static int32_t XWDF_CALL takeRow(uint32_t userData, void *bitmap, const uint8_t *row,
                                 int32_t flags, int32_t index, int32_t count, uint32_t sinkArg) {
    Picture *p = (Picture *)(uintptr_t)userData;
    uint32_t x, k;
    (void)bitmap, (void)flags, (void)count, (void)sinkArg;
    if (index != (int32_t)p->rows || p->rows >= p->height) return p->error = "rows out of order", 0;
    if (index == 0 && p->bpp <= 8 && !readPalette(p)) return p->error = "bad palette", 0;
    for (x = 0; x < p->width; ++x) {
        uint8_t *o = p->rgb + 3 * x;
        if (p->bpp == 32) {
            o[0] = row[4 * x + 2], o[1] = row[4 * x + 1], o[2] = row[4 * x];
        } else {
            uint32_t v = 0, bit = x * p->bpp;
            for (k = 0; k < p->bpp; ++k, ++bit) v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
            memcpy(o, p->palette[v], 3);
        }
    }
    p->rows++;
    if (fwrite(p->rgb, 3, p->width, p->out) != p->width) return p->error = "write failed", 0;
    return XWDF_RESULT_OK;
}

static int fail(const char *name, const char *why, int32_t rc) {
    return hostkitFail("xwd2ppm", name, why, rc);
}

int main(int argc, char **argv) {
    XwdfEntryPoints module;
    XwdfImageInfo image;
    XwdfInfoRequest ireq;
    XwdfHostBitmap bitmap;
    XwdfLoadRequest lreq;
    Picture p;
    char tmp[4096];
    int32_t file, rc;
    int ok;
    if (argc != 3) return fprintf(stderr, "usage: xwd2ppm IN.xwd OUT.ppm\n"), 2;
    hostkitSafeSearch();
    {
        const char *why = hostkitOpenModule(&module);
        if (why) return fail(XWDF_MODULE_LIBRARY, why, 0);
    }

    /* Describe: the host opens the file, the module reads its header. */
    file = coreOpen(argv[1], XWDF_OPEN_LOAD_FLAGS, XWDF_OPEN_LOAD_PERM);
    if (file < 0) return fail(argv[1], NULL, XWDF_RESULT_OPEN_FAILED);
    memset(&image, 0, sizeof image);
    memset(&ireq, 0, sizeof ireq);
    ireq.file = file;
    ireq.info = &image;
    rc = module.info(&ireq);
    coreClose(file);
    if (rc != XWDF_RESULT_OK) return fail(argv[1], NULL, rc);
    if (image.width == 0 || image.height == 0) return fail(argv[1], "has no pixels", 0);
    if (image.bitsPerPixel != 32 && (image.bitsPerPixel < 1 || image.bitsPerPixel > 8))
        return fail(argv[1], "has rows of a depth this host does not take", 0);
    if (image.width > 0x7fffffffu / 4) return fail(argv[1], "rows too wide", 0);

    memset(&p, 0, sizeof p);
    p.width = image.width, p.height = image.height, p.bpp = image.bitsPerPixel;
    p.rgb = (uint8_t *)malloc((size_t)p.width * 3);
    if (!p.rgb) return fail(argv[1], NULL, XWDF_RESULT_NO_MEMORY);
    if ((size_t)snprintf(tmp, sizeof tmp, "%s.part", argv[2]) >= sizeof tmp)
        return free(p.rgb), fail(argv[2], "name too long", 0);
    p.out = fopen(tmp, "wb");
    if (!p.out) return free(p.rgb), fail(tmp, "cannot be created", 0);
    fprintf(p.out, "P6\n%u %u\n255\n", (unsigned)p.width, (unsigned)p.height);

    /* Load: the module needs the name, the bitmap, the sink and its value. */
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.height = (int32_t)p.height;
    bitmap.bitsPerPixel = (int32_t)p.bpp;
    p.bitmap = &bitmap;
    memset(&lreq, 0, sizeof lreq);
    lreq.fileName = argv[1];
    lreq.bitmap = &bitmap;
    lreq.rowSink = takeRow;
    lreq.userData = (uint32_t)(uintptr_t)&p;
    rc = module.load(&lreq);
    if (bitmap.palette != 0) corePaletteRelease(bitmap.palette); /* ours now */
    free(p.rgb);
    ok = rc == XWDF_RESULT_OK && p.rows == p.height;
    if (fclose(p.out) != 0 && ok) p.error = "write failed", ok = 0;
    if (!hostkitReplace(tmp, argv[2], ok) && ok) p.error = "rename failed", ok = 0;
    if (!ok && !p.error && rc == XWDF_RESULT_OK) p.error = "fewer rows than the header says";
    return ok ? 0 : fail(argv[1], p.error, rc);
}
