/* ppm2xwd IN.ppm OUT.xwd [x11|x10 [DEPTH]]: writes a picture held in memory
 * (read from a binary PPM of maxval 255) as an XWD file through the filter
 * module. DEPTH is 1, 4, 8 or 32 (X11, default 32) or 1, 4, 8 (X10, default
 * 8); up to 8 bits the picture's own colours, in ascending RGB order, must
 * fit. The file equals what `xwdhost save` writes for the same picture,
 * variant and depth. */
#define _GNU_SOURCE /* POSIX, and dlinfo for hostkit.h */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hostkit.h"

typedef struct {
    uint32_t width, height;
    uint8_t *rgb; /* width x height x 3, top row first */
    uint32_t colors[256]; /* 0xRRGGBB, ascending: the palette below depth 32 */
    uint32_t ncolors;
    uint32_t depth; /* the rows' depth, set by PrepareSave */
    const char *error;
} Picture;

static int readNumber(FILE *f, uint32_t *v) {
    int c = getc(f);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = getc(f);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = getc(f);
    }
    if (c < '0' || c > '9') return 0;
    for (*v = 0; c >= '0' && c <= '9'; c = getc(f)) {
        if (*v > 100000000u) return 0;
        *v = *v * 10 + (uint32_t)(c - '0');
    }
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

static const char *readPpm(const char *name, Picture *p) {
    FILE *f = fopen(name, "rb");
    uint32_t maxval;
    size_t bytes;
    const char *why = NULL;
    if (!f) return "cannot be opened";
    if (getc(f) != 'P' || getc(f) != '6' || !readNumber(f, &p->width) ||
        !readNumber(f, &p->height) || !readNumber(f, &maxval))
        why = "is not a binary PPM";
    else if (maxval != 255) why = "has a maxval other than 255";
    else if (p->width == 0 || p->height == 0) why = "has no pixels";
    else if ((uint64_t)p->width * p->height * 3 > 0x7fffffffu) why = "is too large";
    else {
        bytes = (size_t)p->width * p->height * 3;
        p->rgb = (uint8_t *)malloc(bytes);
        if (!p->rgb) why = "does not fit in memory";
        else if (fread(p->rgb, 1, bytes, f) != bytes) why = "is truncated";
    }
    fclose(f);
    return why;
}

static uint32_t colorAt(const Picture *p, size_t pixel) {
    const uint8_t *c = p->rgb + 3 * pixel;
    return (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}

/* Index of `color` among the sorted colours, or where it would go. */
static uint32_t colorSlot(const Picture *p, uint32_t color) {
    uint32_t lo = 0, hi = p->ncolors;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (p->colors[mid] < color) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

/* The picture's colours when there are at most `limit`. */
static int exactColors(Picture *p, uint32_t limit) {
    size_t i, n = (size_t)p->width * p->height;
    p->ncolors = 0;
    for (i = 0; i < n; ++i) {
        uint32_t c = colorAt(p, i), k = colorSlot(p, c);
        if (k < p->ncolors && p->colors[k] == c) continue;
        if (p->ncolors == limit) return 0;
        memmove(p->colors + k + 1, p->colors + k, (p->ncolors - k) * sizeof p->colors[0]);
        p->colors[k] = c;
        p->ncolors++;
    }
    return 1;
}

/* convArg1 carries the picture: the module hands both conversion arguments
 * to PrepareSave and FetchRow unchanged. */
static int32_t XWDF_CALL prepareSave(void *bitmap, void **convSlot, int32_t depth, void *flags,
                                     void **rowSlot, int32_t one, uint32_t convArg1,
                                     uint32_t convArg2, void **colorSlot) {
    Picture *p = (Picture *)(uintptr_t)convArg1;
    XwdfConversionInfo *conv;
    XwdfColorTable *table;
    uint64_t rowBytes;
    uint32_t i;
    (void)bitmap, (void)flags, (void)one, (void)convArg2;
    if (!((depth >= 1 && depth <= 8) || depth == 32)) return XWDF_RESULT_BAD_BPP;
    /* The writers take rowBytes as the file's bytes_per_line: width x 4 at
     * depth 32, else padded to 32 bits. */
    rowBytes = depth == 32 ? (uint64_t)p->width * 4
                           : ((uint64_t)p->width * (uint32_t)depth + 31) / 32 * 4;
    if (rowBytes > 0x7fffffffu) return p->error = "rows too wide", 0;
    if (depth <= 8 && !exactColors(p, 1u << depth))
        return p->error = "has more colours than the depth holds", 0;
    /* Every slot is filled before anything can fail: ReleaseSave frees them. */
    *convSlot = conv = (XwdfConversionInfo *)calloc(1, sizeof *conv);
    *colorSlot = table = (XwdfColorTable *)calloc(1, sizeof *table);
    *rowSlot = calloc(1, (size_t)rowBytes);
    if (!conv || !table || !*rowSlot) return XWDF_RESULT_NO_MEMORY;
    conv->width = (int32_t)p->width;
    conv->height = (int32_t)p->height;
    conv->rowBytes = (int32_t)rowBytes;
    p->depth = (uint32_t)depth;
    for (i = 0; depth <= 8 && i < p->ncolors; ++i) {
        table->entries[i].red = (uint8_t)(p->colors[i] >> 16);
        table->entries[i].green = (uint8_t)(p->colors[i] >> 8);
        table->entries[i].blue = (uint8_t)p->colors[i];
    }
    return XWDF_RESULT_OK;
}

static int32_t XWDF_CALL releaseSave(void *bitmap, void **convSlot, void *flags, void **rowSlot,
                                     void **colorSlot) {
    (void)bitmap, (void)flags;
    free(*convSlot);
    free(*rowSlot);
    free(*colorSlot);
    return XWDF_RESULT_OK;
}

/* Bitmap row `index` at the prepared depth: blue, green, red, 0 at 32 bits,
 * else palette indices packed from the high bit, the padding 0. */
static int32_t XWDF_CALL fetchRow(void *bitmap, const void *conv, void *rowBuffer, int32_t index,
                                  int32_t one, int32_t flags, uint32_t convArg1,
                                  uint32_t convArg2, const void *colorTable) {
    const Picture *p = (const Picture *)(uintptr_t)convArg1;
    const XwdfConversionInfo *c = (const XwdfConversionInfo *)conv;
    uint8_t *out = (uint8_t *)rowBuffer;
    uint32_t x, depth = p->depth;
    size_t first = (size_t)index * p->width;
    (void)bitmap, (void)one, (void)flags, (void)convArg2, (void)colorTable;
    if (index < 0 || (uint32_t)index >= p->height) return 0;
    memset(out, 0, (size_t)c->rowBytes);
    if (depth == 32) {
        for (x = 0; x < p->width; ++x) {
            const uint8_t *rgb = p->rgb + 3 * (first + x);
            out[4 * x] = rgb[2], out[4 * x + 1] = rgb[1], out[4 * x + 2] = rgb[0];
        }
        return XWDF_RESULT_OK;
    }
    for (x = 0; x < p->width; ++x) {
        uint32_t v = colorSlot(p, colorAt(p, first + x)), bit = x * depth, k;
        for (k = 0; k < depth; ++k, ++bit)
            if (v >> (depth - 1 - k) & 1) out[bit >> 3] |= (uint8_t)(0x80 >> (bit & 7));
    }
    return XWDF_RESULT_OK;
}

int main(int argc, char **argv) {
    XwdfEntryPoints module;
    XwdfHostBitmap bitmap;
    XwdfSaveRequest request;
    Picture p;
    char tmp[4096];
    const char *why;
    int32_t format = XWDF_FORMAT_X11, depth, rc;
    uint32_t lostBefore;
    int ok;
    if (argc < 3 || argc > 5 ||
        (argc >= 4 && strcmp(argv[3], "x11") != 0 && strcmp(argv[3], "x10") != 0))
        return fprintf(stderr, "usage: ppm2xwd IN.ppm OUT.xwd [x11|x10 [DEPTH]]\n"), 2;
    if (argc >= 4 && strcmp(argv[3], "x10") == 0) format = XWDF_FORMAT_X10;
    depth = argc == 5 ? atoi(argv[4]) : format == XWDF_FORMAT_X11 ? 32 : 8;
    if (!(depth == 1 || depth == 4 || depth == 8 || (depth == 32 && format == XWDF_FORMAT_X11)))
        return fprintf(stderr, "ppm2xwd: depth %s is not written in this variant\n", argv[4]), 2;

    hostkitSafeSearch();
    why = hostkitOpenModule(&module);
    if (why) return hostkitFail("ppm2xwd", XWDF_MODULE_LIBRARY, why, 0);
    memset(&p, 0, sizeof p);
    why = readPpm(argv[1], &p);
    if (why) return free(p.rgb), hostkitFail("ppm2xwd", argv[1], why, 0);
    if ((size_t)snprintf(tmp, sizeof tmp, "%s.part", argv[2]) >= sizeof tmp)
        return free(p.rgb), hostkitFail("ppm2xwd", argv[2], "name too long", 0);

    /* The bitmap: its height and a depth the module accepts (the rows come
     * from the callbacks, not from here), rows top first. */
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.height = (int32_t)p.height;
    bitmap.bitsPerPixel = 24;
    bitmap.orientation = 0;
    memset(&request, 0, sizeof request);
    xwdfPutPointer(&request, XWDF_SAVE_REQUEST_FILE_NAME, tmp);
    xwdfPutPointer(&request, XWDF_SAVE_REQUEST_BITMAP, &bitmap);
    xwdfPut32(&request, XWDF_SAVE_REQUEST_BPP, (uint32_t)depth);
    xwdfPut32(&request, XWDF_SAVE_REQUEST_FORMAT, (uint32_t)format);
    xwdfPut32(&request, XWDF_SAVE_REQUEST_FLAGS, 0);
    xwdfPutPointer(&request, XWDF_SAVE_REQUEST_CONV_ARG1, &p);
    xwdfPut32(&request, XWDF_SAVE_REQUEST_CONV_ARG2, 0);
    xwdfSetPrepareSave(&request, prepareSave);
    xwdfSetReleaseSave(&request, releaseSave);
    xwdfSetFetchRow(&request, fetchRow);

    /* The stand-in core gathers writes: one that failed late shows only in
     * its count. */
    lostBefore = coreLostWrites();
    rc = module.save(&request);
    ok = rc == XWDF_RESULT_OK && !p.error && coreLostWrites() == lostBefore;
    free(p.rgb);
    if (p.error) /* the picture's own fault */
        return hostkitReplace(tmp, argv[2], 0), hostkitFail("ppm2xwd", argv[1], p.error, 0);
    if (!hostkitReplace(tmp, argv[2], ok) && ok) p.error = "rename failed", ok = 0;
    if (!ok && !p.error && rc == XWDF_RESULT_OK) p.error = "write failed";
    return ok ? 0 : hostkitFail("ppm2xwd", argv[2], p.error, rc);
}
