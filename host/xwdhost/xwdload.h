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

// A failure of describeXwd as the line to print.
std::string infoFailure(const std::string& path, int32_t rc);

// The description as the info command prints it (without the name).
std::string describeText(const XwdDescription& d);

// Takes the picture's rows as 8-bit RGB, top row first, one at a time; the
// row is valid only during the call. False stops the load (the consumer
// keeps its own reason).
class RgbRowConsumer {
public:
    virtual ~RgbRowConsumer() = default;
    virtual bool takeRow(uint32_t y, const uint8_t* rgb) = 0;
};

// Widest row the host takes on: two RGB rows and the filter's own row must
// fit in a 32-bit process beside everything else.
constexpr uint32_t kMaxRowPixels = 16u * 1024 * 1024;

// Checks a description before anything is allocated for its rows. False
// with the line to print.
bool rowsFit(const std::string& path, const XwdDescription& d, std::string* errorLine);

// describeXwd for a load: the description, refused when the filter fails,
// writes outside its fields, or describes rows this host cannot hold. False
// with the line to print.
bool describeForLoad(const FilterModule& filter, const std::string& path, XwdDescription* d,
                     std::string* errorLine);

// fltLoad of a file that `d` describes, each row converted to RGB and handed
// to `consumer` as the filter delivers it: the host holds one row whatever
// the height. When the consumer stops the load, returns false with an empty
// `errorLine`; any other failure fills it.
bool streamXwd(const FilterModule& filter, const std::string& path, const XwdDescription& d,
               RgbRowConsumer* consumer, std::string* errorLine);

// Loads `path` into `image`: fltInfo for the size, then fltLoad with the
// host's RowSink. False with the one line to print in `errorLine`.
bool loadXwd(const FilterModule& filter, const std::string& path, RgbImage* image,
             std::string* errorLine);

}  // namespace host
