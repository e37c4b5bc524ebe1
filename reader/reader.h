// The two pixel readers that fltLoad hands a validated header to.
#pragma once

#include <stdint.h>

#include "reader/cpu.h"
#include "reader/job.h"
#include "xwd/layout.h"
#include "xwd/verdict.h"

// header: the validated header block in host order; file: the open input;
// job: the host's RowSink and palette slot; order: the byte order the header
// was stored in, which the colour entries share; isa: the routines the rows
// go through; verdict: the header's, each fault refused at the step that
// meets it. Returns RESULT_OK, a negative code, or the RowSink result that
// stopped the load.
int32_t loadX11(const void* header, int32_t file, const LoadJob& job, FieldOrder order, Isa isa,
                const Verdict& verdict);
int32_t loadX10(const void* header, int32_t file, const LoadJob& job, FieldOrder order, Isa isa,
                const Verdict& verdict);
