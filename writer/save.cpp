/*
 * Writes a whole save file in the same steps for either variant. The Variant supplies the header
 * writer, entry converter and sizes, and the job's bitsPerPixel picks the depth row. Colours are
 * converted into a stack buffer and written in one call, with the image rows after them. Each step
 * runs only if the one before succeeded.
 */
#include "common/core.h"
#include "common/result.h"
#include "writer/common.h"
#include "writer/writer.h"

int32_t writer::writeColormap(const SaveJob& job, int32_t file, const Variant& v) {
    const SaveDepth* d = findSaveDepth(job.bitsPerPixel);
    if (d == nullptr) return RESULT_BAD_BPP;
    uint32_t count = ((*d).*v.depth).colors;
    if (count == 0) return RESULT_OK;

    uint8_t entries[256 * 12];  // the larger entry, at the largest count
    for (uint32_t i = 0; i < count; ++i) {
        int32_t rc = v.entry(entries, i, tableColor(job.colors, i));
        if (rc != RESULT_OK) return rc;
    }
    coreSeek(file, static_cast<int32_t>(v.colormapOffset), 0);
    int32_t size = static_cast<int32_t>(count * v.entryBytes);
    return coreWrite(file, entries, size) == size ? RESULT_OK : RESULT_WRITE_FAILED;
}

int32_t writer::createAndWrite(const SaveJob& job, const Variant& v) {
    const SaveDepth* d = findSaveDepth(job.bitsPerPixel);
    if (d == nullptr) return RESULT_BAD_BPP;
    // For X10 at 4 bits per pixel: 40 + 16 * 8 = 168.
    uint32_t firstRow = v.colormapOffset + ((*d).*v.depth).colors * v.entryBytes;

    int32_t file = coreOpen(job.fileName, OPEN_SAVE_FLAGS, OPEN_SAVE_PERM);
    if (file < 0) return RESULT_CREATE_FAILED;
    coreSeek(file, 0, 0);

    int32_t rc = v.header(job, file);
    if (rc >= 1) rc = writeColormap(job, file, v);
    if (rc >= 1) rc = writeRows(job, file, firstRow);
    coreClose(file);
    return rc < 1 ? rc : RESULT_OK;
}
