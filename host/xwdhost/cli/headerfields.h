// The header an XWD file carries, under the format's own field names, for
// info to show beside what the filter reports: the module's own layouts
// (xwd/layout.h) in host order, named by the host's table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xwd/verdict.h"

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
};

// The bytes of a file's start that info reads: the fixed header and the
// longest window name the module takes.
size_t headerBytesWanted();

// The header in the file's first `n` bytes, of the variant and field order
// the module's signature test finds. False when they hold no fixed header.
bool headerOf(const uint8_t* first, size_t n, XwdHeader* out);

std::string headerText(const XwdHeader& h);
nlohmann::ordered_json headerJson(const XwdHeader& h);
// The field's value; false when the header has no such field.
bool fieldValue(const XwdHeader& h, const char* name, int64_t* value);

// The pixel data's size as the header gives it, in 64 bits: the module's
// data size before it wraps to 32.
uint64_t wholeDataSize(const XwdHeader& h);

// The values the module reads by a rule rather than as written, each with
// the rule ("byte_order 5 is read as LSBFirst (any value but 1)").
std::vector<std::string> readByRule(const XwdHeader& h);

// The verdict for info --json: every key always there, null where it does
// not apply to the verdict's kind; `fields` a list, empty where none applies.
nlohmann::ordered_json verdictJson(const Verdict& v, bool x10);
// The same keys for a file the verdict never saw: `kind` "unreadable" or
// "not_xwd", and `text`; every other key null or empty.
nlohmann::ordered_json verdictJson(const char* kind, const std::string& text);

}  // namespace host
