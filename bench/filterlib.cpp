/*
 * Loads the filter's shared library at run time and finds its three entry points. exeFolder gives
 * open the folder to start from; open tries there and then one level up, and keeps the first
 * library that loads. On success info, load and save are all set and stay callable until the
 * destructor unloads the library through handle.
 */
#include "filterlib.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace bench {
namespace {

template <typename P>
EntryFn asEntry(P p) {
    // The copy goes through memcpy because the lookup's result type differs between platforms; the
    // sizes must match for it to be a whole pointer.
    EntryFn f = nullptr;
    static_assert(sizeof p == sizeof f, "code pointers");
    memcpy(&f, &p, sizeof f);
    return f;
}

std::string exeFolder() {
#if defined(_WIN32)
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A return of MAX_PATH means the path was cut short, so it counts as no path.
    std::string s(path, n < MAX_PATH ? n : 0);
    size_t cut = s.find_last_of("\\/");
#else
    char path[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    // readlink writes no terminating zero, so the length must come from n.
    std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
    size_t cut = s.rfind('/');
#endif
    return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
}

}  // namespace

bool FilterLib::open(std::string* error) {
    std::string here = exeFolder();
#if defined(_WIN32)
    const char* name = "xwdfilter.dll";
    for (const std::string& dir : {here, here + "..\\"}) {
        HMODULE lib = LoadLibraryA((dir + name).c_str());
        if (lib == nullptr) continue;
        handle = lib;
        // A host of this kind asks for the entry points by ordinal.
        info = asEntry(GetProcAddress(lib, MAKEINTRESOURCEA(100)));
        load = asEntry(GetProcAddress(lib, MAKEINTRESOURCEA(101)));
        save = asEntry(GetProcAddress(lib, MAKEINTRESOURCEA(102)));
        break;
    }
#else
    const char* name = "libxwdfilter.so";
    for (const std::string& dir : {here, here + "../"}) {
        void* lib = dlopen((dir + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) continue;
        handle = lib;
        info = asEntry(dlsym(lib, "fltInfo"));
        load = asEntry(dlsym(lib, "fltLoad"));
        save = asEntry(dlsym(lib, "fltSave"));
        break;
    }
#endif
    if (handle == nullptr) {
        *error = std::string("cannot load ") + name + " from " + here + " or its parent";
        return false;
    }
    // handle stays set on this path, so the destructor still unloads the library.
    if (info == nullptr || load == nullptr || save == nullptr) {
        *error = std::string(name) + " lacks an entry point";
        return false;
    }
    return true;
}

FilterLib::~FilterLib() {
#if defined(_WIN32)
    if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
#else
    if (handle != nullptr) dlclose(handle);
#endif
}

}  // namespace bench
