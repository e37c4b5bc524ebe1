// The verdict on a file in words: the one place that words it, for a
// failure line and for info.
#pragma once

#include <stdint.h>

#include <string>

#include "xwd/verdict.h"

namespace host {

// E.g. "bitmap_pad 24: a writer puts 8, 16 or 32 here (malformed header)",
// "truncated at row 468 of 1000: 2,995,200 of 6,400,000 bytes of pixels".
// `x10` names the variant in a header's faults; "sound" for a sound file.
std::string verdictText(const Verdict& v, bool x10);

// The kind, region and stage as info's JSON names them.
const char* verdictKindName(VerdictKind kind);
const char* regionName(Region region);

// 6400000 as "6,400,000".
std::string withThousands(uint64_t n);

}  // namespace host
