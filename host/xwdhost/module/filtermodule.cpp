#include "filtermodule.h"

#include "examples/hostkit.h"

#include "files/utf16.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace host {

namespace {
// The kit's typed entry points, as the host calls them on records held as
// bytes: the same code addresses and convention.
void take(FilterModule* m, const XwdfEntryPoints& e, void* library) {
    static_assert(sizeof m->info == sizeof e.info, "code pointers");
    memcpy(&m->info, &e.info, sizeof m->info);
    memcpy(&m->load, &e.load, sizeof m->load);
    memcpy(&m->save, &e.save, sizeof m->save);
    m->library = library;
}
}  // namespace

#if defined(_WIN32)

namespace {
// The folder may have any name: it is taken and used in UTF-16.
std::wstring executableFolderWide() {
    std::vector<wchar_t> path(MAX_PATH + 1);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            std::wstring s(path.data(), n);
            size_t cut = s.find_last_of(L"\\/");
            return cut == std::wstring::npos ? std::wstring() : s.substr(0, cut + 1);
        }
        if (path.size() > 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::string executableFolder() { return narrow(executableFolderWide().c_str()); }

bool FilterModule::open(std::string* error) {
    std::wstring folder = executableFolderWide();
    std::string path = narrow((folder + L"" XWDF_MODULE_LIBRARY).c_str());
    HostkitLibrary lib = nullptr;
    XwdfEntryPoints e;
    switch (hostkitOpenModuleFrom(folder.c_str(), &e, &lib)) {
    case HOSTKIT_OPENED: break;
    case HOSTKIT_NO_ENTRY_POINTS:
        *error = path + " lacks an entry point at ordinal 100, 101 or 102";
        return false;
    case HOSTKIT_NO_MEMORY: *error = "cannot load " + path + " (out of memory)"; return false;
    default:
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    take(this, e, lib);
    return true;
}

void FilterModule::close() {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
    library = nullptr;
    info = load = save = nullptr;
}

#else

std::string executableFolder() {
    char path[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return std::string();
    std::string s(path, static_cast<size_t>(n));
    size_t cut = s.rfind('/');
    return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
}

bool FilterModule::open(std::string* error) {
    // Beside the executable (a build tree, an unpacked folder), else where
    // the installed layout puts it relative to bin/. The first folder that
    // holds the module is the one opened; with none, the first is named.
    const std::string beside = executableFolder();
    std::string folder = beside;
    if (!beside.empty()) {
        for (const std::string& candidate : {beside, beside + XWD_FILTER_RELDIR}) {
            if (access((candidate + XWDF_MODULE_LIBRARY).c_str(), F_OK) == 0) {
                folder = candidate;
                break;
            }
        }
    }
    const std::string path = folder + XWDF_MODULE_LIBRARY;
    HostkitLibrary lib = nullptr;
    XwdfEntryPoints e;
    switch (hostkitOpenModuleFrom(folder.c_str(), &e, &lib)) {
    case HOSTKIT_OPENED: break;
    case HOSTKIT_NO_ENTRY_POINTS: *error = path + " lacks fltInfo, fltLoad or fltSave"; return false;
    case HOSTKIT_NO_MEMORY: *error = "cannot load " + path + ": out of memory"; return false;
    default: {
        const char* why = dlerror();
        *error = "cannot load " + path + (why != nullptr ? std::string(": ") + why : std::string());
        return false;
    }
    }
    take(this, e, lib);
    return true;
}

void FilterModule::close() {
    if (library != nullptr) dlclose(library);
    library = nullptr;
    info = load = save = nullptr;
}

#endif

}  // namespace host
