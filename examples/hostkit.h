/* hostkit.h: what the two example hosts share. The module is loaded by the
 * full path of the program's own folder, never by a bare name, so that no
 * current folder, PATH or LD_LIBRARY_PATH can hand the host another file.
 * A host installed apart from the module builds the path from the module's
 * folder instead (Debian: /usr/lib/i386-linux-gnu/xwdfilter/). */
#ifndef XWDF_HOSTKIT_H
#define XWDF_HOSTKIT_H

#include <stdio.h>
#include <string.h>

#include "xwdfilter.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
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

/* The module beside the executable; NULL when its three entry points are
 * taken, else why not. Windows: LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR makes the
 * module's own folder the first place its import of vxcore.dll is looked
 * for (a vxcore.dll the process holds already is the one it gets). Linux:
 * the path /proc/self/exe gives; the core the module needs is the one this
 * program links (its RUNPATH is $ORIGIN). */
static const char *hostkitOpenModule(XwdfEntryPoints *e) {
    const char *name = XWDF_MODULE_LIBRARY;
    size_t dir, i;
#if defined(_WIN32)
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    const size_t room = MAX_PATH;
    HMODULE lib;
    FARPROC f[3];
    memset(e, 0, sizeof *e);
    if (n == 0 || n >= room) return "the program's own folder is unknown";
    for (dir = n; dir > 0 && path[dir - 1] != L'\\' && path[dir - 1] != L'/'; --dir) {}
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    const size_t room = sizeof path;
    void *lib, *f[3];
    memset(e, 0, sizeof *e);
    if (n <= 0 || (size_t)n >= room) return "the program's own folder is unknown";
    for (dir = (size_t)n; dir > 0 && path[dir - 1] != '/'; --dir) {}
#endif
    if (dir + strlen(name) >= room) return "the program's folder name is too long";
    for (i = 0; name[i] != 0; ++i) path[dir + i] = name[i];
    path[dir + i] = 0;
#if defined(_WIN32)
    lib = LoadLibraryExW(path, NULL,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!lib) return "cannot be loaded from the program's folder";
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
