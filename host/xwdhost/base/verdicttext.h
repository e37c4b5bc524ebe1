// The verdict on a file in words: the one place that words it, for a
// failure line and for info.
#pragma once

#include <stdint.h>

#include <string>

#include "xwd/verdict.h"

namespace host {

// E.g. "bitmap_pad 24: a writer puts 8, 16 or 32 here (malformed header)",
// "bytes_per_line 70000 and pixmap_height 70000: the pixel data
// 4,900,000,000 passes the module's limit of 2,147,483,647 bytes",
// "truncated at row 468 of 1000: 2,995,200 of 6,400,000 bytes of pixels".
// `x10` names the variant in a header's faults; "sound" for a sound file.
std::string verdictText(const Verdict& v, bool x10);

// The kind, region and stage as info's JSON names them.
const char* verdictKindName(VerdictKind kind);
const char* regionName(Region region);
// As info's JSON names a verdict: a file too short for a signature is not_xwd.
const char* verdictKindName(const Verdict& v);

// Every run of digits in `text` grouped in thousands.
std::string groupedNumbers(const std::string& text);

// 6400000 as "6,400,000".
std::string withThousands(uint64_t n);

}  // namespace host
