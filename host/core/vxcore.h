// The core library stand-in: the ten services the module imports, plus the
// palette accessors that only the host calls.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define VX_CALL __cdecl
#define VX_API
#else
#define VX_CALL __attribute__((cdecl))
#define VX_API __attribute__((visibility("default")))
#endif

extern "C" {
VX_API int32_t VX_CALL coreOpen(const char* name, int32_t flags, int32_t perm);
VX_API int32_t VX_CALL coreClose(int32_t handle);
VX_API int32_t VX_CALL coreSeek(int32_t handle, int32_t offset, int32_t origin);
VX_API int32_t VX_CALL coreRead(int32_t handle, void* buf, int32_t count);
VX_API int32_t VX_CALL coreWrite(int32_t handle, const void* buf, int32_t count);
VX_API void* VX_CALL coreAlloc(uint32_t size);
VX_API int32_t VX_CALL coreFree(void* block);
VX_API uint32_t VX_CALL coreGrayPalette(int32_t bpp);
VX_API uint32_t VX_CALL coreColorPalette(int32_t bpp);
VX_API uint32_t VX_CALL corePaletteFromTable(const void* rgbquads, int32_t count);

// Names are UTF-8; under Windows the stand-in opens them with the wide calls.

// Host side only. A palette holds 0 to 256 RGBQUAD entries.
VX_API int32_t VX_CALL corePaletteSize(uint32_t palette);
// Copies the entries (4 bytes each: blue, green, red, 0); returns their number.
VX_API int32_t VX_CALL corePaletteEntries(uint32_t palette, void* rgbquads);
VX_API int32_t VX_CALL corePaletteRelease(uint32_t palette);

// Host side only: bytes held in coreAlloc blocks now, and the most held at
// once since the last coreResetPeak (which starts it at what is held now).
VX_API uint32_t VX_CALL coreHeldBytes();
VX_API uint32_t VX_CALL corePeakBytes();
VX_API void VX_CALL coreResetPeak();

// Host side only: how many gathered writes of the calling thread have failed
// to reach their file since the thread started. Such a failure can surface only at a later write
// or at the close, whose result a writer may not look at.
VX_API uint32_t VX_CALL coreLostWrites();
// Host side only: the system's error number of the calling thread's latest
// write that failed since its last call (errno; under Windows GetLastError()), 0 when
// none has; for the host to give the reason. The call clears it.
VX_API int32_t VX_CALL coreTakeWriteError();

// Host side only: serves reads of `size` bytes at `data` under a name that
// starts with VX_MEMORY_PREFIX, which no file name a user types does. The
// bytes stay the caller's and must outlive every open of the name. Returns 1,
// or -1 when the name lacks the prefix or the table is full.
VX_API int32_t VX_CALL coreAddMemoryFile(const char* name, const void* data, uint32_t size);
VX_API int32_t VX_CALL coreRemoveMemoryFile(const char* name);
}

#define VX_MEMORY_PREFIX "\x01memory:"

