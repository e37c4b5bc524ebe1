// The order both readers follow: plan from the header's verdict, colormap
// step (the palette goes to the host), pixel data; the colormap block is released on
// every way out after the step. Each step refuses what the header's verdict
// places at it.
#pragma once

#include <stdint.h>
#include <string.h>

#include "common/core.h"
#include "common/result.h"
#include "reader/cpu.h"
#include "reader/job.h"
#include "reader/plan.h"
#include "xwd/layout.h"
#include "xwd/verdict.h"

// A load about to take a large buffer first reads the byte `probe.at`; the
// caller then seeks where its reads begin. Nothing for any other load.
inline int32_t probeFirstRow(const FirstRowProbe& probe, int32_t file) {
    if (!probe.needed) return RESULT_OK;
    uint8_t byte;
    coreSeek(file, static_cast<int32_t>(probe.at), 0);
    return coreRead(file, &byte, 1) == 1 ? RESULT_OK : RESULT_READ_FAILED;
}

template <typename Header, typename Plan>
struct ReaderSteps {
    void (*plan)(const Header& h, const Extent& sizes, Plan* plan);
    int32_t (*colormap)(const Header& h, const Verdict& v, int32_t file, const LoadJob& job,
                        FieldOrder order, void** colormap);
    int32_t (*pixels)(const Header& h, const Verdict& v, Plan& plan, const void* colormap,
                      int32_t file, const LoadJob& job, Isa isa);
};

template <typename Header, typename Plan>
int32_t loadVariant(const void* header, int32_t file, const LoadJob& job, FieldOrder order,
                    Isa isa, const Verdict& v, const ReaderSteps<Header, Plan>& steps) {
    // What the verdict refuses in planning is refused before any block is taken.
    if (v.stage == Stage::Plan) return loadResultOf(v);
    Header h;
    memcpy(&h, header, sizeof h);
    Plan plan;
    steps.plan(h, v.sizes, &plan);
    void* colormap = nullptr;
    int32_t rc = steps.colormap(h, v, file, job, order, &colormap);
    if (rc != RESULT_OK) return rc;
    rc = steps.pixels(h, v, plan, colormap, file, job, isa);
    if (colormap != nullptr) coreFree(colormap);
    return rc;
}
