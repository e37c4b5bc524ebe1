/*
 * Compares files by identity instead of by name: the constructor records an id for every named
 * input, and refuses() looks for the output's id among them.
 */
#include "inputguard.h"

namespace host {

// Keeps a reference to `jobs`, which must outlive the guard and stay unchanged.
InputGuard::InputGuard(const std::vector<Job>& jobs, bool force, bool inPlace)
    : jobs_(jobs), inPlace_(inPlace) {
    // Leaves known_ empty, which makes refuses() return false for every job.
    if (force && !inPlace) return;
    ids_.resize(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        known_.push_back(jobs[i].in != "-" && fileIdOf(jobs[i].in, &ids_[i]));
}

bool InputGuard::refuses(size_t i, JobReport* report) const {
    const Job& job = jobs_[i];
    FileId out;
    if (known_.empty() || job.out == "-" || !fileIdOf(job.out, &out)) return false;
    const char* why = inPlace_ ? "; --in-place would empty it before it is read" : "; refused without --force";
    if (known_[i] && ids_[i] == out) {
        report->fail(job.out + ": is the input " + job.in + " itself" + why);
        return true;
    }
    for (size_t k = 0; k < jobs_.size(); ++k)
        if (known_[k] && ids_[k] == out) {
            report->fail(job.out + ": is another input of this batch, " + jobs_[k].in + why);
            return true;
        }
    return false;
}

}  // namespace host
