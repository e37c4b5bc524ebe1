#include <stdint.h>

#include "filter/core.h"
#include "filter/records.h"
#include "filter/xwdfilter.h"
#include "writer/writer.h"

int32_t writeRows(void* request, int32_t rowBytes, int32_t file, const void* colorTable,
                  const void* convInfo, uint32_t firstRowOffset, void* rowBuffer) {
    recSetU32(request, SAVE_FLAGS, recU32(request, SAVE_FLAGS) | SAVE_FLAG_CONVERTING);
    coreSeek(file, static_cast<int32_t>(firstRowOffset), 0);

    void* bitmap = recPtr<void*>(request, SAVE_BITMAP);
    int32_t height = recI32(bitmap, BITMAP_HEIGHT);
    bool bottomUp = recI32(bitmap, BITMAP_ORIENTATION) == 2;
    FetchRow fetch = recPtr<FetchRow>(request, SAVE_FETCH);
    uint32_t arg1 = recU32(request, SAVE_CONV_ARG1);
    uint32_t arg2 = recU32(request, SAVE_CONV_ARG2);

    for (int32_t k = 0; k < height; ++k) {
        int32_t row = bottomUp ? height - 1 - k : k;
        // FetchRow sees the flags as they stand now; PrepareSave may have
        // changed them through the address it was given.
        int32_t rc = fetch(bitmap, convInfo, rowBuffer, row, 1, recI32(request, SAVE_FLAGS),
                           arg1, arg2, colorTable);
        if (rc != RESULT_OK) return rc;
        if (coreWrite(file, rowBuffer, rowBytes) != rowBytes) return RESULT_WRITE_FAILED;
    }
    return RESULT_OK;
}
