#include "failure.h"

namespace host {

namespace {
// Set once, before any job starts.
bool gShowCodes = false;
}  // namespace

void showResultCodes(bool show) { gShowCodes = show; }

std::string failureLine(const Failure& f) {
    std::string line = f.path.empty() ? f.text : f.path + ": " + f.text;
    if (gShowCodes && f.code != 0) line += " (" + std::to_string(f.code) + ")";
    return line;
}

}  // namespace host
