// Describing and loading XWD files through the filter.
#pragma once

#include <stdint.h>

#include <string>

#include "filtermodule.h"
#include "image.h"

namespace host {

struct XwdDescription {
    int32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t dataSize = 0;
    std::string compression;
};

// Opens `path` through the core and has fltInfo describe it. Returns the
// filter's result, or the open failure code when the host cannot open the file.
// `layoutError` receives a report when the filter wrote outside its fields.
int32_t describeXwd(const FilterModule& filter, const std::string& path, XwdDescription* out,
                    std::string* layoutError);

// The description as the info command prints it (without the name).
std::string describeText(const XwdDescription& d);

// Loads `path` into `image`: fltInfo for the size, then fltLoad with the
// host's RowSink. False with the one line to print in `errorLine`.
bool loadXwd(const FilterModule& filter, const std::string& path, RgbImage* image,
             std::string* errorLine);

}  // namespace host
