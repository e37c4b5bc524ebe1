// The host's one pair of conversions between UTF-8, in which it keeps every
// name, and the UTF-16 of the Windows calls.
#pragma once

#if defined(_WIN32)
#include <string>

namespace host {

// Empty when the text does not convert.
std::wstring widen(const std::string& s);
std::string narrow(const wchar_t* w);

}  // namespace host
#endif
