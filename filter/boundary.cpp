/*
 * Moves values between the host's packed records and the module's own structs. Numbers and
 * callbacks are copied, while the palette slot and the save flags stay addresses inside the host's
 * records, so writes through them land there. No pointer is checked here: request and bitmap must
 * be valid, and a save job can be read only after PrepareSave has filled the conversion record.
 */
#include "filter/boundary.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include "filter/records.h"

LoadJob readLoadJob(const void* request) {
    void* bitmap = recPtr<void*>(request, LOAD_BITMAP);
    LoadJob job;
    job.rowSink = recPtr<RowSinkFn>(request, LOAD_ROW_SINK);
    job.userData = recU32(request, LOAD_USER_DATA);
    job.bitmap = bitmap;
    job.sinkArg = recU32(request, LOAD_SINK_ARG);
    job.palette = PaletteSlot{recField(bitmap, BITMAP_PALETTE)};
    return job;
}

SaveJob readSaveJob(void* request, const void* conversion, void* rowBuffer,
                    const void* colorTable) {
    void* bitmap = recPtr<void*>(request, SAVE_BITMAP);
    SaveJob job;
    job.fileName = recPtr<const char*>(request, SAVE_FILE_NAME);
    job.bitsPerPixel = recI32(request, SAVE_BPP);
    job.bitmap = bitmap;
    job.height = recI32(bitmap, BITMAP_HEIGHT);
    // Any value other than BITMAP_BOTTOM_UP counts as top row first.
    job.bottomUp = recI32(bitmap, BITMAP_ORIENTATION) == BITMAP_BOTTOM_UP;
    job.conversion = conversion;
    job.width = recU32(conversion, CONV_WIDTH);
    job.rows = recU32(conversion, CONV_HEIGHT);
    job.rowBytes = recI32(conversion, CONV_ROW_BYTES);
    job.colorTable = colorTable;
    // Skips the table's leading bytes, so colour i starts at colors + 4 * i: colour 3 at colors +
    // 12, blue first.
    job.colors = static_cast<const uint8_t*>(colorTable) + COLOR_TABLE_ENTRIES;
    job.rowBuffer = rowBuffer;
    job.fetchRow = recPtr<FetchRowFn>(request, SAVE_FETCH);
    job.convArg1 = recU32(request, SAVE_CONV_ARG1);
    job.convArg2 = recU32(request, SAVE_CONV_ARG2);
    job.flags = SaveFlags{recField(request, SAVE_FLAGS)};
    return job;
}

namespace {

// Has no length limit: dst must hold src and its terminator. "None" takes 5 of the 20 bytes of
// IMAGE_COMPRESSION.
void copyText(char* dst, const char* src) {
#if defined(_WIN32)
    lstrcpyA(dst, src);
#else
    while ((*dst++ = *src++) != '\0') {
    }
#endif
}

}  // namespace

void writeImageInfo(void* info, int32_t format, const ImageDescription& d) {
    recSetU32(info, IMAGE_FORMAT, static_cast<uint32_t>(format));
    recSetU32(info, IMAGE_WIDTH, d.width);
    recSetU32(info, IMAGE_HEIGHT, d.height);
    recSetU32(info, IMAGE_BPP, d.bitsPerPixel);
    recSetU32(info, IMAGE_ONE_WORD, 1);
    recSetU32(info, IMAGE_ZERO_WORD, 0);
    recSetU32(info, IMAGE_DATA_SIZE, d.dataSize);
    copyText(static_cast<char*>(recField(info, IMAGE_COMPRESSION)), "None");
}
