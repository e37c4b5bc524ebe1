// fltLoad with the row routines given rather than the processor's best: how
// the tests and the fuzz targets compare a load through the plain routines
// with one through the fast ones. Not exported.
#pragma once

#include <stdint.h>

#include "common/call.h"
#include "reader/cpu.h"

int32_t loadWithIsa(XwdfLoadRequest* request, Isa isa);
