// The load pipeline: the filter's rows streamed into an output writer.
#pragma once

#include <stdint.h>

#include "base/failure.h"
#include "base/kinds.h"
#include "filtermodule.h"
#include "pictures/outputstream.h"

namespace host {

// Rows done of all, for a progress display; called from the row loop.
typedef void (*ProgressFn)(void* context, uint64_t done, uint64_t total);

struct ConvertOptions {
    // The PNG encoder's threads; 0 gives it one a processor.
    unsigned threads = 0;
    // Fit the picture within size x size (0: as it is); see thumbnail.h.
    uint32_t size = 0;
    // The command line's: the output written in place (FileOutput).
    bool inPlace = false;
    ProgressFn progress = nullptr;
    void* progressContext = nullptr;
    // A file cut short is written all the same: the rows the filter
    // delivered, then rows of `fill` (red, green, blue) to the full height.
    bool partial = false;
    uint8_t fill[3] = {0, 0, 0};
};

struct XwdInput;
struct CutShort;

// Loads the XWD file `in` through the filter and streams it into `out` as
// `kind`. False with the failure, about the input or (a write) the output;
// the caller names the file. With options.partial, `cut` (when given) says
// how many rows a file cut short gave (its verdict's kind is Sound for a
// whole file); a cut that gave no row is a failure.
bool convertXwd(const FilterModule& filter, const XwdInput& in, OutputKind kind,
                OutputStream& out, const ConvertOptions& options, Failure* failure,
                CutShort* cut = nullptr);

}  // namespace host
