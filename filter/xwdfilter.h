// Public face of the XWD filter module: the calling convention, the result
// codes, the format ids and the four exported entry points.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define XWD_CALL __cdecl
#define XWD_EXPORT
#else
#define XWD_CALL __attribute__((cdecl))
#define XWD_EXPORT __attribute__((visibility("default")))
#endif

enum : int32_t {
    RESULT_OK = 1,
    RESULT_NO_MEMORY = -1,
    RESULT_WRITE_FAILED = -5,
    RESULT_READ_FAILED = -7,
    RESULT_NO_FILENAME = -8,
    RESULT_BAD_FORMAT = -9,
    RESULT_OPEN_FAILED = -10,
    RESULT_BAD_ARGUMENT = -13,
    RESULT_CREATE_FAILED = -14,
    RESULT_BAD_BPP = -27,
};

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
