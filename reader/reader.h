// The two pixel readers that fltLoad hands a validated header to.
#pragma once

#include <stdint.h>

#include "reader/cpu.h"

// header: the validated header block in host order; file: the open input;
// loadRequest: the host's LoadRequest; isa: the routines the rows go
// through. Returns RESULT_OK, a negative code, or the RowSink result that
// stopped the load.
int32_t loadX11(const void* header, int32_t file, void* loadRequest, Isa isa);
int32_t loadX10(const void* header, int32_t file, void* loadRequest, Isa isa);
