// The host core services the module imports (by ordinal on Windows). They
// are declared once, in the SDK header; the module takes them from there.
#pragma once

#include <stdint.h>

#include "common/call.h"
#include "include/xwdfilter.h"

// The two opens the module makes, with C-runtime meanings.
constexpr int32_t OPEN_LOAD_FLAGS = 0x8000;  // read only, binary
constexpr int32_t OPEN_LOAD_PERM = 0x100;    // readable
constexpr int32_t OPEN_SAVE_FLAGS = 0x8302;  // read-write | create | truncate | binary
constexpr int32_t OPEN_SAVE_PERM = 0x80;     // writable
