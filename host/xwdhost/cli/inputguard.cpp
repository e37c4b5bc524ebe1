#include "inputguard.h"

namespace host {

InputGuard::InputGuard(const std::vector<Job>& jobs, bool force) : jobs_(jobs) {
    if (force) return;
    ids_.resize(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        known_.push_back(jobs[i].in != "-" && fileIdOf(jobs[i].in, &ids_[i]));
}

bool InputGuard::refuses(size_t i, JobReport* report) const {
    const Job& job = jobs_[i];
    FileId out;
    if (known_.empty() || job.out == "-" || !fileIdOf(job.out, &out)) return false;
    if (known_[i] && ids_[i] == out) {
        report->fail(job.out + ": is the input " + job.in + " itself; refused without --force");
        return true;
    }
    for (size_t k = 0; k < jobs_.size(); ++k)
        if (known_[k] && ids_[k] == out) {
            report->fail(job.out + ": is another input of this batch, " + jobs_[k].in +
                         "; refused without --force");
            return true;
        }
    return false;
}

}  // namespace host
