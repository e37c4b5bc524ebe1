// Files in and out of the command line: inputs the filter can seek in, and
// outputs that replace their target only once every byte is written.
#pragma once

#include "inputs.h"
#include "outputs.h"
#include "platform.h"
#include "tempslots.h"
