// Public face of the XWD filter module: the calling convention, the result
// codes, the format ids and the four exported entry points.
#pragma once

#include <stdint.h>

#include "common/call.h"
#include "common/result.h"

enum : int32_t {
    FORMAT_XWD_X10 = 132,
    FORMAT_XWD_X11 = 133,
};

extern "C" {
#if defined(_WIN32)
// Declared the way windows.h has it, without pulling windows.h in here.
XWD_EXPORT int __stdcall DllMain(void* module, unsigned long reason, void* reserved);
#else
XWD_EXPORT int32_t XWD_CALL DllMain(void* module, uint32_t reason, void* reserved);
#endif
XWD_EXPORT int32_t XWD_CALL fltInfo(void* infoRequest);
XWD_EXPORT int32_t XWD_CALL fltLoad(void* loadRequest);
XWD_EXPORT int32_t XWD_CALL fltSave(void* saveRequest);
}
