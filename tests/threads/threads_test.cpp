// No shared state: one filter library (libxwdfilter.so through dlopen, or
// xwdfilter.dll through LoadLibrary under Wine, opened from MODULE_FOLDER as
// the example hosts open it), loaded once over the real core stand-in, serves eight threads that load and save different files at
// the same time. Every result (code, palette, rows, saved bytes) must be
// byte-identical to the same call made alone, one after the other.
//
// usage: threads_test MODULE_FOLDER CORE_LIBRARY WORKDIR INPUTDIR
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/records/contract.h"
#include "host/records/layout.h"
#include "tests/openmodule.h"

namespace {

using hostrec::EntryFn;
using hostrec::CoreOpenFn;
using hostrec::CoreCloseFn;
using hostrec::CorePaletteReleaseFn;
using hostrec::CorePaletteEntriesFn;

// Filled in by main before the first job runs and only read after that, so the threads call
// through it without a lock.
struct Api {
    EntryFn info, load, save;
    CoreOpenFn open;
    CoreCloseFn close;
    CorePaletteReleaseFn paletteRelease;
    CorePaletteEntriesFn paletteEntries;
} api;

constexpr int kThreads = 8;
// Each thread walks the whole job list this many times: with 8 inputs and 24 saves that is 32 *
// 100 * 8 = 25600 calls.
constexpr int kRounds = 100;

// Calls that broke the host's contract, from any thread, and the first rule broken.
std::atomic<int> brokenCalls{0};
std::mutex brokenMutex;
std::string firstBroken;

void noteContract(const std::string& what, const std::string& broken) {
    if (broken.empty()) return;
    brokenCalls++;
    std::lock_guard<std::mutex> lock(brokenMutex);
    if (firstBroken.empty()) firstBroken = what + ": " + broken;
}

// What one call produced; compared whole.
struct Outcome {
    // The module's result, or one of the test's own codes: -1000 when the input cannot be opened,
    // -2000 less the release count, -3000 when the saved file cannot be read.
    int32_t rc = 0;
    std::vector<uint8_t> bytes;  // palette, then rows (load); the file (save)
    bool operator==(const Outcome& o) const { return rc == o.rc && bytes == o.bytes; }
};

// --- loading ---------------------------------------------------------------

struct LoadJob {
    hostrec::HostBitmap bitmap;  // first: the callbacks find the job from it
    uint64_t rowBytes = 0;
    std::vector<uint8_t> rows;
};

int32_t HOST_CALL sink(uint32_t userData, void*, const uint8_t* row, int32_t, int32_t, int32_t,
                      uint32_t) {
    // The job's address comes back through a 32-bit argument, so it must fit in 32 bits. The job
    // lives on loadFile's stack and serves one call, so appending needs no lock.
    LoadJob* job = reinterpret_cast<LoadJob*>(static_cast<uintptr_t>(userData));
    job->rows.insert(job->rows.end(), row, row + job->rowBytes);
    return 1;
}

Outcome loadFile(const std::string& path) {
    Outcome out;
    LoadJob job;
    // The described row length, so the rows compare at the length a host uses.
    int32_t h = api.open(path.c_str(), XWDF_OPEN_LOAD_FLAGS, XWDF_OPEN_LOAD_PERM);
    if (h < 0) {
        out.rc = -1000;
        return out;
    }
    hostrec::ImageInfo info;
    hostrec::InfoRequest ireq;
    ireq.setFile(h);
    ireq.setInfo(&info);
    hostrec::InfoContract infoContract(ireq, info);
    int32_t irc = api.info(ireq.ptr());
    noteContract("fltInfo of " + path, infoContract.finish(irc));
    api.close(h);
    // Depths up to 8 bits use packed rows rounded up to whole bytes: 5 pixels at 4 bits take (20 +
    // 7) / 8 = 3. Deeper images count 4 bytes a pixel, so 5 pixels take 20. The 64-bit operand
    // keeps a wide image from overflowing the product.
    if (irc == hostrec::kOk)
        job.rowBytes = info.bitsPerPixel() <= 8
                           ? (uint64_t{info.width()} * info.bitsPerPixel() + 7) / 8
                           : uint64_t{info.width()} * 4;

    hostrec::LoadRequest req;
    req.setFileName(path.c_str());
    req.setBitmap(&job.bitmap);
    req.setRowSink(&sink);
    req.setUserData(&job);
    hostrec::LoadContract contract(req, job.bitmap,
                                   irc == hostrec::kOk ? int64_t{info.height()}
                                                       : hostrec::LoadContract::kRowsUnknown);
    out.rc = api.load(req.ptr());
    noteContract("fltLoad of " + path, contract.finish(out.rc));
    uint32_t palette = job.bitmap.palette();
    uint8_t quads[256 * 4];
    int32_t n = palette != 0 ? api.paletteEntries(palette, quads) : 0;
    // Both bytes of the count go in, low byte first, since a full palette of 256 would read as 0
    // in one byte. The count also marks where the entries stop and the rows begin.
    out.bytes.push_back(static_cast<uint8_t>(n));
    out.bytes.push_back(static_cast<uint8_t>(n >> 8));
    out.bytes.insert(out.bytes.end(), quads, quads + 4 * n);
    // Released only after the entries are copied out, and before returning, so repeated loads do
    // not pile up palettes in the core.
    if (palette != 0) api.paletteRelease(palette);
    out.bytes.insert(out.bytes.end(), job.rows.begin(), job.rows.end());
    return out;
}

// --- saving ------------------------------------------------------------------

struct SaveJob {
    hostrec::HostBitmap bitmap;  // first: ReleaseSave finds the job from it
    // prepare lends these to the module by pointer, so they must live until api.save returns. Each
    // job has its own, so no two threads share a buffer.
    hostrec::ConversionInfo conv;
    hostrec::ColorTable colors;
    std::vector<uint8_t> rowBuffer;
    int32_t width = 0, height = 0, seed = 0, rowBytes = 0;
    int releases = 0;
};

int32_t HOST_CALL prepare(void* bitmap, void** convSlot, int32_t depth, void*, void** rowSlot,
                         int32_t, uint32_t convArg1, uint32_t, void** colorSlot) {
    SaveJob* job = reinterpret_cast<SaveJob*>(static_cast<uintptr_t>(convArg1));
    if (bitmap != job->bitmap.ptr()) return -1000;
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits is (72 + 31) / 32 = 3 words, or
    // 12 bytes.
    job->rowBytes = (job->width * depth + 31) / 32 * 4;
    job->conv.setWidth(job->width);
    job->conv.setHeight(job->height);
    job->conv.setRowBytes(job->rowBytes);
    job->rowBuffer.assign(static_cast<size_t>(job->rowBytes), 0);
    // The colours depend on the seed, so a table taken from another job can be told apart. The
    // casts keep the low 8 bits: i = 100 with seed 5 gives 305, stored as 49.
    for (uint32_t i = 0; i < 256; ++i)
        job->colors.setEntry(i, static_cast<uint8_t>(i * 3 + job->seed),
                             static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ job->seed));
    *convSlot = job->conv.ptr();
    *rowSlot = job->rowBuffer.data();
    *colorSlot = job->colors.ptr();
    return 1;
}

int32_t HOST_CALL release(void* bitmap, void**, void*, void**, void**) {
    // Only the first argument is used to get back to the job, which works because bitmap is
    // SaveJob's first member. saveJob then checks that the count is exactly 1.
    reinterpret_cast<SaveJob*>(bitmap)->releases++;
    return 1;
}

int32_t HOST_CALL fetch(void*, const void*, void* rowBuffer, int32_t index, int32_t, int32_t,
                       uint32_t convArg1, uint32_t, const void*) {
    SaveJob* job = reinterpret_cast<SaveJob*>(static_cast<uintptr_t>(convArg1));
    uint8_t* row = static_cast<uint8_t*>(rowBuffer);
    // Each byte depends on column, row and seed, so a row out of place or from another job can be
    // told in the file. Column 2 of row 3 with seed 4 is 58 + 21 + 52 = 131. The padding is filled
    // too.
    for (int32_t x = 0; x < job->rowBytes; ++x)
        row[x] = static_cast<uint8_t>(x * 29 + index * 7 + job->seed * 13);
    // Some threads give the scheduler a chance mid-save.
    if ((index + job->seed) % 3 == 0) std::this_thread::yield();
    return 1;
}

bool readWhole(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out->clear();
    int c;
    while ((c = fgetc(f)) != EOF) out->push_back(static_cast<uint8_t>(c));
    fclose(f);
    return true;
}

// Save job j: its own format, depth, size and pixels.
Outcome saveJob(int j, const std::string& path) {
    static const int32_t kDepths[] = {1, 4, 8, 16, 24, 32};
    SaveJob job;
    job.seed = j;
    // The remainder is taken before the sum, so widths run from 3 to 43: job 9 has 3 + 45 % 41 =
    // 7.
    job.width = 3 + j * 5 % 41;
    job.height = 2 + j % 7;
    job.bitmap.setHeight(job.height);
    job.bitmap.setBitsPerPixel(24);
    job.bitmap.setOrientation(j % 4 == 1 ? 2 : 0);
    hostrec::SaveRequest req;
    req.setFileName(path.c_str());
    req.setBitmap(&job.bitmap);
    // The depth repeats every 6 jobs and the format flips every 6, so 12 jobs cover each pair
    // once: jobs 0 to 5 are X11, 6 to 11 X10.
    req.setBitsPerPixel(kDepths[j % 6]);
    req.setFormat(j / 6 % 2 ? hostrec::kFormatX10 : hostrec::kFormatX11);
    req.setConvArgs(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&job)), 0);
    req.setPrepareSave(&prepare);
    req.setReleaseSave(&release);
    req.setFetchRow(&fetch);
    Outcome out;
    hostrec::SaveContract contract(req, job.bitmap);
    out.rc = api.save(req.ptr());
    noteContract("fltSave of job " + std::to_string(j), contract.finish(out.rc));
    // Done after the contract check has seen the module's own code. No release gives -2000 and two
    // give -2002; an unreadable file then overrides either with -3000.
    if (job.releases != 1) out.rc = -2000 - job.releases;
    if (!readWhole(path, &out.bytes)) out.rc = -3000;
    return out;
}

// --- the two runs ----------------------------------------------------------

struct Work {
    std::vector<std::string> inputs;
    int saves;
    size_t size() const { return inputs.size() + static_cast<size_t>(saves); }
    // Indexes below inputs.size() are loads and the rest saves: with 10 inputs, k = 12 is save job
    // 2. The tag goes into the file name, so threads saving the same job do not write to one file.
    Outcome run(size_t k, const std::string& outDir, const std::string& tag) const {
        if (k < inputs.size()) return loadFile(inputs[k]);
        int j = static_cast<int>(k - inputs.size());
        return saveJob(j, outDir + "/" + tag + "-save-" + std::to_string(j) + ".xwd");
    }
    std::string name(size_t k) const {
        return k < inputs.size() ? "load " + inputs[k]
                                 : "save job " + std::to_string(k - inputs.size());
    }
};

#if defined(_WIN32)
typedef HMODULE Library;

Library openLibrary(const char* path, bool) { return LoadLibraryA(path); }

void* address(Library lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(lib, name));
}

std::string lastError() { return "error " + std::to_string(GetLastError()); }

bool makeFolder(const std::string& path) { return _mkdir(path.c_str()) == 0 || errno == EEXIST; }
#else
typedef void* Library;

Library openLibrary(const char* path, bool global) {
    // RTLD_NOW makes an unresolved function fail here and not in mid-test; RTLD_GLOBAL offers the
    // library's symbols to those loaded later.
    return dlopen(path, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
}

void* address(Library lib, const char* name) { return dlsym(lib, name); }

std::string lastError() {
    const char* e = dlerror();
    return e != nullptr ? e : "unknown error";
}

bool makeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}
#endif

template <typename T>
T sym(Library lib, const char* name, const char* what) {
    void* p = address(lib, name);
    if (p == nullptr) {
        fprintf(stderr, "threads_test: %s not found: %s\n", what, lastError().c_str());
        exit(2);
    }
    T f;
    memcpy(&f, &p, sizeof f);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: threads_test MODULE_FOLDER CORE_LIBRARY WORKDIR INPUTDIR\n");
        return 2;
    }
    std::string outDir = argv[3];
    if (!makeFolder(outDir)) {
        fprintf(stderr, "threads_test: cannot make %s\n", outDir.c_str());
        return 2;
    }
    // Loaded once, the core first (and global), so the filter's import of
    // the core binds to this very instance.
    Library core = openLibrary(argv[2], true);
    if (core == nullptr) {
        fprintf(stderr, "threads_test: %s\n", lastError().c_str());
        return 2;
    }
    testkit::Entries module;
    std::string why = testkit::openModule(argv[1], &module);
    if (!why.empty()) {
        fprintf(stderr, "threads_test: %s: %s\n", argv[1], why.c_str());
        return 2;
    }
    api.info = module.info;
    api.load = module.load;
    api.save = module.save;
    api.open = sym<CoreOpenFn>(core, "coreOpen", "coreOpen");
    api.close = sym<CoreCloseFn>(core, "coreClose", "coreClose");
    api.paletteRelease = sym<CorePaletteReleaseFn>(core, "corePaletteRelease", "corePaletteRelease");
    api.paletteEntries = sym<CorePaletteEntriesFn>(core, "corePaletteEntries", "corePaletteEntries");

    Work work;
    work.saves = 24;
    if (DIR* d = opendir(argv[4])) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') work.inputs.push_back(std::string(argv[4]) + "/" + e->d_name);
        closedir(d);
    }
    // readdir gives no set order; sorting fixes which file each index names from run to run.
    std::sort(work.inputs.begin(), work.inputs.end());
    if (work.inputs.size() < 8) {
        fprintf(stderr, "threads_test: fewer than 8 inputs in %s\n", argv[4]);
        return 2;
    }

    std::vector<Outcome> alone(work.size());
    int loaded = 0;
    for (size_t k = 0; k < work.size(); ++k) {
        // These results are the reference, finished before any thread starts and only read
        // afterwards. An input the module refuses stays in: its code must be the same under
        // threads.
        alone[k] = work.run(k, outDir, "alone");
        loaded += k < work.inputs.size() && alone[k].rc == hostrec::kOk;
    }

    // Thread t walks the jobs from its own starting point, so the eight are
    // always on different files.
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
    // One slot a thread, sized before they start, so each writes its own string without a lock.
    std::vector<std::string> firstMismatch(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; the rest is captured by reference and
        // outlives the threads, which are joined before main returns.
        threads.emplace_back([&, t] {
            // A starting gate: each thread counts itself in, then waits for all eight, so that
            // none runs through its jobs before the others exist.
            ready++;
            while (ready.load() < kThreads) std::this_thread::yield();
            std::string tag = "thread" + std::to_string(t);
            size_t n = work.size();
            for (int round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < n; ++i) {
                    // With n = 40, thread 1 starts at job 5, thread 2 at 10 and thread 7 at 35,
                    // which then wraps round to jobs 0 to 34.
                    size_t k = (i + static_cast<size_t>(t) * n / kThreads) % n;
                    Outcome o = work.run(k, outDir, tag);
                    if (!(o == alone[k])) {
                        mismatches++;
                        if (firstMismatch[t].empty())
                            firstMismatch[t] = work.name(k) + ": result " + std::to_string(o.rc) +
                                               " vs " + std::to_string(alone[k].rc) + ", " +
                                               std::to_string(o.bytes.size()) + " vs " +
                                               std::to_string(alone[k].bytes.size()) + " bytes";
                    }
                }
        });
    }
    for (std::thread& th : threads) th.join();

    size_t calls = work.size() * kRounds * kThreads;
    printf("threads_test: %zu inputs (%d load), %d saves; %zu calls on %d threads\n",
           work.inputs.size(), loaded, work.saves, calls, kThreads);
    if (mismatches.load() != 0) {
        for (const std::string& m : firstMismatch)
            if (!m.empty()) fprintf(stderr, "threads_test: differs from the call made alone: %s\n", m.c_str());
        fprintf(stderr, "threads_test: %d of %zu calls differ\n", mismatches.load(), calls);
        return 1;
    }
    if (brokenCalls.load() != 0) {
        fprintf(stderr, "threads_test: %d calls broke the host's contract; first: %s\n",
                brokenCalls.load(), firstBroken.c_str());
        return 1;
    }
    // If every input were refused, equal error codes would pass the comparison without one picture
    // decoded.
    if (loaded == 0) {
        fprintf(stderr, "threads_test: no input loaded at all\n");
        return 1;
    }
    return 0;
}
