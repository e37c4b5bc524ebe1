// What a row handed to the host holds, by pixmap_depth. fltInfo's bits per
// pixel (by which the host sizes its rows) and the reader's rows both come
// from here, so they cannot disagree.
#pragma once

#include <stdint.h>

// Up to this depth pixel values are colormap indices packed into the row;
// deeper pixels arrive as 4 bytes each: blue, green, red, and a fourth byte.
constexpr uint32_t MAX_INDEXED_DEPTH = 8;

inline bool deepDepth(uint32_t depth) { return depth > MAX_INDEXED_DEPTH; }

inline uint32_t hostBitsPerPixel(uint32_t depth) { return deepDepth(depth) ? 32 : depth; }
