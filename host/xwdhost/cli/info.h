// The info command: what the filter reports of each file, and the header
// the file carries, as text or JSON.
#pragma once

#include <string>
#include <vector>

namespace host {

// Describes `files`; the exit status.
int runInfo(const std::vector<std::string>& files, bool json);

}  // namespace host
