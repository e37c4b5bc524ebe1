// The table from row layout and instruction set to the routine that does
// the job. A load looks the processor up once, takes its routines from here
// into its plan, and its row loops call them without asking again.
#pragma once

#include "reader/cpu.h"
#include "reader/merge.h"
#include "reader/transform.h"

struct IsaRoutines {
    FixRoutine fix;                          // unit and bit order of stored bits
    ConvertRoutine convert[ROW_PATH_COUNT];  // by RowPath
    MergeRoutine merge;
    bool mergeReadsStored;       // merge takes lsbFirst rows where mergeReadsLsbFirst says
    MergeDeepRoutine mergeDeep;  // null: merge, then convert
};

const IsaRoutines& isaRoutines(Isa isa);
