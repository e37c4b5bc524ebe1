// The X11 pixel reader: colormap step, then every row of the file, top row
// first, in the layout the host was told of.
#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "reader/channels.h"
#include "reader/colormap.h"
#include "reader/load.h"
#include "reader/plan.h"
#include "reader/planes.h"
#include "reader/reader.h"
#include "reader/routines.h"
#include "reader/rows.h"
#include "xwd/hostrow.h"

// Loads X11 pixels by handing loadVariant its plan, colormap and pixel steps. The pixel step first
// completes the row plan: channel tables if the image is deep, then the final path, then the
// routines for that path. After the probe and seek, images without planes go row by row through
// transformX11RowInPlace to deliverRow; the rest go to readPlaneRows with the same fix.
int32_t readX11Rows(const RowPlan& plan, uint32_t height, int32_t file, const LoadJob& job,
                    uint8_t* rowBuffer, uint8_t* outRow) {
    for (uint32_t r = 0; r < height; ++r) {
        if (coreRead(file, rowBuffer, static_cast<int32_t>(plan.srcBytes)) !=
            static_cast<int32_t>(plan.srcBytes))
            return RESULT_READ_FAILED;
        // The result may point into rowBuffer or outRow, so deliver the returned pointer and not
        // outRow itself.
        const uint8_t* row = transformX11RowInPlace(plan, rowBuffer, outRow);
        int32_t rc = deliverRow(job, row, r, height);
        if (rc != 1) return rc;
    }
    return RESULT_OK;
}

namespace {

int32_t readZRows(const RowPlan& row, uint32_t height, int32_t file, const LoadJob& job) {
    uint8_t* rowBuffer = static_cast<uint8_t*>(coreAlloc(row.srcBytes));
    if (rowBuffer == nullptr) return RESULT_NO_MEMORY;
    uint8_t* outRow = static_cast<uint8_t*>(coreAlloc(row.outBytes));
    if (outRow == nullptr) {
        coreFree(rowBuffer);
        return RESULT_NO_MEMORY;
    }
    int32_t rc = readX11Rows(row, height, file, job, rowBuffer, outRow);
    coreFree(outRow);
    coreFree(rowBuffer);
    return rc;
}

// Everything after the colormap step; `colormap` stays with the caller.
int32_t readPixels(const X11Header& h, const Verdict& v, X11Plan& plan, const void* colormap,
                   int32_t file, const LoadJob& job, Isa isa) {
    // A unit the stored bits cannot be reordered by, refused only now.
    if (v.stage == Stage::Pixels) return loadResultOf(v);
    const Extent& e = v.sizes;
    const bool deep = deepDepth(h.pixmap_depth);
    ChannelTables tables;
    if (deep) {
        const X11Color* levels = static_cast<const X11Color*>(colormap);
        if (!colormapHoldsLevels(h.visual_class, levels, h.ncolors)) levels = nullptr;
        buildChannelTables(&tables, e.masks, levels, h.ncolors);
        plan.row.channels = &tables;
        // Pixels already laid out as the host takes them go through unchanged.
        if (plan.row.path == RowPath::DeepWide && plan.row.srcBits == 32 && tables.identity)
            plan.row.path = RowPath::DeepKeep32;
    }
    chooseRowRoutines(&plan.row, isa);
    int32_t rc = probeFirstRow(plan.probe, file);
    if (rc != RESULT_OK) return rc;
    coreSeek(file, static_cast<int32_t>(e.dataOffset), 0);
    if (e.planes == 0) return readZRows(plan.row, e.height, file, job);
    PlaneOptions options{true, plan.row.fix, deep ? &plan.row : nullptr, &isaRoutines(isa)};
    return readPlaneRows(e, options, file, job);
}

constexpr ReaderSteps<X11Header, X11Plan> X11_STEPS = {planX11, x11ColormapStep, readPixels};

}  // namespace

int32_t loadX11(const void* header, int32_t file, const LoadJob& job, FieldOrder order, Isa isa,
                const Verdict& verdict) {
    return loadVariant(header, file, job, order, isa, verdict, X11_STEPS);
}
