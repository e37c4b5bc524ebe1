// The two writers that fltSave hands a prepared conversion to, and the steps
// they are made of.
#pragma once

#include <stdint.h>

// rowBytes: ConversionInfo.rowBytes; colorTable, convInfo, rowBuffer: as
// PrepareSave filled the slots. Return RESULT_OK or the first failure.
int32_t saveX11(void* saveRequest, int32_t rowBytes, const void* colorTable,
                const void* convInfo, void* rowBuffer);
int32_t saveX10(void* saveRequest, int32_t rowBytes, const void* colorTable,
                const void* convInfo, void* rowBuffer);

// Each writes its block at its fixed place in `file` with one coreWrite.
// The X11 header block is the 100 fixed bytes plus the empty window name's
// NUL, so the colormap of an X11 file starts at X11_WRITTEN_HEADER_BYTES.
int32_t writeX11Header(const void* saveRequest, const void* convInfo, int32_t file);
int32_t writeX11Colormap(const void* saveRequest, int32_t file, const void* colorTable);
int32_t writeX10Header(const void* saveRequest, const void* convInfo, int32_t file);
int32_t writeX10Colormap(const void* saveRequest, int32_t file, const void* colorTable);

// Fetches every row of SaveRequest.bitmap through FetchRow, in the bitmap's
// row order, and writes each one after the other from `firstRowOffset`.
// Returns RESULT_OK, RESULT_WRITE_FAILED, or the FetchRow result other than 1
// that stopped it.
int32_t writeRows(void* saveRequest, int32_t rowBytes, int32_t file, const void* colorTable,
                  const void* convInfo, uint32_t firstRowOffset, void* rowBuffer);

constexpr uint32_t X11_WRITTEN_HEADER_BYTES = 101;  // fixed header + "" window name
constexpr uint32_t X10_WRITTEN_HEADER_BYTES = 40;   // X10 files carry no name
