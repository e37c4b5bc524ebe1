#include <stdint.h>

#include "common/core.h"
#include "common/result.h"
#include "writer/writer.h"

int32_t writeRows(const SaveJob& job, int32_t file, uint32_t firstRowOffset) {
    job.flags.markConverting();
    coreSeek(file, static_cast<int32_t>(firstRowOffset), 0);

    for (int32_t k = 0; k < job.height; ++k) {
        int32_t row = job.bottomUp ? job.height - 1 - k : k;
        // FetchRow sees the flags as they stand now; PrepareSave may have
        // changed them through the address it was given.
        int32_t rc = job.fetchRow(job.bitmap, job.conversion, job.rowBuffer, row, 1,
                                  static_cast<int32_t>(job.flags.get()), job.convArg1,
                                  job.convArg2, job.colorTable);
        if (rc != RESULT_OK) return rc;
        if (coreWrite(file, job.rowBuffer, job.rowBytes) != job.rowBytes)
            return RESULT_WRITE_FAILED;
    }
    return RESULT_OK;
}
