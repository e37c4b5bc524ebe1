// The X10 pixel reader: colormap step, then rows as stored (Z) or merged
// from bit planes, the first plane the least significant (XY).
#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "reader/colormap.h"
#include "reader/load.h"
#include "reader/plan.h"
#include "reader/planes.h"
#include "reader/reader.h"
#include "reader/routines.h"
#include "reader/rows.h"

// Reads exactly rowBytes at a time from wherever the file stands, so the caller must seek first
// and lend a buffer of at least that size. Rows go to deliverRow in file order with no conversion
// between.
int32_t readX10Rows(uint32_t rowBytes, uint32_t height, int32_t file, const LoadJob& job,
                    uint8_t* rowBuffer) {
    for (uint32_t r = 0; r < height; ++r) {
        // A short read counts as a failure, so a partly filled row is never delivered.
        if (coreRead(file, rowBuffer, static_cast<int32_t>(rowBytes)) !=
            static_cast<int32_t>(rowBytes))
            return RESULT_READ_FAILED;
        int32_t rc = deliverRow(job, rowBuffer, r, height);
        // Only 1 means carry on. Any other value ends the load at this row and becomes its result.
        if (rc != 1) return rc;
    }
    return RESULT_OK;
}

namespace {

// The colormap plays no part past the palette.
int32_t readPixels(const X10Header&, const Verdict& v, X10Plan& plan, const void*, int32_t file,
                   const LoadJob& job, Isa isa) {
    const Extent& e = v.sizes;
    int32_t rc = probeFirstRow(plan.probe, file);
    if (rc != RESULT_OK) return rc;
    // Both branches below read on from the current position, so the seek has to come before
    // either.
    coreSeek(file, static_cast<int32_t>(e.dataOffset), 0);
    if (e.planes != 0) {
        // Unlike the X11 reader, this passes a zeroed BitFix and no row plan.
        PlaneOptions options{false, BitFix{0, false, 0}, nullptr, &isaRoutines(isa)};
        return readPlaneRows(e, options, file, job);
    }
    uint8_t* rowBuffer = static_cast<uint8_t*>(coreAlloc(e.rowBytes));
    if (rowBuffer == nullptr) return RESULT_NO_MEMORY;
    rc = readX10Rows(e.rowBytes, e.height, file, job, rowBuffer);
    // The result waits in rc so that the buffer is freed after a failed read or an early stop too.
    coreFree(rowBuffer);
    return rc;
}

constexpr ReaderSteps<X10Header, X10Plan> X10_STEPS = {planX10, x10ColormapStep, readPixels};

}  // namespace

int32_t loadX10(const void* header, int32_t file, const LoadJob& job, FieldOrder order, Isa isa,
                const Verdict& verdict) {
    return loadVariant(header, file, job, order, isa, verdict, X10_STEPS);
}
