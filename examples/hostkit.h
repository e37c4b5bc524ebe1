/* hostkit.h: what the two example hosts share. The module is loaded by the
 * full path of a folder, never by a bare name, so that no current folder,
 * PATH or LD_LIBRARY_PATH can hand the host another module: the folder of
 * the core this program runs with (hostkitOpenModule), or one the host
 * names (hostkitOpenModuleFrom). Both packages keep the module beside the
 * core, and the module must bind to that same core for the two to share
 * palette handles. Include it before any system header (it asks for _GNU_SOURCE,
 * which Linux's dlinfo needs). */
#ifndef XWDF_HOSTKIT_H
#define XWDF_HOSTKIT_H

#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "xwdfilter.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

typedef struct {
    XwdfInfoFn info;
    XwdfLoadFn load;
    XwdfSaveFn save;
} XwdfEntryPoints;

/* A folder's name as the system's loader takes it (UTF-16 on Windows, so
 * that any folder will do), and the library it hands back. */
#if defined(_WIN32)
typedef wchar_t HostkitChar;
typedef HMODULE HostkitLibrary;
#else
typedef char HostkitChar;
typedef void *HostkitLibrary;
#endif

/* How hostkitOpenModuleFrom ended. */
enum {
    HOSTKIT_OPENED = 0,
    HOSTKIT_NOT_LOADED,      /* the loader refused it: dlerror() or GetLastError() says why */
    HOSTKIT_NO_ENTRY_POINTS, /* loaded without all three; let go again */
    HOSTKIT_NO_MEMORY
};

/* Keeps the current folder out of every later search of this process (on
 * Windows; a dlopen by path never searches); the folder of the executable
 * and the system's stay. */
static inline void hostkitSafeSearch(void) {
#if defined(_WIN32)
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
}

/* The module in `folder`, a full path that ends in a separator, of any
 * length; HOSTKIT_OPENED when its three entry points are in `e`, and then
 * `library`, unless NULL, holds the module for the caller to let go.
 * Windows: LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR makes the module's own folder
 * the first place its import of vxcore.dll is looked for, and a core the
 * process holds already is the one it binds to. */
static inline int hostkitOpenModuleFrom(const HostkitChar *folder, XwdfEntryPoints *e,
                                        HostkitLibrary *library) {
    const char *name = XWDF_MODULE_LIBRARY;
    size_t dir = 0, i;
    HostkitChar *path;
    HostkitLibrary lib;
#if defined(_WIN32)
    FARPROC f[3];
    DWORD error;
#else
    void *f[3];
#endif
    memset(e, 0, sizeof *e);
    if (library) *library = NULL;
    while (folder[dir] != 0) ++dir;
    path = (HostkitChar *)malloc((dir + strlen(name) + 1) * sizeof *path);
    if (!path) return HOSTKIT_NO_MEMORY;
    memcpy(path, folder, dir * sizeof *path);
    for (i = 0; name[i] != 0; ++i) path[dir + i] = (HostkitChar)name[i];
    path[dir + i] = 0;
#if defined(_WIN32)
    lib = LoadLibraryExW(path, NULL,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    error = GetLastError();
    free(path);
    if (!lib) return SetLastError(error), HOSTKIT_NOT_LOADED;
    f[0] = GetProcAddress(lib, MAKEINTRESOURCEA(XWDF_ORDINAL_INFO));
    f[1] = GetProcAddress(lib, MAKEINTRESOURCEA(XWDF_ORDINAL_LOAD));
    f[2] = GetProcAddress(lib, MAKEINTRESOURCEA(XWDF_ORDINAL_SAVE));
    if (!f[0] || !f[1] || !f[2]) return FreeLibrary(lib), HOSTKIT_NO_ENTRY_POINTS;
#else
    lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    free(path);
    if (!lib) return HOSTKIT_NOT_LOADED;
    f[0] = dlsym(lib, XWDF_NAME_INFO);
    f[1] = dlsym(lib, XWDF_NAME_LOAD);
    f[2] = dlsym(lib, XWDF_NAME_SAVE);
    if (!f[0] || !f[1] || !f[2]) return dlclose(lib), HOSTKIT_NO_ENTRY_POINTS;
#endif
    memcpy(&e->info, &f[0], sizeof e->info);
    memcpy(&e->load, &f[1], sizeof e->load);
    memcpy(&e->save, &f[2], sizeof e->save);
    if (library) *library = lib;
    return HOSTKIT_OPENED;
}

/* The module beside the core; NULL when its three entry points are taken,
 * else why not. The core is the one the system's loader gave this program
 * (Windows: its own folder first; Linux: its run path), asked for by name
 * among the libraries already loaded, which searches nothing. */
static inline const char *hostkitOpenModule(XwdfEntryPoints *e) {
    HostkitChar *path = NULL;
    size_t n = 0, dir;
    int opened;
#if defined(_WIN32)
    HMODULE core = GetModuleHandleA(XWDF_CORE_LIBRARY);
    DWORD room = MAX_PATH + 1;
    memset(e, 0, sizeof *e);
    /* Grown until the name fits: Windows names run to 32,767 characters. */
    while (core) {
        HostkitChar *grown = (HostkitChar *)realloc(path, room * sizeof *path);
        if (!grown) break;
        path = grown;
        n = GetModuleFileNameW(core, path, room);
        if (n < room) break;
        n = 0;
        if (room > 32768) break;
        room *= 2;
    }
    for (dir = n; dir > 0 && path[dir - 1] != L'\\' && path[dir - 1] != L'/'; --dir) {}
#else
    void *core = dlopen(XWDF_CORE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    struct link_map *map = NULL;
    memset(e, 0, sizeof *e);
    if (core && dlinfo(core, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        n = strlen(map->l_name);
    if (n > 0 && (path = (HostkitChar *)malloc(n + 1)) != NULL) memcpy(path, map->l_name, n);
    else n = 0;
    if (core) dlclose(core);
    for (dir = n; dir > 0 && path[dir - 1] != '/'; --dir) {}
#endif
    if (n == 0) return free(path), "the core's folder is unknown";
    path[dir] = 0;
    opened = hostkitOpenModuleFrom(path, e, NULL);
    free(path);
    switch (opened) {
    case HOSTKIT_OPENED: return NULL;
#if defined(_WIN32)
    case HOSTKIT_NOT_LOADED: return "cannot be loaded from the core's folder";
#else
    case HOSTKIT_NOT_LOADED: return dlerror();
#endif
    case HOSTKIT_NO_ENTRY_POINTS: return "lacks its entry points";
    default: return "out of memory";
    }
}

/* One line on stderr for a failure: a reason of the host's own, else the
 * module's text for the code; returns the exit status 1. */
static inline int hostkitFail(const char *program, const char *name, const char *why, int32_t rc) {
    const char *text = xwdfResultText(rc);
    if (why) fprintf(stderr, "%s: %s: %s\n", program, name, why);
    else if (text) fprintf(stderr, "%s: %s: %s (%d)\n", program, name, text, (int)rc);
    else fprintf(stderr, "%s: %s: stopped (%d)\n", program, name, (int)rc);
    return 1;
}

/* Puts the finished temporary file in place of `target`, or removes it when
 * the work failed; 1 when the target now holds it. */
static inline int hostkitReplace(const char *tmp, const char *target, int ok) {
#if defined(_WIN32)
    if (ok && MoveFileExA(tmp, target, MOVEFILE_REPLACE_EXISTING)) return 1;
#else
    if (ok && rename(tmp, target) == 0) return 1;
#endif
    remove(tmp);
    return 0;
}

#endif /* XWDF_HOSTKIT_H */
