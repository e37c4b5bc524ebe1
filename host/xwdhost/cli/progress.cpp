/*
 * Redraws a single terminal line by returning the cursor to its start. width_ holds the widest
 * text drawn since the last clear(), and 0 means that no line is showing.
 */
#include "progress.h"

#include <stdio.h>

#include "files/platform.h"

namespace host {

Progress::Progress(const std::string& name, bool wanted)
    : name_(name), enabled_(wanted && stderrIsTerminal()), start_(Clock::now()) {}

void Progress::clear() {
    if (width_ == 0) return;
    fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    fflush(stderr);
    width_ = 0;
}

void Progress::update(uint64_t done, uint64_t total) {
    if (!enabled_) return;
    Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    // The final count passes the rate limit, so the line does not stop short of the total.
    if (width_ > 0 && now - last_ < std::chrono::milliseconds(100) && done != total) return;
    last_ = now;
    char line[512];
    int n = snprintf(line, sizeof line, "%s: %llu of %llu rows", name_.c_str(),
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    if (n < 0) return;
    // snprintf returns the untruncated length, so a cut line is counted as the 511 characters it
    // really holds.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    fprintf(stderr, "\r%s%*s", line, width_ > len ? static_cast<int>(width_ - len) : 0, "");
    fflush(stderr);
    if (len > width_) width_ = len;
}

}  // namespace host
