#include "filter/boundary.h"

#include "filter/records.h"

SaveJob readSaveJob(void* request, const void* conversion, void* rowBuffer,
                    const void* colorTable) {
    void* bitmap = recPtr<void*>(request, SAVE_BITMAP);
    SaveJob job;
    job.fileName = recPtr<const char*>(request, SAVE_FILE_NAME);
    job.bitsPerPixel = recI32(request, SAVE_BPP);
    job.bitmap = bitmap;
    job.height = recI32(bitmap, BITMAP_HEIGHT);
    job.bottomUp = recI32(bitmap, BITMAP_ORIENTATION) == 2;
    job.conversion = conversion;
    job.width = recU32(conversion, CONV_WIDTH);
    job.rows = recU32(conversion, CONV_HEIGHT);
    job.rowBytes = recI32(conversion, CONV_ROW_BYTES);
    job.colorTable = colorTable;
    job.colors = static_cast<const uint8_t*>(colorTable) + COLOR_TABLE_ENTRIES;
    job.rowBuffer = rowBuffer;
    job.fetchRow = recPtr<FetchRowFn>(request, SAVE_FETCH);
    job.convArg1 = recU32(request, SAVE_CONV_ARG1);
    job.convArg2 = recU32(request, SAVE_CONV_ARG2);
    job.flags = SaveFlags{recField(request, SAVE_FLAGS)};
    return job;
}
