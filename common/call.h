// The calling convention of every call that crosses the module's boundary
// (the entry points, the core services and the host's callbacks) is the SDK
// header's, and so are the entry points' prototypes, which the module
// defines (filter/entry.cpp).
#pragma once

#ifndef XWDF_DECLARE_ENTRY_POINTS
#define XWDF_DECLARE_ENTRY_POINTS
#endif
#include "include/xwdfilter.h"

#define XWD_CALL XWDF_CALL

// The module is built with hidden visibility; the entry points are shown.
#if defined(_WIN32)
#define XWD_EXPORT
#else
#define XWD_EXPORT __attribute__((visibility("default")))
#endif
