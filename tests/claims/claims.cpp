// Which files the filter takes for XWD: fltInfo of the module in
// MODULE_FOLDER, opened as the example hosts open it (by ordinal on
// Windows), on each file named on standard input, one line each:
//   RESULT FORMAT NAME     (FORMAT 0 where fltInfo refused the file)
// --seconds N stops taking names after N seconds and says how many it did.
//
// usage: claims MODULE_FOLDER CORE_LIBRARY [--seconds N] < names
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "host/records/layout.h"
#include "tests/openmodule.h"

namespace {

using hostrec::EntryFn;
using hostrec::CoreOpenFn;
using hostrec::CoreCloseFn;

#if defined(_WIN32)
typedef HMODULE Library;
Library openLibrary(const char* path, bool) { return LoadLibraryA(path); }
void* address(Library lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(lib, name));
}
#else
typedef void* Library;
Library openLibrary(const char* path, bool global) {
    return dlopen(path, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
}
void* address(Library lib, const char* name) { return dlsym(lib, name); }
#endif

template <typename T>
T as(void* p) {
    T f;
    memcpy(&f, &p, sizeof f);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && strcmp(argv[3], "--seconds") == 0)) {
        fprintf(stderr, "usage: claims MODULE_FOLDER CORE_LIBRARY [--seconds N] < names\n");
        return 2;
    }
    const double limit = argc == 5 ? atof(argv[4]) : 0;
    // The core first (and global), so that the module's import of the core
    // binds to this very instance.
    Library core = openLibrary(argv[2], true);
    testkit::Entries module;
    std::string why = core ? testkit::openModule(argv[1], &module) : "no core";
    void* open = core ? address(core, "coreOpen") : nullptr;
    void* close = core ? address(core, "coreClose") : nullptr;
    if (!why.empty() || open == nullptr || close == nullptr) {
        fprintf(stderr, "claims: cannot load %s over %s%s%s\n", argv[1], argv[2],
                why.empty() ? "" : ": ", why.c_str());
        return 2;
    }
    const EntryFn fltInfo = module.info;
    const CoreOpenFn coreOpen = as<CoreOpenFn>(open);
    const CoreCloseFn coreClose = as<CoreCloseFn>(close);

    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    char line[4096];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        if (limit > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                 .count() > limit) {
            printf("stopped after %ld files\n", done);
            return 0;
        }
        size_t n = strcspn(line, "\r\n");
        line[n] = '\0';
        if (n == 0) continue;
        ++done;
        int32_t file = coreOpen(line, 0x8000, 0x100);
        if (file < 0) {
            printf("%d 0 %s\n", static_cast<int>(hostrec::kOpenFailed), line);
            continue;
        }
        hostrec::ImageInfo imageInfo;
        hostrec::InfoRequest request;
        request.setFile(file);
        request.setInfo(&imageInfo);
        int32_t rc = fltInfo(request.ptr());
        coreClose(file);
        printf("%d %d %s\n", static_cast<int>(rc),
               rc == hostrec::kOk ? static_cast<int>(imageInfo.format()) : 0, line);
    }
    printf("done %ld files\n", done);
    return 0;
}
