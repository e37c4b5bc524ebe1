// File names as the command line handles them: case folded for comparing,
// cut to a stem, joined to a folder.
#pragma once

#include <string>

namespace host {

// ASCII letters folded to lower case; other bytes as they are.
std::string lower(std::string s);
bool endsWithNoCase(const std::string& s, const std::string& tail);
// The name of `input` without folder and extension, for batch outputs.
std::string stemOf(const std::string& input);
// `name` inside `dir`, with the system's separator unless `dir` ends in one.
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace host
