// The filter library, loaded at run time the way a host loads it.
#pragma once

#include <stdint.h>

#include <string>

#include "xwdhost/hostrecords.h"

namespace bench {

typedef int32_t(HOST_CALL* EntryFn)(void* request);

struct FilterLib {
    EntryFn info = nullptr;
    EntryFn load = nullptr;
    EntryFn save = nullptr;
    void* handle = nullptr;

    // Looks beside the executable, then in its parent folder (the build
    // root). False with a reason in `error` when neither holds the library.
    bool open(std::string* error);
    ~FilterLib();
};

}  // namespace bench
