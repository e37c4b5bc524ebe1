// The X10 pixel reader: colormap step, then rows as stored (Z) or merged
// from bit planes, the first plane the least significant (XY).
#include <string.h>

#include "filter/core.h"
#include "reader/colormap.h"
#include "reader/deliver.h"
#include "reader/plan.h"
#include "reader/planes.h"
#include "reader/reader.h"
#include "reader/routines.h"
#include "reader/rows.h"

int32_t readX10Rows(uint32_t rowBytes, uint32_t height, int32_t file, void* loadRequest,
                    uint8_t* rowBuffer) {
    for (uint32_t r = 0; r < height; ++r) {
        if (coreRead(file, rowBuffer, static_cast<int32_t>(rowBytes)) !=
            static_cast<int32_t>(rowBytes))
            return RESULT_READ_FAILED;
        int32_t rc = deliverRow(loadRequest, rowBuffer, r, height);
        if (rc != 1) return rc;
    }
    return RESULT_OK;
}

namespace {

int32_t readPixels(const X10Header& h, const X10Plan& plan, int32_t file, void* loadRequest,
                   Isa isa) {
    coreSeek(file, static_cast<int32_t>(plan.dataOffset), 0);
    if (h.pixmap_format == X10_XY_FORMAT) {
        PlaneOptions options{false, BitFix{0, false, 0}, nullptr, 0, &isaRoutines(isa)};
        return readPlaneRows(plan.planes, h.pixmap_width, plan.height, plan.dataOffset, file,
                             loadRequest, options);
    }
    uint8_t* rowBuffer = static_cast<uint8_t*>(coreAlloc(plan.rowBytes));
    if (rowBuffer == nullptr) return RESULT_NO_MEMORY;
    int32_t rc = readX10Rows(plan.rowBytes, plan.height, file, loadRequest, rowBuffer);
    coreFree(rowBuffer);
    return rc;
}

}  // namespace

int32_t loadX10(const void* header, int32_t file, void* loadRequest, FieldOrder order,
                Isa isa) {
    X10Header h;
    memcpy(&h, header, sizeof h);
    X10Plan plan;
    int32_t rc = planX10(h, &plan);
    if (rc != RESULT_OK) return rc;
    void* colormap = nullptr;
    rc = x10ColormapStep(h, file, loadRequest, order, &colormap);
    if (rc != RESULT_OK) return rc;
    rc = readPixels(h, plan, file, loadRequest, isa);
    if (colormap != nullptr) coreFree(colormap);
    return rc;
}
