// The host core services the module imports (by ordinal on Windows). They
// are declared once, in the SDK header; the module takes them from there.
#pragma once

#include <stdint.h>

#include "common/call.h"

// The two opens the module makes, with C-runtime meanings.
constexpr int32_t OPEN_LOAD_FLAGS = XWDF_OPEN_LOAD_FLAGS;  // read only, binary
constexpr int32_t OPEN_LOAD_PERM = XWDF_OPEN_LOAD_PERM;    // readable
constexpr int32_t OPEN_SAVE_FLAGS = XWDF_OPEN_SAVE_FLAGS;  // read-write | create | truncate | binary
constexpr int32_t OPEN_SAVE_PERM = XWDF_OPEN_SAVE_PERM;    // writable
