// Loading the filter library at run time and finding its three entry points.
#pragma once

#include <stdint.h>

#include <string>

#include "host/records/layout.h"

namespace host {

using hostrec::EntryFn;

struct FilterModule {
    EntryFn info = nullptr;
    EntryFn load = nullptr;
    EntryFn save = nullptr;
    void* library = nullptr;

    // Loads the library beside the executable (Linux: else the installed
    // module folder relative to it). On failure returns
    // false with a one-line reason in `error`.
    bool open(std::string* error);
    void close();
    ~FilterModule() { close(); }
};

// Folder of the running executable, with a trailing separator; empty when
// unknown.
std::string executableFolder();

}  // namespace host
