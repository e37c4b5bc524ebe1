#include "wildcards.h"

#include <algorithm>

#include "platform.h"

#if defined(_WIN32)
#include <windows.h>

#include "utf16.h"
#endif

namespace host {

namespace {

// Written once, before any job runs; read by the jobs.
std::vector<std::string> gUnmatched;

}  // namespace

bool matchedNoFile(const std::string& name) {
    return std::find(gUnmatched.begin(), gUnmatched.end(), name) != gUnmatched.end();
}

#if defined(_WIN32)

namespace {

bool sameNoCase(wchar_t a, wchar_t b) { return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL; }

// '?' takes one UTF-16 unit, as the system's own matching does: a character
// beyond U+FFFF is two.
bool globMatches(const std::wstring& p, const std::wstring& n) {
    size_t pi = 0, ni = 0;
    size_t starP = std::wstring::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == L'*') {
            starP = ++pi;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == L'?' || sameNoCase(p[pi], n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::wstring::npos) {
            // The last star takes one unit more.
            pi = starP;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == L'*') ++pi;
    return pi == p.size();
}

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool exists(const std::wstring& w) { return GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The files the last part of `pattern` matches in its folder, by name.
std::vector<std::string> matchesOf(const std::string& pattern) {
    const std::string folder = folderOf(pattern);
    const std::wstring part = widen(pattern.substr(folder.size()));
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = part.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(widen(pattern).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // The system also matches the short 8.3 names: "*.xwd" would
            // take "a.xwdz" by its "A~1.XWD".
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                wildcardMatches(part, found.cFileName))
                names.emplace_back(found.cFileName);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int c = CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
        // Names that differ in case alone (a case-sensitive folder) in a fixed order.
        return c == CSTR_EQUAL ? CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, FALSE) == CSTR_LESS_THAN
                               : c == CSTR_LESS_THAN;
    });
    std::vector<std::string> out;
    for (const std::wstring& name : names) out.push_back(folder + narrow(name.c_str()));
    return out;
}

}  // namespace

bool wildcardMatches(const std::wstring& pattern, const std::wstring& name) {
    if (globMatches(pattern, name)) return true;
    const size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, L".*") == 0 && name.find(L'.') == std::wstring::npos &&
           globMatches(pattern.substr(0, n - 2), name);
}

void expandWildcards(std::vector<std::string>* operands) {
    std::vector<std::string> out;
    for (const std::string& op : *operands) {
        if (!hasWildcard(op) || exists(widen(op))) {
            out.push_back(op);
            continue;
        }
        std::vector<std::string> matches = matchesOf(op);
        if (matches.empty()) {
            gUnmatched.push_back(op);
            out.push_back(op);
        }
        out.insert(out.end(), matches.begin(), matches.end());
    }
    operands->swap(out);
}

#else

void expandWildcards(std::vector<std::string>* operands) { (void)operands; }

#endif

}  // namespace host
