// Saving the host's picture as an XWD file through the filter.
#pragma once

#include <stdint.h>

#include <string>

#include "filtermodule.h"
#include "pictures/picture.h"
#include "convert.h"

namespace host {

struct SaveOptions {
    int32_t format = hostrec::kFormatX11;  // the filter's format id
    int32_t bitsPerPixel = 32; // SaveRequest.bitsPerPixel
    bool bottomUp = false;     // store the bitmap's rows last to first
    ProgressFn progress = nullptr;  // rows fetched of all
    void* progressContext = nullptr;
};

// Saves through the filter, which creates `path` itself; the picture is
// read in place, row by row. False with the one line to print in
// `errorLine`, which starts with `path`.
bool saveXwd(const FilterModule& filter, const RgbPicture& picture, const std::string& path,
             const SaveOptions& options, std::string* errorLine);

}  // namespace host
