// Saving the host's picture as an XWD file through the filter.
#pragma once

#include <stdint.h>

#include <string>

#include "filtermodule.h"
#include "image.h"

namespace host {

struct SaveOptions {
    int32_t format = 133;      // the filter's format id
    int32_t bitsPerPixel = 24; // SaveRequest.bitsPerPixel
    bool bottomUp = false;     // store the bitmap's rows last to first
};

// False with the one line to print in `errorLine`.
bool saveXwd(const FilterModule& filter, const RgbImage& picture, const std::string& path,
             const SaveOptions& options, std::string* errorLine);

}  // namespace host
