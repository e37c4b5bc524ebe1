/*
 * String-only helpers for names and paths; both slash characters count as separators on every
 * system.
 */
#include "names.h"

namespace host {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    // Only s is folded, so tail must already be lower case: ".PNG" would never match.
    return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

std::string stemOf(const std::string& input) {
    size_t cut = input.find_last_of("/\\");
    std::string base = cut == std::string::npos ? input : input.substr(cut + 1);
    size_t dot = base.rfind('.');
    // A dot in first place is part of the name: ".xwd" stays whole, while "a.b.xwd" becomes "a.b".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    if (last == '/' || last == '\\') return dir + name;
#if defined(_WIN32)
    return dir + "\\" + name;
#else
    return dir + "/" + name;
#endif
}

}  // namespace host
