// The one place that reads the host's records for the format layers: each
// request is read once into the module's own plain structs.
#pragma once

#include <stdint.h>

#include "reader/job.h"
#include "writer/job.h"
#include "xwd/header.h"

LoadJob readLoadJob(const void* loadRequest);

// A save once PrepareSave has filled the three slots.
SaveJob readSaveJob(void* saveRequest, const void* conversion, void* rowBuffer,
                    const void* colorTable);

// Fills the host's ImageInfo from a description; the bytes it does not own
// stay as the host set them.
void writeImageInfo(void* imageInfo, int32_t format, const ImageDescription& d);
