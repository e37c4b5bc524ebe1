// Text for the filter's result codes.
#pragma once

#include <stdint.h>

#include <string>

#include "failure.h"

namespace host {

// What the filter meant by `code`, without the number. `known` says the file
// already passed as XWD (fltInfo described it), which changes what a
// format refusal means.
const char* resultMeaning(int32_t code, bool known = false);

// "NAME: <meaning>", the one line the host prints for a failure; with
// showResultCodes(true) (-v) the code follows: "NAME: <meaning> (<code>)".
std::string resultLine(const std::string& name, int32_t code, bool known = false);
// `line`, and the code after it when codes are shown.
std::string withCode(const std::string& line, int32_t code);

}  // namespace host
