/*
 * Finds the widest usable instruction set from cpuid, and for AVX2 also from the register state
 * the system saves; cpuIsa requires SSSE3 before it considers AVX2.
 */
#include "reader/cpu.h"

#include <cpuid.h>

bool cpuHasSsse3() {
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & bit_SSSE3) != 0;
}

bool cpuHasAvx2() {
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    // xgetbv is an invalid instruction unless OSXSAVE is set, so this test comes first.
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    // The system must save the vector registers: XCR0 bits 1 (SSE) and 2 (AVX).
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

Isa cpuIsa() {
    if (!cpuHasSsse3()) return Isa::Sse2;
    return cpuHasAvx2() ? Isa::Avx2 : Isa::Ssse3;
}
