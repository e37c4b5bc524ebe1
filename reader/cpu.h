// What the processor offers beyond SSE2, asked once per load.
#pragma once

// SSSE3: byte shuffles (pshufb).
bool cpuHasSsse3();
// AVX2: 32-byte integer vectors, with the system saving their registers.
bool cpuHasAvx2();
