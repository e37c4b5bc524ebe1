// The two writers that fltSave hands a prepared conversion to, and the steps
// they are made of.
#pragma once

#include <stdint.h>

#include "writer/job.h"

// Return RESULT_OK or the first failure.
int32_t saveX11(const SaveJob& job);
int32_t saveX10(const SaveJob& job);

// Each writes its block at its fixed place in `file` with one coreWrite.
// The X11 header block is the 100 fixed bytes plus the empty window name's
// NUL, so the colormap of an X11 file starts at X11_WRITTEN_HEADER_BYTES.
int32_t writeX11Header(const SaveJob& job, int32_t file);
int32_t writeX11Colormap(const SaveJob& job, int32_t file);
int32_t writeX10Header(const SaveJob& job, int32_t file);
int32_t writeX10Colormap(const SaveJob& job, int32_t file);

// Fetches every row of the bitmap through FetchRow, in the bitmap's row
// order, and writes each one after the other from `firstRowOffset`.
// Returns RESULT_OK, RESULT_WRITE_FAILED, or the FetchRow result other than 1
// that stopped it.
int32_t writeRows(const SaveJob& job, int32_t file, uint32_t firstRowOffset);

constexpr uint32_t X11_WRITTEN_HEADER_BYTES = 101;  // fixed header + "" window name
constexpr uint32_t X10_WRITTEN_HEADER_BYTES = 40;   // X10 files carry no name
