// The host core services the module imports (by ordinal on Windows).
#pragma once

#include <stdint.h>

#include "common/call.h"

extern "C" {
int32_t XWD_CALL coreOpen(const char* name, int32_t flags, int32_t perm);
int32_t XWD_CALL coreClose(int32_t handle);
int32_t XWD_CALL coreSeek(int32_t handle, int32_t offset, int32_t origin);
int32_t XWD_CALL coreRead(int32_t handle, void* buf, int32_t count);
int32_t XWD_CALL coreWrite(int32_t handle, const void* buf, int32_t count);
void* XWD_CALL coreAlloc(uint32_t size);
int32_t XWD_CALL coreFree(void* block);
uint32_t XWD_CALL coreGrayPalette(int32_t bpp);
uint32_t XWD_CALL coreColorPalette(int32_t bpp);
uint32_t XWD_CALL corePaletteFromTable(const void* rgbquads, int32_t count);
}

// The two opens the module makes, with C-runtime meanings.
constexpr int32_t OPEN_LOAD_FLAGS = 0x8000;  // read only, binary
constexpr int32_t OPEN_LOAD_PERM = 0x100;    // readable
constexpr int32_t OPEN_SAVE_FLAGS = 0x8302;  // read-write | create | truncate | binary
constexpr int32_t OPEN_SAVE_PERM = 0x80;     // writable
