// The two writers that fltSave hands a prepared conversion to.
#pragma once

#include <stdint.h>

// rowBytes: ConversionInfo.rowBytes; colorTable, convInfo, rowBuffer: as
// PrepareSave filled the slots. Return RESULT_OK or the first failure.
int32_t saveX11(void* saveRequest, int32_t rowBytes, const void* colorTable,
                const void* convInfo, void* rowBuffer);
int32_t saveX10(void* saveRequest, int32_t rowBytes, const void* colorTable,
                const void* convInfo, void* rowBuffer);
