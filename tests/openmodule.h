// The module opened as the example hosts open it (examples/hostkit.h), from
// a folder named on a test's command line, with its entry points held the
// way the tests call them: on records kept as bytes.
#pragma once

#include <string.h>

#include <string>

#include "examples/hostkit.h"
#include "host/records/layout.h"

namespace testkit {

struct Entries {
    hostrec::EntryFn info = nullptr;
    hostrec::EntryFn load = nullptr;
    hostrec::EntryFn save = nullptr;
};

// XWDF_MODULE_LIBRARY in `folder`, given with or without its closing
// separator (on Windows made a full path, as the kit's loader wants); empty
// when the three entry points are in `out`, else why not.
inline std::string openModule(const char* folder, Entries* out) {
    XwdfEntryPoints e;
#if defined(_WIN32)
    std::wstring wide(strlen(folder), L'\0');
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<unsigned char>(folder[i]);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    DWORD got = n ? GetFullPathNameW(wide.c_str(), n, &full[0], nullptr) : 0;
    if (got == 0 || got >= n) return "no full path (error " + std::to_string(GetLastError()) + ")";
    full.resize(got);
    if (full.empty() || (full.back() != L'\\' && full.back() != L'/')) full += L'\\';
    switch (hostkitOpenModuleFrom(full.c_str(), &e, nullptr)) {
    case HOSTKIT_OPENED: break;
    case HOSTKIT_NOT_LOADED: return "error " + std::to_string(GetLastError());
    case HOSTKIT_NO_ENTRY_POINTS: return "lacks an entry point at ordinal 100, 101 or 102";
    default: return "out of memory";
    }
#else
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    switch (hostkitOpenModuleFrom(path.c_str(), &e, nullptr)) {
    case HOSTKIT_OPENED: break;
    case HOSTKIT_NOT_LOADED: {
        const char* why = dlerror();
        return why != nullptr ? why : "cannot be loaded";
    }
    case HOSTKIT_NO_ENTRY_POINTS: return "lacks fltInfo, fltLoad or fltSave";
    default: return "out of memory";
    }
#endif
    // The typed entry points called on untyped records: one code address,
    // one convention.
    static_assert(sizeof out->info == sizeof e.info, "code pointers");
    memcpy(&out->info, &e.info, sizeof out->info);
    memcpy(&out->load, &e.load, sizeof out->load);
    memcpy(&out->save, &e.save, sizeof out->save);
    return std::string();
}

}  // namespace testkit
