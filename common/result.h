// The result every operation of the module returns: 1 for success, a
// negative code for a failure, or a host callback's own result passed on.
// The codes are the SDK header's.
#pragma once

#include <stdint.h>

#include "common/call.h"

constexpr int32_t RESULT_OK = XWDF_RESULT_OK;
constexpr int32_t RESULT_NO_MEMORY = XWDF_RESULT_NO_MEMORY;
constexpr int32_t RESULT_WRITE_FAILED = XWDF_RESULT_WRITE_FAILED;
constexpr int32_t RESULT_READ_FAILED = XWDF_RESULT_READ_FAILED;
constexpr int32_t RESULT_NO_FILENAME = XWDF_RESULT_NO_FILENAME;
constexpr int32_t RESULT_BAD_FORMAT = XWDF_RESULT_BAD_FORMAT;
constexpr int32_t RESULT_OPEN_FAILED = XWDF_RESULT_OPEN_FAILED;
constexpr int32_t RESULT_BAD_ARGUMENT = XWDF_RESULT_BAD_ARGUMENT;
constexpr int32_t RESULT_CREATE_FAILED = XWDF_RESULT_CREATE_FAILED;
constexpr int32_t RESULT_BAD_BPP = XWDF_RESULT_BAD_BPP;
