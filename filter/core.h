#pragma once
#include "common/core.h"
