// The job bodies: one load, one save, each reporting what went wrong in
// its JobReport; and what the commands share.
#pragma once

#include <stddef.h>

#include <string>

#include "module/filtermodule.h"
#include "pictures/picture.h"
#include "inputguard.h"
#include "jobs.h"
#include "base/kinds.h"
#include "module/convert.h"
#include "module/xwdsave.h"

namespace host {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

class InputFile;

// The kind of the input's picture, or nullptr (also when it cannot be read:
// the filter then reports that as it would).
const char* pictureKindOf(const InputFile& in);

// A failure's line on standard error, after what standard output holds.
void failLine(const std::string& line);
// Opens the filter; false when it cannot, with the reason printed.
bool openFilter(FilterModule* filter);

// Loads job `index` of the batch `guard` watches and writes it as `kind`;
// what a partial load kept is said unless `quiet`.
bool loadOne(const FilterModule& filter, const Job& job, OutputKind kind,
             const ConvertOptions& base, const InputGuard& guard, size_t index, bool showProgress,
             bool quiet, JobReport* report);
// Reads job `index`'s picture and saves it as XWD through the filter.
bool saveOne(const FilterModule& filter, const Job& job, const SaveOptions& saveOptions,
             const ReadOptions& readOptions, const InputGuard& guard, size_t index, bool showProgress,
             JobReport* report);

}  // namespace host
