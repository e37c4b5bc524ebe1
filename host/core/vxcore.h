// The core library stand-in. It exports every core service the SDK header
// declares (include/xwdfilter.h, sections 5 and 6): the ten the module
// imports, and those only hosts call. They are declared there once; this
// header adds the stand-in's spelling of the names it shares with its hosts.
#pragma once

#include <stdint.h>

#include "../../include/xwdfilter.h"

#define VX_CALL XWDF_CALL
// Under Windows the exports and their ordinals come from vxcore.def.
#if defined(_WIN32)
#define VX_API
#else
#define VX_API __attribute__((visibility("default")))
#endif

#define VX_MEMORY_PREFIX XWDF_MEMORY_PREFIX
