// Wildcards in file operands. A Linux shell expands them before the program
// runs; cmd.exe and PowerShell hand them over as typed, and a Windows
// program expands them itself.
#pragma once

#include <string>
#include <vector>

namespace host {

// Windows: each operand that holds '*' or '?' and names no existing file
// becomes the files its last part matches (folders left out), sorted by
// name ordinally without regard to case, each with the operand's folder
// part as written. An operand that matches nothing stays as it is, and
// opening it says "no file matches". Elsewhere the operands are left alone.
void expandWildcards(std::vector<std::string>* operands);

// Whether `name` is an operand that expandWildcards found no file for.
bool matchedNoFile(const std::string& name);

#if defined(_WIN32)
// Windows' reading of a pattern: '*' any run of characters, '?' any one
// UTF-16 unit, without regard to case; a pattern ending in ".*" also takes a name with
// no dot ("*.*" is every name). Matched against the whole long name, never
// the short one.
bool wildcardMatches(const std::wstring& pattern, const std::wstring& name);
#endif

}  // namespace host
