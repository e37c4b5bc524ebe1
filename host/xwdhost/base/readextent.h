// How much of a file the module reads, told from its first bytes: a copy of
// an input (a pipe, a compressed file) need hold no more.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace host {

struct ReadExtent {
    enum Kind : uint8_t {
        NotXwd,      // no XWD signature
        HeaderOnly,  // an XWD header the module refuses before its data
        Planned,     // an XWD header whose data ends at `end`
    } kind;
    uint64_t end;
};

// From the first `n` bytes of a file (its fixed header, or all of a shorter
// file), by the verdict's own sizes.
ReadExtent readExtentOf(const uint8_t* head, size_t n);

}  // namespace host
