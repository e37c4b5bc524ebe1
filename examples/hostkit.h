/* hostkit.h: what the two example hosts share. The module is loaded by the
 * full path of the folder of the core this program runs with, never by a
 * bare name, so that no current folder, PATH or LD_LIBRARY_PATH can hand
 * the host another module. Both packages keep the module beside the core,
 * and the module must bind to that same core for the two to share palette
 * handles. Include it before any system header (it asks for _GNU_SOURCE,
 * which Linux's dlinfo needs). */
#ifndef XWDF_HOSTKIT_H
#define XWDF_HOSTKIT_H

#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif
#include <stdio.h>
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

/* Keeps the current folder out of every later search of this process (on
 * Windows; a dlopen by path never searches); the folder of the executable
 * and the system's stay. */
static void hostkitSafeSearch(void) {
#if defined(_WIN32)
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
}

/* The module beside the core; NULL when its three entry points are taken,
 * else why not. The core is the one the system's loader gave this program
 * (Windows: its own folder first; Linux: its run path), asked for by name
 * among the libraries already loaded, which searches nothing. Windows:
 * LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR makes the module's own folder the first
 * place its import of vxcore.dll is looked for, and that is the core the
 * process holds already. */
static const char *hostkitOpenModule(XwdfEntryPoints *e) {
    const char *name = XWDF_MODULE_LIBRARY;
    size_t dir, i;
#if defined(_WIN32)
    wchar_t path[MAX_PATH];
    HMODULE core = GetModuleHandleA(XWDF_CORE_LIBRARY);
    DWORD n = core ? GetModuleFileNameW(core, path, MAX_PATH) : 0;
    const size_t room = MAX_PATH;
    HMODULE lib;
    FARPROC f[3];
    memset(e, 0, sizeof *e);
    if (n == 0 || n >= room) return "the core's folder is unknown";
    for (dir = n; dir > 0 && path[dir - 1] != L'\\' && path[dir - 1] != L'/'; --dir) {}
#else
    char path[4096];
    void *core = dlopen(XWDF_CORE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    struct link_map *map = NULL;
    size_t n = 0;
    const size_t room = sizeof path;
    void *lib, *f[3];
    memset(e, 0, sizeof *e);
    if (core && dlinfo(core, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        n = strlen(map->l_name);
    if (n > 0 && n < room) memcpy(path, map->l_name, n);
    if (core) dlclose(core);
    if (n == 0 || n >= room) return "the core's folder is unknown";
    for (dir = n; dir > 0 && path[dir - 1] != '/'; --dir) {}
#endif
    if (dir + strlen(name) >= room) return "the core's folder name is too long";
    for (i = 0; name[i] != 0; ++i) path[dir + i] = name[i];
    path[dir + i] = 0;
#if defined(_WIN32)
    lib = LoadLibraryExW(path, NULL,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!lib) return "cannot be loaded from the core's folder";
    f[0] = GetProcAddress(lib, MAKEINTRESOURCEA(XWDF_ORDINAL_INFO));
    f[1] = GetProcAddress(lib, MAKEINTRESOURCEA(XWDF_ORDINAL_LOAD));
    f[2] = GetProcAddress(lib, MAKEINTRESOURCEA(XWDF_ORDINAL_SAVE));
#else
    lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return dlerror();
    f[0] = dlsym(lib, XWDF_NAME_INFO);
    f[1] = dlsym(lib, XWDF_NAME_LOAD);
    f[2] = dlsym(lib, XWDF_NAME_SAVE);
#endif
    if (!f[0] || !f[1] || !f[2]) return "lacks its entry points";
    memcpy(&e->info, &f[0], sizeof e->info);
    memcpy(&e->load, &f[1], sizeof e->load);
    memcpy(&e->save, &f[2], sizeof e->save);
    return NULL;
}

/* One line on stderr for a failure: a reason of the host's own, else the
 * module's text for the code; returns the exit status 1. */
static int hostkitFail(const char *program, const char *name, const char *why, int32_t rc) {
    const char *text = xwdfResultText(rc);
    if (why) fprintf(stderr, "%s: %s: %s\n", program, name, why);
    else if (text) fprintf(stderr, "%s: %s: %s (%d)\n", program, name, text, (int)rc);
    else fprintf(stderr, "%s: %s: stopped (%d)\n", program, name, (int)rc);
    return 1;
}

/* Puts the finished temporary file in place of `target`, or removes it when
 * the work failed; 1 when the target now holds it. */
static int hostkitReplace(const char *tmp, const char *target, int ok) {
#if defined(_WIN32)
    if (ok && MoveFileExA(tmp, target, MOVEFILE_REPLACE_EXISTING)) return 1;
#else
    if (ok && rename(tmp, target) == 0) return 1;
#endif
    remove(tmp);
    return 0;
}

#endif /* XWDF_HOSTKIT_H */
