// The plane merge many pixels at a time. Plane rows come in merge order:
// planes[k] gives bit k of every pixel value. Rows marked lsbFirst are
// still as stored with the first pixel of a byte in its low bit; the fast
// merge reads them so without reversing their bytes first.
#pragma once

#include <stdint.h>

#include "reader/transform.h"

// The merge one bit at a time, from input byte i0 and output byte o0 on
// (both at their first bit), into an output that is clear from o0 on.
void mergeBitsFrom(uint32_t planeCount, uint8_t* out, uint32_t outBytes,
                   const uint8_t* const* planes, uint32_t planeBytes, uint32_t i0, uint32_t o0);

// How many leading bytes of each plane row the fast merge takes of a row
// of outBytes from planes of planeBytes; the rest is merged bit by bit.
uint32_t mergeFastBytes(uint32_t planeCount, uint32_t outBytes, uint32_t planeBytes);

// Whether the fast merge of this many planes can read lsbFirst rows.
bool mergeReadsLsbFirst(uint32_t planeCount);

// A row merge: every byte of the output written. With lsbFirst, only the
// first mergeFastBytes of each plane row may be unfixed (routines that
// mergeReadsLsbFirst admits; the plain one never takes lsbFirst).
using MergeRoutine = void (*)(uint32_t planeCount, uint8_t* out, uint32_t outBytes,
                              const uint8_t* const* planes, uint32_t planeBytes, bool lsbFirst);
// 9 to 32 planes merged and put through the deep conversion in one pass:
// the host pixels of the first `width` pixels into `out`. False (and
// nothing written) when these rows need the merged row and the conversion.
using MergeDeepRoutine = bool (*)(uint32_t planeCount, const uint8_t* const* planes,
                                  uint32_t planeBytes, uint32_t width, bool lsbFirst,
                                  const RowPlan& deep, uint8_t* out);

// One bit at a time; lsbFirst is not looked at.
void mergeRowPlain(uint32_t planeCount, uint8_t* out, uint32_t outBytes,
                   const uint8_t* const* planes, uint32_t planeBytes, bool lsbFirst);
void mergeRowSse2(uint32_t planeCount, uint8_t* out, uint32_t outBytes,
                  const uint8_t* const* planes, uint32_t planeBytes, bool lsbFirst);
void mergeRowAvx2(uint32_t planeCount, uint8_t* out, uint32_t outBytes,
                  const uint8_t* const* planes, uint32_t planeBytes, bool lsbFirst);
bool mergeDeepSse2(uint32_t planeCount, const uint8_t* const* planes, uint32_t planeBytes,
                   uint32_t width, bool lsbFirst, const RowPlan& deep, uint8_t* out);
bool mergeDeepSsse3(uint32_t planeCount, const uint8_t* const* planes, uint32_t planeBytes,
                    uint32_t width, bool lsbFirst, const RowPlan& deep, uint8_t* out);
bool mergeDeepAvx2(uint32_t planeCount, const uint8_t* const* planes, uint32_t planeBytes,
                   uint32_t width, bool lsbFirst, const RowPlan& deep, uint8_t* out);
