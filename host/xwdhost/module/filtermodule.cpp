#include "filtermodule.h"

#include "include/xwdfilter.h"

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

#if defined(_WIN32)

namespace {
// The filter's exports by ordinal: a host of this kind never asks for names.
EntryFn entryByOrdinal(HMODULE lib, WORD ordinal) {
    FARPROC p = GetProcAddress(lib, MAKEINTRESOURCEA(ordinal));
    EntryFn f = nullptr;
    static_assert(sizeof p == sizeof f, "code pointers");
    memcpy(&f, &p, sizeof f);
    return f;
}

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
    std::wstring wide = executableFolderWide() + L"" XWDF_MODULE_LIBRARY;
    std::string path = narrow(wide.c_str());
    HMODULE lib = LoadLibraryW(wide.c_str());
    if (lib == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    library = lib;
    info = entryByOrdinal(lib, XWDF_ORDINAL_INFO);
    load = entryByOrdinal(lib, XWDF_ORDINAL_LOAD);
    save = entryByOrdinal(lib, XWDF_ORDINAL_SAVE);
    if (info == nullptr || load == nullptr || save == nullptr) {
        *error = path + " lacks an entry point at ordinal 100, 101 or 102";
        close();
        return false;
    }
    return true;
}

void FilterModule::close() {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
    library = nullptr;
    info = load = save = nullptr;
}

#else

namespace {
EntryFn entryByName(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    EntryFn f = nullptr;
    static_assert(sizeof p == sizeof f, "code pointers");
    memcpy(&f, &p, sizeof f);
    return f;
}
}  // namespace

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
    // the installed layout puts it relative to bin/.
    std::string folder = executableFolder();
    std::string path = folder + XWD_FILTER_FILE;
    if (!folder.empty() && access(path.c_str(), F_OK) != 0) {
        std::string installed = folder + XWD_FILTER_RELDIR XWD_FILTER_FILE;
        if (access(installed.c_str(), F_OK) == 0) path = installed;
    }
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = dlerror();
        *error = "cannot load " + path + (why != nullptr ? std::string(": ") + why : std::string());
        return false;
    }
    library = lib;
    info = entryByName(lib, XWDF_NAME_INFO);
    load = entryByName(lib, XWDF_NAME_LOAD);
    save = entryByName(lib, XWDF_NAME_SAVE);
    if (info == nullptr || load == nullptr || save == nullptr) {
        *error = path + " lacks fltInfo, fltLoad or fltSave";
        close();
        return false;
    }
    return true;
}

void FilterModule::close() {
    if (library != nullptr) dlclose(library);
    library = nullptr;
    info = load = save = nullptr;
}

#endif

}  // namespace host
