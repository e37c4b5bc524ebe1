// The result every operation of the module returns: 1 for success, a
// negative code for a failure, or a host callback's own result passed on.
#pragma once

#include <stdint.h>

enum : int32_t {
    RESULT_OK = 1,
    RESULT_NO_MEMORY = -1,
    RESULT_WRITE_FAILED = -5,
    RESULT_READ_FAILED = -7,
    RESULT_NO_FILENAME = -8,
    RESULT_BAD_FORMAT = -9,
    RESULT_OPEN_FAILED = -10,
    RESULT_BAD_ARGUMENT = -13,
    RESULT_CREATE_FAILED = -14,
    RESULT_BAD_BPP = -27,
};
