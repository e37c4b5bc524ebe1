// Text for the filter's result codes.
#pragma once

#include <stdint.h>

#include <string>

namespace host {

// What the filter meant by `code`, without the number. `known` says the file
// already passed as XWD (fltInfo described it), which changes what a
// format refusal means.
const char* resultMeaning(int32_t code, bool known = false);

// "NAME: <meaning> (<code>)", the one line the host prints for a failure.
std::string resultLine(const std::string& name, int32_t code, bool known = false);

}  // namespace host
