// What the processor offers beyond SSE2, asked once per load.
#pragma once

#include <stdint.h>

// The instruction sets the row routines are written for, each including the
// ones before it. Plain: the routines written for clarity, a byte or a pixel
// at a time, that every other one must agree with.
enum class Isa : uint8_t { Plain = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3 };
constexpr uint32_t ISA_COUNT = 4;

// SSSE3: byte shuffles (pshufb).
bool cpuHasSsse3();
// AVX2: 32-byte integer vectors, with the system saving their registers.
bool cpuHasAvx2();
// The widest set this processor runs (SSE2 is always there).
Isa cpuIsa();
