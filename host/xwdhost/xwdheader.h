// The header an XWD file carries, read by the host itself and kept under the
// format's own field names, for `info` to show beside what the filter says.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace host {

struct XwdHeaderField {
    const char* name;  // the format's own: header_size, pixmap_depth, ...
    int64_t value;
    const char* meaning;  // a symbolic value where the format names one, else null
    bool mask;            // shown in hexadecimal
};

struct XwdHeader {
    bool x10 = false;
    bool littleEndian = false;  // fields stored least significant byte first
    std::vector<XwdHeaderField> fields;
    std::string windowName;  // X11: the bytes after the fixed header, to the NUL
    uint64_t colormapEnd = 0;  // where the pixel data starts
};

// Reads the header of `coreName` through the core. False with a reason in
// words when the file is no XWD file or its header is cut short.
bool readXwdHeader(const std::string& coreName, XwdHeader* header, std::string* why);

// Whether `coreName` holds a byte before `offset`, i.e. is at least that long.
bool fileReaches(const std::string& coreName, uint64_t offset);

}  // namespace host
