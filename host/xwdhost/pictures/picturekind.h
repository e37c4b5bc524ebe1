// The picture formats xwdhost reads itself, known by their first bytes, so
// that none of them is ever handed to the filter as a possible XWD file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace host {

// Bytes pictureKind needs at most.
constexpr size_t kPictureHeadBytes = 18;

// "PNG", "BMP", "PPM", ... for the first `n` bytes of such a picture;
// nullptr for anything else.
const char* pictureKind(const uint8_t* head, size_t n);

// "NAME: PNG picture, not an XWD file".
std::string notXwdLine(const std::string& name, const char* kind);

}  // namespace host
