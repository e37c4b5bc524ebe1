// The guard that keeps a conversion from writing over an input.
#pragma once

#include <stddef.h>

#include <vector>

#include "files/platform.h"
#include "jobs.h"

namespace host {

// Writing over an input loses it: refused unless --force. The same file by
// any name counts (a link, another spelling), and in a batch every job's
// input counts, since another job may not have read it yet. An output
// written in place is emptied before its input is read, so --force cannot
// make that safe: it is refused either way.
class InputGuard {
public:
    InputGuard(const std::vector<Job>& jobs, bool force, bool inPlace = false);
    // True, and reported, when job `i` would write over an input.
    bool refuses(size_t i, JobReport* report) const;

private:
    const std::vector<Job>& jobs_;
    std::vector<FileId> ids_;
    std::vector<bool> known_;
    bool inPlace_;
};

}  // namespace host
