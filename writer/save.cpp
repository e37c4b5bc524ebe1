#include "filter/core.h"
#include "filter/records.h"
#include "filter/xwdfilter.h"
#include "writer/common.h"
#include "writer/writer.h"

int32_t writer::createAndWrite(void* request, int32_t rowBytes, const void* colorTable,
                               const void* convInfo, void* rowBuffer, HeaderStep header,
                               ColormapStep colormap, uint32_t firstRow) {
    int32_t file = coreOpen(recPtr<const char*>(request, SAVE_FILE_NAME), OPEN_SAVE_FLAGS,
                            OPEN_SAVE_PERM);
    if (file < 0) return RESULT_CREATE_FAILED;
    coreSeek(file, 0, 0);

    int32_t rc = header(request, convInfo, file);
    if (rc >= 1) rc = colormap(request, file, colorTable);
    if (rc >= 1) rc = writeRows(request, rowBytes, file, colorTable, convInfo, firstRow, rowBuffer);
    coreClose(file);
    return rc < 1 ? rc : RESULT_OK;
}
