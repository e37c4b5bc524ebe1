// Handing one decoded row to the host's RowSink.
#pragma once

#include <stdint.h>

#include "filter/records.h"

// Takes the callback and its arguments from the request record on each call, passes one row at a
// time and returns the sink's result unchanged.
inline int32_t deliverRow(void* loadRequest, const uint8_t* row, uint32_t index,
                          uint32_t height) {
    RowSink sink = recPtr<RowSink>(loadRequest, LOAD_ROW_SINK);
    return sink(recU32(loadRequest, LOAD_USER_DATA), recPtr<void*>(loadRequest, LOAD_BITMAP),
                row, rowFlags(index, height), static_cast<int32_t>(index), 1,
                recU32(loadRequest, LOAD_SINK_ARG));
}
