/*
 * Pairs inputs with outputs, divides the processors between conversions and their encoder threads,
 * and runs the jobs. The threads of a run share one atomic counter to claim job numbers, so a long
 * job holds up nobody else. Whichever thread finishes a job also prints, under one mutex, all the
 * reports that have become due, so no thread is set aside for output.
 */
#include "jobs.h"

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/names.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace host {

bool planJobs(const std::vector<std::string>& files, const std::string& dir, bool haveDir,
              const char* ext, std::vector<Job>* jobs, std::string* usage) {
    if (haveDir) {
        if (files.empty()) {
            *usage = "-o DIR needs at least one input";
            return false;
        }
        // Jobs are appended as the names are checked, so after a false return `jobs` may hold the
        // pairs accepted before the bad one.
        for (const std::string& f : files) {
            if (f == "-") {
                *usage = "-o DIR takes named inputs, not '-'";
                return false;
            }
            std::string out = joinPath(dir, stemOf(f) + ext);
            // Case is ignored, so `a.png` and `A.png` count as one output even where the file
            // system would keep them apart.
            for (const Job& j : *jobs) {
                // Two inputs of one name would overwrite each other's output.
                if (lower(j.out) == lower(out)) {
                    *usage = j.in + " and " + f + " would both be written to " + out;
                    return false;
                }
            }
            jobs->push_back({f, out});
        }
        return true;
    }
    if (files.size() != 2) {
        *usage = files.size() < 2 ? "give an input and an output, or inputs and -o DIR"
                                  : "more than one input needs -o DIR";
        return false;
    }
    jobs->push_back({files[0], files[1]});
    return true;
}

unsigned processorCount() {
    unsigned n = 0;
#if defined(_WIN32)
    DWORD_PTR mine = 0, system = 0;
    // Each round clears the lowest set bit, so n ends as the number of processors in the mask.
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system))
        for (; mine != 0; mine &= mine - 1) ++n;
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    // n is still 0 if the affinity call failed. hardware_concurrency() may return 0 as well, hence
    // the floor of 1 below.
    if (n == 0) n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

void planWorkers(size_t inputs, unsigned askedJobs, unsigned askedThreads, unsigned processors,
                 WorkerPlan* plan, std::string* note) {
    if (processors == 0) processors = 1;
    note->clear();
    // Multiplied in 64 bits, since the product of two large options could wrap around and slip
    // under the limit.
    const uint64_t asked = uint64_t{askedJobs ? askedJobs : 1} * (askedThreads ? askedThreads : 1);
    if (asked > processors) {
        // A script written on a bigger machine still runs here.
        std::string what = askedJobs && askedThreads
            ? "-j " + std::to_string(askedJobs) + " with --threads " + std::to_string(askedThreads)
            : askedJobs ? "-j " + std::to_string(askedJobs)
                        : "--threads " + std::to_string(askedThreads);
        if (askedThreads) {
            // With -j 3 --threads 4 on 8 processors, 12 are asked for: threads become 8 / 3 = 2
            // and the 3 jobs stay. With -j 16 --threads 2 the division gives 0, raised to 1, and
            // the jobs are then cut to 8.
            askedThreads = processors / (askedJobs ? askedJobs : 1);
            if (askedThreads == 0) askedThreads = 1;
        }
        if (askedJobs > processors) askedJobs = processors;
        *note = what + " asks for " + std::to_string(asked) + " processors; this process has " +
                std::to_string(processors) + ", so " +
                (askedJobs ? "-j " + std::to_string(askedJobs) : std::string()) +
                (askedJobs && askedThreads ? " with " : "") +
                (askedThreads ? "--threads " + std::to_string(askedThreads) : std::string()) +
                " is used";
    }
    const unsigned count = inputs == 0 ? 1 : (inputs > processors ? processors : static_cast<unsigned>(inputs));
    // For 3 inputs on 8 processors with neither option given, jobs start at 8, are cut to 3, and
    // each gets 8 / 3 = 2 threads.
    unsigned jobs = askedJobs ? askedJobs : askedThreads ? processors / askedThreads : processors;
    if (jobs > count) jobs = count;
    if (jobs == 0) jobs = 1;
    unsigned threads = askedThreads ? askedThreads : processors / jobs;
    plan->jobs = jobs;
    plan->threads = threads == 0 ? 1 : threads;
}

bool runInOrder(size_t count, unsigned workers,
                const std::function<void(size_t, JobReport*)>& work) {
    std::vector<JobReport> reports(count);
    std::vector<char> finished(count, 0);
    std::mutex lock;
    size_t shown = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> allOk{true};

    auto worker = [&]() noexcept {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            // No lock is needed here: one thread alone claims index i, and others read the report
            // only after finished[i] is set under the mutex.
            JobReport& r = reports[i];
            try {
                work(i, &r);
            } catch (const std::bad_alloc&) {
                r.ok = false;
                r.text += "xwdhost: out of memory\n";
            } catch (...) {
                r.ok = false;
                r.text += "xwdhost: an unexpected failure\n";
            }
            if (!r.ok) allOk = false;
            std::lock_guard<std::mutex> guard(lock);
            // If job 1 ends before job 0, the loop stops at once and job 1's text waits; the
            // thread that ends job 0 then prints both.
            finished[i] = 1;
            // Whatever is due now, in input order.
            for (; shown < count && finished[shown]; ++shown) {
                if (!reports[shown].text.empty()) {
                    fflush(stdout);
                    fputs(reports[shown].text.c_str(), stderr);
                    fflush(stderr);
                }
                // Swapping with an empty string gives the memory back during a long batch, which
                // clear() need not do.
                std::string().swap(reports[shown].text);
            }
        }
    };

    // With a count of 0 no helper starts, and the calling thread finds nothing to claim and
    // returns true.
    if (workers > count) workers = static_cast<unsigned>(count);
    std::vector<std::thread> others;
    for (unsigned k = 1; k < workers; ++k) {
        try {
            others.emplace_back(worker);
        } catch (const std::exception&) {
            break;  // fewer helpers; this thread still works through all
        }
    }
    worker();
    for (std::thread& t : others) t.join();
    return allOk;
}

}  // namespace host
