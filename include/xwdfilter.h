/*
 * xwdfilter.h: what a host needs to load the XWD filter module and call it.
 *
 * C99 and C++. 32-bit targets only: every pointer in the records is 4 bytes.
 * The module keeps no state between calls; a host lays out the records, sets
 * the callbacks, calls one entry point and reads the result. See
 * docs/host-guide.md for who sets which field and the rules of each callback.
 *
 * Sections:
 *   1. calling convention, library names, ordinals
 *   2. result codes, format ids, row flags, open flags
 *   3. the records: byte offsets, typed views, field access
 *   4. the callbacks and the entry points
 *   5. the core services the module imports (for a host with its own core)
 *   6. the services only the stand-in core adds
 */
#ifndef XWDFILTER_H
#define XWDFILTER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A check at compile time that works in C99 as well: a negative array size. */
#define XWDF_STATIC_CHECK(cond, name) typedef char xwdf_check_##name[(cond) ? 1 : -1]

XWDF_STATIC_CHECK(sizeof(void *) == 4, pointers_are_32_bits);

/* ---- 1. Calling convention, library names, ordinals --------------------- */

/* Every call across the boundary: entry points, callbacks, core services. */
#if defined(_WIN32)
#define XWDF_CALL __cdecl
#else
#define XWDF_CALL __attribute__((cdecl))
#endif

/* The module's file name. Load it by the full path of its folder (the
 * guide, section 2), never by this bare name: a search by name takes the
 * first file of that name in the current folder or on PATH/LD_LIBRARY_PATH. */
#if defined(_WIN32)
#define XWDF_MODULE_LIBRARY "xwdfilter.dll"
#else
#define XWDF_MODULE_LIBRARY "libxwdfilter.so.1"
#endif

/* The name the module imports its core services from: a host that brings its
 * own core gives its library this name (on Linux, this soname). */
#if defined(_WIN32)
#define XWDF_CORE_LIBRARY "vxcore.dll"
#else
#define XWDF_CORE_LIBRARY "libvxcore.so.1"
#endif

/* Windows: GetProcAddress(lib, MAKEINTRESOURCEA(ordinal)). Linux: by name.
 * Ordinals 2 to 99 are present and empty. */
#define XWDF_ORDINAL_DLLMAIN 1
#define XWDF_ORDINAL_INFO 100
#define XWDF_ORDINAL_LOAD 101
#define XWDF_ORDINAL_SAVE 102
#define XWDF_NAME_INFO "fltInfo"
#define XWDF_NAME_LOAD "fltLoad"
#define XWDF_NAME_SAVE "fltSave"

/* ---- 2. Result codes, format ids, row flags, open flags ----------------- */

/* 1 is success, the negative codes below are failures. Any other value that
 * an entry point returns is a callback's own result passed back. */
#define XWDF_RESULT_OK 1
#define XWDF_RESULT_NO_MEMORY (-1)
#define XWDF_RESULT_WRITE_FAILED (-5)
#define XWDF_RESULT_READ_FAILED (-7)
#define XWDF_RESULT_NO_FILENAME (-8)
#define XWDF_RESULT_BAD_FORMAT (-9)
#define XWDF_RESULT_OPEN_FAILED (-10)
#define XWDF_RESULT_BAD_ARGUMENT (-13)
#define XWDF_RESULT_CREATE_FAILED (-14)
#define XWDF_RESULT_BAD_BPP (-27)

/* A line for the user. For codes the module does not define: NULL. */
static inline const char *xwdfResultText(int32_t code) {
    switch (code) {
    case XWDF_RESULT_OK: return "success";
    case XWDF_RESULT_NO_MEMORY: return "out of memory";
    case XWDF_RESULT_WRITE_FAILED: return "write failed (disk full?)";
    case XWDF_RESULT_READ_FAILED: return "read failed: file too short or unreadable";
    case XWDF_RESULT_NO_FILENAME: return "no file name given";
    case XWDF_RESULT_BAD_FORMAT: return "not an XWD file, a header this module refuses, or no palette from the core";
    case XWDF_RESULT_OPEN_FAILED: return "cannot open the file";
    case XWDF_RESULT_BAD_ARGUMENT: return "internal error in the module (bad argument)";
    case XWDF_RESULT_CREATE_FAILED: return "cannot create the output file";
    case XWDF_RESULT_BAD_BPP: return "unsupported bits per pixel";
    default: return NULL;
    }
}

#define XWDF_FORMAT_X10 132
#define XWDF_FORMAT_X11 133

/* The fourth argument of RowSink: BASE on every row, FIRST on row 0, LAST on
 * the last row; no other bit. */
#define XWDF_ROW_BASE 0x23
#define XWDF_ROW_FIRST 0x04
#define XWDF_ROW_LAST 0x08

/* coreOpen's flags and permission, C-runtime meanings. */
#define XWDF_OPEN_RDWR 0x0002
#define XWDF_OPEN_CREATE 0x0100
#define XWDF_OPEN_TRUNCATE 0x0200
#define XWDF_OPEN_BINARY 0x8000
#define XWDF_PERM_WRITE 0x80
#define XWDF_PERM_READ 0x100
/* The two opens the module makes. A host opens the file for fltInfo itself;
 * the load flags serve. */
#define XWDF_OPEN_LOAD_FLAGS XWDF_OPEN_BINARY
#define XWDF_OPEN_LOAD_PERM XWDF_PERM_READ
#define XWDF_OPEN_SAVE_FLAGS (XWDF_OPEN_RDWR | XWDF_OPEN_CREATE | XWDF_OPEN_TRUNCATE | XWDF_OPEN_BINARY)
#define XWDF_OPEN_SAVE_PERM XWDF_PERM_WRITE

/* SaveRequest.flags: the host puts 0 there, or bits of its own for its
 * callbacks; the module sets this bit before PrepareSave and changes no other,
 * and hands FetchRow the word as it then stands. */
#define XWDF_SAVE_FLAG_CONVERTING 0x1000
/* HostBitmap.orientation: rows stored last first. */
#define XWDF_BITMAP_BOTTOM_UP 2

/* The limits fltLoad applies to a file; a header past one is refused with
 * XWDF_RESULT_BAD_FORMAT. */
/* X11 ncolors at pixmap_depth 8 or less: one entry a pixel value at most. */
#define XWDF_MAX_NCOLORS_INDEXED 256
/* X11 ncolors above depth 8: one entry per channel value (1024 on a 30-bit
 * server), with room to spare. colormap_entries is not bounded: nothing is
 * sized by it. */
#define XWDF_MAX_NCOLORS_DEEP 4096
/* X10 window_ncolors and display_planes: a display of X10 had 8 planes at
 * most, so 256 colours. */
#define XWDF_MAX_X10_NCOLORS 256
#define XWDF_MAX_X10_PLANES 8
/* The window name, the bytes between the fixed header and header_size. A
 * little-endian header past it is refused (such headers are told from other
 * formats by their values); a host shows no more of a name than this. */
#define XWDF_MAX_WINDOW_NAME 65536
/* Every offset and size a load derives (the pixel data's start and end, a
 * row, a plane row, the merged row, the host row) fits the core's signed
 * 32-bit counts and offsets. */
#define XWDF_MAX_FILE_BYTES 0x7FFFFFFF
/* Not a cap: a row buffer above this size is taken only after a one-byte
 * read has shown the file holds the first row (a host's allocator may commit
 * or clear what it gives). */
#define XWDF_LARGE_BUFFER_BYTES 16777216

/* ---- 3. The records ------------------------------------------------------ */

/* Offsets in bytes from the start of each record; every field is 4 bytes,
 * little-endian. Bytes not named here are the host's: the module neither
 * reads nor writes them. *_END is one past the last field the module uses,
 * the least a host must allocate. */

#define XWDF_INFO_REQUEST_FILE 0x04 /* host: handle the host opened */
#define XWDF_INFO_REQUEST_INFO 0x08 /* host: ImageInfo to fill */
#define XWDF_INFO_REQUEST_END 0x0C

#define XWDF_IMAGE_INFO_FORMAT 0x00 /* module */
#define XWDF_IMAGE_INFO_WIDTH 0x14
#define XWDF_IMAGE_INFO_HEIGHT 0x18
#define XWDF_IMAGE_INFO_BPP 0x1C
/* Rows x bytes per row, modulo 2^32: for an X11 XYPixmap one plane's bytes,
 * for an X10 XY file the rows' bytes had they been stored Z (the guide). */
#define XWDF_IMAGE_INFO_DATA_SIZE 0x24
#define XWDF_IMAGE_INFO_COMPRESSION 0x28 /* 20 bytes: text and its NUL */
#define XWDF_IMAGE_INFO_COMPRESSION_BYTES 20
/* Always 0 and 1, written only by an fltInfo that succeeds: a host that
 * preset them otherwise sees that the record was filled. */
#define XWDF_IMAGE_INFO_ZERO_WORD 0x3C
#define XWDF_IMAGE_INFO_ONE_WORD 0x40
#define XWDF_IMAGE_INFO_END 0x44

#define XWDF_LOAD_REQUEST_FILE_NAME 0x00 /* host */
#define XWDF_LOAD_REQUEST_BITMAP 0x04
#define XWDF_LOAD_REQUEST_ROW_SINK 0x08
#define XWDF_LOAD_REQUEST_SINK_ARG 0x0C
#define XWDF_LOAD_REQUEST_USER_DATA 0x58
#define XWDF_LOAD_REQUEST_END 0x5C

/* Packed: the callbacks stand at odd offsets, so there is no typed view;
 * reach the fields with xwdfGet32 / xwdfPut32 and the setters below. */
#define XWDF_SAVE_REQUEST_FILE_NAME 0x00 /* host */
#define XWDF_SAVE_REQUEST_BITMAP 0x04
#define XWDF_SAVE_REQUEST_BPP 0x08
#define XWDF_SAVE_REQUEST_FORMAT 0x0C
#define XWDF_SAVE_REQUEST_FLAGS 0x10 /* host, module, PrepareSave */
/* The host's own values, handed unchanged to PrepareSave and FetchRow (a
 * context pointer, say); the module makes no other use of them. */
#define XWDF_SAVE_REQUEST_CONV_ARG1 0x14
#define XWDF_SAVE_REQUEST_CONV_ARG2 0x18
#define XWDF_SAVE_REQUEST_PREPARE_SAVE 0x58F
#define XWDF_SAVE_REQUEST_RELEASE_SAVE 0x593
#define XWDF_SAVE_REQUEST_FETCH_ROW 0x597
#define XWDF_SAVE_REQUEST_END 0x59B

#define XWDF_HOST_BITMAP_HEIGHT 0x0C      /* host; read on save */
#define XWDF_HOST_BITMAP_BPP 0x10         /* host; read on save */
#define XWDF_HOST_BITMAP_PALETTE 0x28     /* module, on load; then the host's */
#define XWDF_HOST_BITMAP_ORIENTATION 0x2C /* host; read on save */
#define XWDF_HOST_BITMAP_END 0x30

#define XWDF_CONVERSION_INFO_WIDTH 0x08 /* PrepareSave's; the module reads */
#define XWDF_CONVERSION_INFO_HEIGHT 0x0C
/* Bytes of each fetched row, written to the file as they are. The writers
 * rely on it: X11 depth 32, exactly width x 4 (the header says so whatever
 * this holds); X11 up to 8 bits, at least ceil(width x depth / 8), and the
 * header's bytes_per_line; X10, exactly the row padded to 32 bits,
 * (width x depth + 31) / 32 x 4, since its header holds no row length. */
#define XWDF_CONVERSION_INFO_ROW_BYTES 0x14
#define XWDF_CONVERSION_INFO_END 0x18

/* RGBQUAD i at ENTRIES + 4 i: blue, green, red, unused. */
#define XWDF_COLOR_TABLE_ENTRIES 0x08
#define XWDF_COLOR_TABLE_MAX_ENTRIES 256
#define XWDF_COLOR_TABLE_END (XWDF_COLOR_TABLE_ENTRIES + 4 * XWDF_COLOR_TABLE_MAX_ENTRIES)

typedef struct XwdfRgbQuad {
    uint8_t blue, green, red, unused;
} XwdfRgbQuad;

typedef struct XwdfImageInfo {
    int32_t format;
    uint8_t host0[0x10];
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint8_t host1[4];
    uint32_t dataSize;
    char compression[XWDF_IMAGE_INFO_COMPRESSION_BYTES];
    uint32_t zeroWord;
    uint32_t oneWord;
} XwdfImageInfo;

typedef struct XwdfInfoRequest {
    uint32_t host0;
    int32_t file;
    XwdfImageInfo *info;
} XwdfInfoRequest;

typedef struct XwdfHostBitmap {
    uint8_t host0[0x0C]; /* a host may keep its own context here */
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t host1[0x14];
    uint32_t palette;
    int32_t orientation;
} XwdfHostBitmap;

typedef struct XwdfConversionInfo {
    uint8_t host0[8];
    int32_t width;
    int32_t height;
    uint8_t host1[4];
    int32_t rowBytes;
} XwdfConversionInfo;

typedef struct XwdfColorTable {
    uint8_t host0[8];
    XwdfRgbQuad entries[XWDF_COLOR_TABLE_MAX_ENTRIES];
} XwdfColorTable;

/* A save request is a byte block. */
typedef struct XwdfSaveRequest {
    uint8_t bytes[XWDF_SAVE_REQUEST_END];
} XwdfSaveRequest;

/* ---- 4. The callbacks and the entry points ------------------------------- */

/* One call per decoded row, top row first. `row` is the module's buffer, valid
 * during the call only. Row layout, for loads and for the rows FetchRow
 * fills alike (the guide and README cite this):
 *   up to 8 bits per pixel: pixels packed, the first in the high bits of
 *     byte 0; ceil(width x bpp / 8) bytes hold them;
 *   32 bits: 4 bytes per pixel, blue, green, red, then a fourth byte that
 *     is 0, except in the files whose pixels already lie in that order
 *     (ZPixmap, 32 bits per pixel, masks ff0000, ff00 and ff, or all three
 *     0 at depth 24 or 32, which stand for those, and no colormap levels
 *     other than each value itself): their rows are the
 *     pixels as stored, in host byte order, so the fourth byte is the top 8
 *     bits of each pixel value, whatever the file holds there. A host that
 *     needs 0 there clears it. On a save the host writes that byte itself.
 * 1 goes on; any other value stops the load, and fltLoad returns it.
 * Callbacks must not throw: an exception may not cross the module (C++
 * hosts catch everything inside each callback and return a stop value). */
typedef int32_t(XWDF_CALL *XwdfRowSink)(uint32_t userData, void *bitmap, const uint8_t *row,
                                        int32_t flags, int32_t index, int32_t count,
                                        uint32_t sinkArg);
/* Fills the three slots; 1 or more is success. `flags` points into the
 * packed SaveRequest and may be misaligned: use memcpy. */
typedef int32_t(XWDF_CALL *XwdfPrepareSave)(void *bitmap, void **convSlot, int32_t depth,
                                            void *flags, void **rowSlot, int32_t one,
                                            uint32_t convArg1, uint32_t convArg2,
                                            void **colorSlot);
/* Releases what PrepareSave made; called once after each PrepareSave. */
typedef int32_t(XWDF_CALL *XwdfReleaseSave)(void *bitmap, void **convSlot, void *flags,
                                            void **rowSlot, void **colorSlot);
/* Fills rowBytes bytes of rowBuffer with bitmap row `index` at the prepared
 * depth. 1 goes on; below 1 fails the save; above 1 ends it as a success. */
typedef int32_t(XWDF_CALL *XwdfFetchRow)(void *bitmap, const void *conv, void *rowBuffer,
                                         int32_t index, int32_t one, int32_t flags,
                                         uint32_t convArg1, uint32_t convArg2,
                                         const void *colorTable);

typedef struct XwdfLoadRequest {
    const char *fileName;
    XwdfHostBitmap *bitmap;
    XwdfRowSink rowSink;
    uint32_t sinkArg;
    uint8_t host0[0x48];
    uint32_t userData;
} XwdfLoadRequest;

/* fltInfo: describes the file open on request->file, which the host opened
 * and closes; the module reads it from the start. The first eight bytes give
 * the variant and the byte order; the fixed header is then read, and one
 * stored little-endian must also pass the load's header checks. Returns 1
 * with *request->info filled, else a failure code with it untouched:
 * XWDF_RESULT_BAD_FORMAT for no XWD file, XWDF_RESULT_READ_FAILED for a
 * big-endian header cut short. A big-endian header is described as it
 * stands, so fltLoad can still refuse the file. */
typedef int32_t(XWDF_CALL *XwdfInfoFn)(XwdfInfoRequest *request);
/* fltLoad: opens request->fileName, checks the header fully, writes the
 * bitmap's palette and hands each row, top row first, to rowSink; the file
 * is closed on every way out. Returns 1 once every row is delivered, the
 * value other than 1 with which rowSink stopped it, or a failure code. */
typedef int32_t(XWDF_CALL *XwdfLoadFn)(XwdfLoadRequest *request);
/* fltSave: writes the request's bitmap as an XWD file of its format and
 * depth, through PrepareSave, FetchRow for each bitmap row and ReleaseSave.
 * Returns 1 when written, also when a FetchRow ended it early with a value
 * above 1; a callback's value below 1, or a failure code (the bitmap's or
 * the requested bits per pixel not 1, 4, 8, 16, 24 or 32:
 * XWDF_RESULT_BAD_BPP). A format of neither variant returns 1 with no
 * callback called and no file written. */
typedef int32_t(XWDF_CALL *XwdfSaveFn)(XwdfSaveRequest *request);

/* For a host that links the module instead of loading it. */
#ifdef XWDF_DECLARE_ENTRY_POINTS
int32_t XWDF_CALL fltInfo(XwdfInfoRequest *request);
int32_t XWDF_CALL fltLoad(XwdfLoadRequest *request);
int32_t XWDF_CALL fltSave(XwdfSaveRequest *request);
#endif

/* Little-endian 32-bit fields at a byte offset of any record. */
static inline uint32_t xwdfGet32(const void *record, uint32_t offset) {
    uint32_t v;
    memcpy(&v, (const uint8_t *)record + offset, 4);
    return v;
}
static inline void xwdfPut32(void *record, uint32_t offset, uint32_t value) {
    memcpy((uint8_t *)record + offset, &value, 4);
}
static inline void xwdfPutPointer(void *record, uint32_t offset, const void *p) {
    memcpy((uint8_t *)record + offset, &p, 4);
}
static inline void xwdfSetPrepareSave(XwdfSaveRequest *r, XwdfPrepareSave fn) {
    memcpy(r->bytes + XWDF_SAVE_REQUEST_PREPARE_SAVE, &fn, 4);
}
static inline void xwdfSetReleaseSave(XwdfSaveRequest *r, XwdfReleaseSave fn) {
    memcpy(r->bytes + XWDF_SAVE_REQUEST_RELEASE_SAVE, &fn, 4);
}
static inline void xwdfSetFetchRow(XwdfSaveRequest *r, XwdfFetchRow fn) {
    memcpy(r->bytes + XWDF_SAVE_REQUEST_FETCH_ROW, &fn, 4);
}

/* The typed views agree with the offsets. */
#define XWDF_CHECK_FIELD(type, field, off) \
    XWDF_STATIC_CHECK(offsetof(type, field) == (off), type##_##field)
XWDF_CHECK_FIELD(XwdfInfoRequest, file, XWDF_INFO_REQUEST_FILE);
XWDF_CHECK_FIELD(XwdfInfoRequest, info, XWDF_INFO_REQUEST_INFO);
XWDF_STATIC_CHECK(sizeof(XwdfInfoRequest) == XWDF_INFO_REQUEST_END, XwdfInfoRequest_size);
XWDF_CHECK_FIELD(XwdfImageInfo, format, XWDF_IMAGE_INFO_FORMAT);
XWDF_CHECK_FIELD(XwdfImageInfo, width, XWDF_IMAGE_INFO_WIDTH);
XWDF_CHECK_FIELD(XwdfImageInfo, height, XWDF_IMAGE_INFO_HEIGHT);
XWDF_CHECK_FIELD(XwdfImageInfo, bitsPerPixel, XWDF_IMAGE_INFO_BPP);
XWDF_CHECK_FIELD(XwdfImageInfo, dataSize, XWDF_IMAGE_INFO_DATA_SIZE);
XWDF_CHECK_FIELD(XwdfImageInfo, compression, XWDF_IMAGE_INFO_COMPRESSION);
XWDF_CHECK_FIELD(XwdfImageInfo, zeroWord, XWDF_IMAGE_INFO_ZERO_WORD);
XWDF_CHECK_FIELD(XwdfImageInfo, oneWord, XWDF_IMAGE_INFO_ONE_WORD);
XWDF_STATIC_CHECK(sizeof(XwdfImageInfo) == XWDF_IMAGE_INFO_END, XwdfImageInfo_size);
XWDF_CHECK_FIELD(XwdfLoadRequest, fileName, XWDF_LOAD_REQUEST_FILE_NAME);
XWDF_CHECK_FIELD(XwdfLoadRequest, bitmap, XWDF_LOAD_REQUEST_BITMAP);
XWDF_CHECK_FIELD(XwdfLoadRequest, rowSink, XWDF_LOAD_REQUEST_ROW_SINK);
XWDF_CHECK_FIELD(XwdfLoadRequest, sinkArg, XWDF_LOAD_REQUEST_SINK_ARG);
XWDF_CHECK_FIELD(XwdfLoadRequest, userData, XWDF_LOAD_REQUEST_USER_DATA);
XWDF_STATIC_CHECK(sizeof(XwdfLoadRequest) == XWDF_LOAD_REQUEST_END, XwdfLoadRequest_size);
XWDF_STATIC_CHECK(sizeof(XwdfSaveRequest) == XWDF_SAVE_REQUEST_END, XwdfSaveRequest_size);
XWDF_CHECK_FIELD(XwdfHostBitmap, height, XWDF_HOST_BITMAP_HEIGHT);
XWDF_CHECK_FIELD(XwdfHostBitmap, bitsPerPixel, XWDF_HOST_BITMAP_BPP);
XWDF_CHECK_FIELD(XwdfHostBitmap, palette, XWDF_HOST_BITMAP_PALETTE);
XWDF_CHECK_FIELD(XwdfHostBitmap, orientation, XWDF_HOST_BITMAP_ORIENTATION);
XWDF_STATIC_CHECK(sizeof(XwdfHostBitmap) == XWDF_HOST_BITMAP_END, XwdfHostBitmap_size);
XWDF_CHECK_FIELD(XwdfConversionInfo, width, XWDF_CONVERSION_INFO_WIDTH);
XWDF_CHECK_FIELD(XwdfConversionInfo, height, XWDF_CONVERSION_INFO_HEIGHT);
XWDF_CHECK_FIELD(XwdfConversionInfo, rowBytes, XWDF_CONVERSION_INFO_ROW_BYTES);
XWDF_STATIC_CHECK(sizeof(XwdfConversionInfo) == XWDF_CONVERSION_INFO_END, XwdfConversionInfo_size);
XWDF_CHECK_FIELD(XwdfColorTable, entries, XWDF_COLOR_TABLE_ENTRIES);
XWDF_STATIC_CHECK(sizeof(XwdfColorTable) == XWDF_COLOR_TABLE_END, XwdfColorTable_size);
XWDF_STATIC_CHECK(sizeof(XwdfRgbQuad) == 4, XwdfRgbQuad_size);

/* ---- 5. The core services the module imports ------------------------------ */

/* Imported from XWDF_CORE_LIBRARY, on Windows by ordinal. A file handle is a
 * signed 32-bit value, 0 or more when valid; a palette handle a 32-bit
 * value, 0 meaning none. A host with its own core exports these ten. */
#define XWDF_CORE_ORDINAL_COLOR_PALETTE 161
#define XWDF_CORE_ORDINAL_GRAY_PALETTE 162
#define XWDF_CORE_ORDINAL_PALETTE_FROM_TABLE 163
#define XWDF_CORE_ORDINAL_ALLOC 174
#define XWDF_CORE_ORDINAL_FREE 179
#define XWDF_CORE_ORDINAL_CLOSE 188
#define XWDF_CORE_ORDINAL_OPEN 189
#define XWDF_CORE_ORDINAL_READ 190
#define XWDF_CORE_ORDINAL_SEEK 191
#define XWDF_CORE_ORDINAL_WRITE 192

/* Declared here once: the module and the stand-in core take them from here.
 * Opens `name` (UTF-8 in the stand-in; under Windows it opens it with the
 * wide-character calls) with XWDF_OPEN_* flags and a permission; a handle of
 * 0 or more, -1 on failure. */
int32_t XWDF_CALL coreOpen(const char *name, int32_t flags, int32_t perm);
/* Closes the file: 0, or -1 on failure. The module ignores the result. */
int32_t XWDF_CALL coreClose(int32_t handle);
/* Moves to `offset`; origin is always 0, from the start. The new position,
 * or -1 on failure; the module ignores the result. */
int32_t XWDF_CALL coreSeek(int32_t handle, int32_t offset, int32_t origin);
/* Bytes read, -1 on failure; anything other than `count` is a failure to
 * the module. */
int32_t XWDF_CALL coreRead(int32_t handle, void *buf, int32_t count);
/* Bytes written, -1 on failure; anything other than `count` is a failure
 * to the module. */
int32_t XWDF_CALL coreWrite(int32_t handle, const void *buf, int32_t count);
/* A block of at least `size` bytes, contents undefined; NULL on failure. */
void *XWDF_CALL coreAlloc(uint32_t size);
/* Releases a block from coreAlloc (NULL too); 1. */
int32_t XWDF_CALL coreFree(void *block);
/* A gray palette of `bpp` bits; 0 on failure. */
uint32_t XWDF_CALL coreGrayPalette(int32_t bpp);
/* The host's fixed colour palette of `bpp` bits; 0 on failure. */
uint32_t XWDF_CALL coreColorPalette(int32_t bpp);
/* A palette of `count` (at most 256) RGBQUAD entries, in order; 0 on failure. */
uint32_t XWDF_CALL corePaletteFromTable(const void *rgbquads, int32_t count);

/* ---- 6. Services only the stand-in core adds -------------------------------- */

/* The module never calls these; hosts that use the stand-in core do. */
#define XWDF_CORE_ORDINAL_PALETTE_SIZE 300
#define XWDF_CORE_ORDINAL_PALETTE_ENTRIES 301
#define XWDF_CORE_ORDINAL_PALETTE_RELEASE 302
#define XWDF_CORE_ORDINAL_HELD_BYTES 303
#define XWDF_CORE_ORDINAL_PEAK_BYTES 304
#define XWDF_CORE_ORDINAL_RESET_PEAK 305
#define XWDF_CORE_ORDINAL_LOST_WRITES 306
#define XWDF_CORE_ORDINAL_ADD_MEMORY_FILE 307
#define XWDF_CORE_ORDINAL_REMOVE_MEMORY_FILE 308
#define XWDF_CORE_ORDINAL_TAKE_WRITE_ERROR 309

/* Entries of a palette, 0 to 256. */
int32_t XWDF_CALL corePaletteSize(uint32_t palette);
/* Copies the entries (RGBQUAD: blue, green, red, 0); returns their number. */
int32_t XWDF_CALL corePaletteEntries(uint32_t palette, void *rgbquads);
/* Releases a palette; the host calls it for the one a load left in its bitmap. */
int32_t XWDF_CALL corePaletteRelease(uint32_t palette);
/* Bytes held in coreAlloc blocks now; the most held since coreResetPeak. */
uint32_t XWDF_CALL coreHeldBytes(void);
uint32_t XWDF_CALL corePeakBytes(void);
void XWDF_CALL coreResetPeak(void);
/* Writes gathered by the core that failed to reach their file, counted per
 * thread (the calling thread's own count): such a failure shows only at a
 * later write or the close, whose result the module does not look at. A host
 * compares before and after a save on the thread that made it. */
uint32_t XWDF_CALL coreLostWrites(void);
/* The system's error number (errno; under Windows GetLastError()) of the
 * calling thread's latest failed write since its last call, 0 when none;
 * the call clears it. */
int32_t XWDF_CALL coreTakeWriteError(void);
/* Serves reads of `size` bytes at `data` under a name that starts with
 * XWDF_MEMORY_PREFIX, which no file name a user types does; the bytes stay
 * the caller's and must outlive every open of the name. 1, or -1 when the
 * name lacks the prefix or the table is full (coreRemoveMemoryFile: 1, or
 * -1 for a name it does not hold). */
int32_t XWDF_CALL coreAddMemoryFile(const char *name, const void *data, uint32_t size);
int32_t XWDF_CALL coreRemoveMemoryFile(const char *name);
#define XWDF_MEMORY_PREFIX "\x01memory:"

#ifdef __cplusplus
}
#endif

#endif /* XWDFILTER_H */
