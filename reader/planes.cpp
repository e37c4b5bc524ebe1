/*
 * Turns bit planes stored one after another into rows of packed pixels, one image row at a time.
 * For each row it seeks to and reads that row from every plane, fixes the bit order, merges the
 * planes and hands the result to deliverRow. Deep rows are also converted, either in one pass with
 * the merge or after it. The bit-order fix may be put off until it is known which merge runs, so
 * fix, merge and conversion depend on each other's choices. A separate entry point merges planes
 * already in memory.
 */
#include "reader/planes.h"

#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "reader/job.h"
#include "reader/merge.h"
#include "xwd/verdict.h"

namespace {

// Blocks of one plane loop, released together on every way out.
struct PlaneBuffers {
    // Allocated even when the one-pass deep merge is expected, because that routine may decline a
    // row and the two-step way then needs it.
    uint8_t* merged = nullptr;
    uint8_t** planes = nullptr;  // by merge order
    uint32_t count = 0;          // plane buffers allocated so far
    uint8_t* out = nullptr;      // deep host row

    // Works after a partial allocation: count covers only the buffers obtained, and the pointer
    // array goes after the buffers it lists.
    void release() {
        if (out != nullptr) coreFree(out);
        for (uint32_t k = count; k-- > 0;) coreFree(planes[k]);
        if (planes != nullptr) coreFree(planes);
        if (merged != nullptr) coreFree(merged);
    }
};

// On failure the blocks already taken stay in b, so the caller must call release whatever the
// result.
int32_t allocate(PlaneBuffers* b, uint32_t n, uint32_t mergedBytes, uint32_t planeBytes,
                 uint32_t outBytes) {
    b->merged = static_cast<uint8_t*>(coreAlloc(mergedBytes));
    if (b->merged == nullptr) return RESULT_NO_MEMORY;
    b->planes = static_cast<uint8_t**>(coreAlloc(n * static_cast<uint32_t>(sizeof(uint8_t*))));
    if (b->planes == nullptr) return RESULT_NO_MEMORY;
    for (; b->count < n; ++b->count) {
        b->planes[b->count] = static_cast<uint8_t*>(coreAlloc(planeBytes));
        if (b->planes[b->count] == nullptr) return RESULT_NO_MEMORY;
    }
    if (outBytes != 0) {
        b->out = static_cast<uint8_t*>(coreAlloc(outBytes));
        if (b->out == nullptr) return RESULT_NO_MEMORY;
    }
    return RESULT_OK;
}

// A plain bit-order fix (nothing else) need not be made before the merge:
// the fast merge reads the bytes as stored.
bool foldsFix(const BitFix& fix) {
    return fix.reverseBits && fix.unitBytes == 0 && fix.reorder == 0;
}

int32_t planeLoop(const PlaneBuffers& b, const Extent& layout, int32_t file,
                  const LoadJob& job, const PlaneOptions& options) {
    const uint32_t n = layout.planes, height = layout.height, dataOffset = layout.dataOffset;
    const uint32_t planeBytes = layout.rowBytes, mergedBytes = layout.mergedBytes;
    const IsaRoutines& r = *options.routines;
    const RowPlan* deep = options.deep;
    const bool fused = deep != nullptr && r.mergeDeep != nullptr && n >= 9 && n <= 32;
    // The one-pass merge takes stored bit order itself, so mergeReadsLsbFirst matters only for the
    // two-step way.
    const bool fold = r.mergeReadsStored && foldsFix(options.fix) &&
                      (fused || mergeReadsLsbFirst(n));
    const BitFix& f = options.fix;
    const bool fixes = f.unitBytes != 0 || f.reverseBits || f.reorder != 0;  // X10 planes: none
    // Bytes of each plane row the fold leaves for the plain fix and merge.
    const uint32_t fast = mergeFastBytes(n, mergedBytes, planeBytes);
    for (uint32_t row = 0; row < height; ++row) {
        // Rows of neighbouring planes lie height * planeBytes apart, hence a seek per read. With
        // dataOffset 100, height 10 and planeBytes 4, row 3 of plane 2 is at 100 + (2 * 10 + 3) *
        // 4 = 192.
        for (uint32_t j = 0; j < n; ++j) {
            // Fits: the verdict checked the end of the last plane.
            uint32_t at = static_cast<uint32_t>(
                dataOffset + (uint64_t{j} * height + row) * planeBytes);
            // With four planes and firstPlaneHigh, file plane 0 goes to buffer 3 and so supplies
            // bit 3 of each pixel.
            uint8_t* buf = b.planes[options.firstPlaneHigh ? n - 1 - j : j];
            coreSeek(file, static_cast<int32_t>(at), 0);
            if (coreRead(file, buf, static_cast<int32_t>(planeBytes)) !=
                static_cast<int32_t>(planeBytes))
                return RESULT_READ_FAILED;
            if (fixes && !fold) r.fix(options.fix, buf, planeBytes);
        }
        const uint8_t* host = b.merged;
        if (fused && r.mergeDeep(n, b.planes, planeBytes, deep->width, fold, *deep, b.out)) {
            host = b.out;
        } else {
            // The postponed fix is made here. If the one-pass merge declined, whole rows are fixed
            // and merged as ordinary ones; otherwise only the bytes past fast are, since fixing
            // the leading ones too would reverse them twice.
            if (fold)
                for (uint32_t j = 0; j < n; ++j)
                    r.fix(options.fix, b.planes[j] + (fused ? 0 : fast),
                          planeBytes - (fused ? 0 : fast));
            r.merge(n, b.merged, mergedBytes, b.planes, planeBytes, fold && !fused);
            if (deep != nullptr) {
                deep->convert(*deep, b.merged, b.out);
                host = b.out;
            }
        }
        int32_t rc = deliverRow(job, host, row, height);
        // Only 1 continues the loop; any other value ends the load and becomes its result.
        if (rc != 1) return rc;
    }
    return RESULT_OK;
}

}  // namespace

int32_t readPlaneRows(const Extent& layout, const PlaneOptions& options, int32_t file,
                      const LoadJob& job) {
    uint32_t outBytes = options.deep != nullptr ? options.deep->outBytes : 0;
    PlaneBuffers b;
    int32_t rc = allocate(&b, layout.planes, layout.mergedBytes, layout.rowBytes, outBytes);
    if (rc == RESULT_OK) rc = planeLoop(b, layout, file, job, options);
    b.release();
    return rc;
}

int32_t mergePlanes(uint8_t planeCount, uint8_t* out, int32_t outBytes,
                    const uint8_t* const* planes, int32_t planeBytes) {
    if (out == nullptr || planes == nullptr) return RESULT_BAD_ARGUMENT;
    if (outBytes <= 0) return RESULT_OK;
    // Without plane data the output is still cleared, so the caller never sees stale bytes.
    if (planeCount == 0 || planeBytes <= 0) {
        memset(out, 0, static_cast<uint32_t>(outBytes));
        return RESULT_OK;
    }
    mergeRowSse2(planeCount, out, static_cast<uint32_t>(outBytes), planes,
                 static_cast<uint32_t>(planeBytes), false);
    return RESULT_OK;
}
