// The calling convention of every call that crosses the module's boundary:
// the entry points, the core services and the host's callbacks.
#pragma once

#if defined(_WIN32)
#define XWD_CALL __cdecl
#define XWD_EXPORT
#else
#define XWD_CALL __attribute__((cdecl))
#define XWD_EXPORT __attribute__((visibility("default")))
#endif
