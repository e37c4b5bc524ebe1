// Public face of the XWD filter module: the format ids, and the exported
// entry points. fltInfo, fltLoad and fltSave are declared by the SDK header
// (through common/call.h); DllMain is the module's own.
#pragma once

#include <stdint.h>

#include "common/call.h"
#include "common/result.h"

constexpr int32_t FORMAT_XWD_X10 = XWDF_FORMAT_X10;
constexpr int32_t FORMAT_XWD_X11 = XWDF_FORMAT_X11;

extern "C" {
#if defined(_WIN32)
// Declared the way windows.h has it, without pulling windows.h in here.
XWD_EXPORT int __stdcall DllMain(void* module, unsigned long reason, void* reserved);
#else
XWD_EXPORT int32_t XWD_CALL DllMain(void* module, uint32_t reason, void* reserved);
#endif
}
