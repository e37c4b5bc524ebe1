/* Uses every part of the SDK header, so that each compiler sees all of it. */
#include "xwdfilter.h"

/* Assigned to lreq.rowSink without a cast, so the compiler checks this signature against the
   header's callback type. The unused parameters are cast to void to keep warnings quiet. */
static int32_t XWDF_CALL sink(uint32_t userData, void *bitmap, const uint8_t *row, int32_t flags,
                              int32_t index, int32_t count, uint32_t sinkArg) {
    (void)bitmap, (void)row, (void)index, (void)count, (void)sinkArg;
    /* The conditional operator binds last, so OK needs both every bit of XWDF_ROW_BASE in flags
       and a nonzero userData. */
    return (flags & XWDF_ROW_BASE) == XWDF_ROW_BASE && userData ? XWDF_RESULT_OK : 0;
}
static int32_t XWDF_CALL prepare(void *bitmap, void **conv, int32_t depth, void *flags,
                                 void **row, int32_t one, uint32_t a1, uint32_t a2,
                                 void **colors) {
    (void)bitmap, (void)conv, (void)depth, (void)flags, (void)row, (void)one, (void)a1, (void)a2;
    (void)colors;
    return XWDF_RESULT_OK;
}
static int32_t XWDF_CALL release(void *bitmap, void **conv, void *flags, void **row,
                                 void **colors) {
    (void)bitmap, (void)conv, (void)flags, (void)row, (void)colors;
    return 0;
}
static int32_t XWDF_CALL fetch(void *bitmap, const void *conv, void *row, int32_t index,
                               int32_t one, int32_t flags, uint32_t a1, uint32_t a2,
                               const void *colors) {
    (void)bitmap, (void)conv, (void)row, (void)index, (void)one, (void)flags, (void)a1, (void)a2;
    (void)colors;
    return XWDF_RESULT_OK;
}

/* The separate prototype satisfies compilers that warn about an external function defined without
   one. */
int xwdfHeaderUse(XwdfInfoFn info, XwdfLoadFn load, XwdfSaveFn save);
int xwdfHeaderUse(XwdfInfoFn info, XwdfLoadFn load, XwdfSaveFn save) {
    XwdfImageInfo image;
    XwdfInfoRequest ireq;
    XwdfHostBitmap bitmap;
    XwdfLoadRequest lreq;
    XwdfSaveRequest sreq;
    XwdfConversionInfo conv;
    XwdfColorTable colors;
    memset(&image, 0, sizeof image);
    memset(&bitmap, 0, sizeof bitmap);
    memset(&conv, 0, sizeof conv);
    memset(&colors, 0, sizeof colors);
    /* ireq and lreq are not cleared, so a field left unassigned here would reach the callee with
       an indeterminate value. */
    ireq.host0 = 0;
    ireq.file = coreOpen("x.xwd", XWDF_OPEN_LOAD_FLAGS, XWDF_OPEN_LOAD_PERM);
    ireq.info = &image;
    lreq.fileName = "x.xwd";
    lreq.bitmap = &bitmap;
    lreq.rowSink = sink;
    lreq.sinkArg = 0;
    lreq.userData = 1;
    /* Must come before the helpers below, since clearing later would wipe what they stored. */
    memset(&sreq, 0, sizeof sreq);
    xwdfPutPointer(&sreq, XWDF_SAVE_REQUEST_BITMAP, &bitmap);
    xwdfPut32(&sreq, XWDF_SAVE_REQUEST_FORMAT, XWDF_FORMAT_X11);
    xwdfSetPrepareSave(&sreq, prepare);
    xwdfSetReleaseSave(&sreq, release);
    xwdfSetFetchRow(&sreq, fetch);
    /* lreq.bitmap already points at this object, so load still sees a value set this late. */
    bitmap.orientation = XWDF_BITMAP_BOTTOM_UP;
    colors.entries[0].red = 1;
    /* Adding everything up uses each value once. C leaves the order of the operands open, so
       nothing here may rely on info running before load or save. */
    return info(&ireq) + load(&lreq) + save(&sreq) + (int)xwdfGet32(&sreq, XWDF_SAVE_REQUEST_FLAGS) +
           (xwdfResultText(XWDF_RESULT_BAD_BPP) != NULL) + (int)corePaletteSize(bitmap.palette) +
           (int)coreLostWrites() + conv.rowBytes + (int)sizeof XWDF_MEMORY_PREFIX;
}

#ifdef XWDF_DECLARE_ENTRY_POINTS
/* Built only when the header declares the entry points by name; the function above needs just
   pointers. */
int xwdfLinkedUse(void);
int xwdfLinkedUse(void) { return xwdfHeaderUse(fltInfo, fltLoad, fltSave); }
#endif
