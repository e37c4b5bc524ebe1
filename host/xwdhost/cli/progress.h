// Rows done, on the terminal, for conversions that take a while.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <string>

namespace host {

// Shown once a conversion has run a second, at most ten times a second.
class Progress {
public:
    // Jobs side by side would share the line: they show none.
    Progress(const std::string& name, bool wanted);
    ~Progress() { clear(); }

    static void report(void* self, uint64_t done, uint64_t total) {
        static_cast<Progress*>(self)->update(done, total);
    }
    // Wipes the line, before anything else goes to the terminal.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    void update(uint64_t done, uint64_t total);

    std::string name_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point last_;
    size_t width_ = 0;
};

}  // namespace host
