// Batches on all processors: how many conversions run at once and how many
// encoder threads each gets, and a runner that reports in the order of the
// inputs whichever finishes first.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"

namespace host {

// One conversion: IN to OUT ('-' for standard input or output).
struct Job {
    std::string in;
    std::string out;
};

// The inputs and outputs a command line names: IN OUT, or IN... -o DIR,
// where each output is DIR/STEM`ext`. False with the usage error.
bool planJobs(const std::vector<std::string>& files, const std::string& dir, bool haveDir,
              const char* ext, std::vector<Job>* jobs, std::string* usage);

// Processors this process may run on (its affinity, not the machine's).
unsigned processorCount();

struct WorkerPlan {
    unsigned jobs = 1;     // conversions at once
    unsigned threads = 1;  // encoder threads of each
};

// From -j and --threads (0: not given) for `inputs` conversions. Left to
// choose, one input gets every processor as threads, and a batch one job a
// processor (what no job takes goes to threads). What was asked beyond the
// processors is cut, each job's threads first (to one), then the jobs, and
// `note` says so (empty otherwise): jobs × threads never exceed them.
void planWorkers(size_t inputs, unsigned askedJobs, unsigned askedThreads, unsigned processors,
                 WorkerPlan* plan, std::string* note);

// What one conversion has to say.
struct JobReport {
    bool ok = true;
    std::string text;  // lines for standard error, each ending in '\n'
    void fail(const Failure& failure) { fail(failureLine(failure)); }
    void fail(const std::string& line) {
        ok = false;
        warn(line);
    }
    // A line that is no failure.
    void warn(const std::string& line) {
        text += line;
        text += '\n';
    }
};

// Runs work(0) ... work(count - 1) on `workers` threads (this one among
// them); each report goes to standard error once every earlier one has.
// Returns whether every job succeeded. A job that throws counts as failed.
bool runInOrder(size_t count, unsigned workers,
                const std::function<void(size_t, JobReport*)>& work);

}  // namespace host
