// The row loops of the two readers, for the loaders and their tests.
#pragma once

#include <stdint.h>

#include "reader/job.h"
#include "reader/transform.h"

// Reads `height` stored rows of plan.srcBytes from the current position,
// converts each into outRow and delivers it.
int32_t readX11Rows(const RowPlan& plan, uint32_t height, int32_t file, const LoadJob& job,
                    uint8_t* rowBuffer, uint8_t* outRow);

// Reads `height` rows of `rowBytes` from the current position and delivers
// each as stored.
int32_t readX10Rows(uint32_t rowBytes, uint32_t height, int32_t file, const LoadJob& job,
                    uint8_t* rowBuffer);
