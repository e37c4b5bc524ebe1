// The job bodies: one load, one save, each reporting what went wrong in
// its JobReport; and what the commands share.
#pragma once

#include <stddef.h>

#include <string>

#include "filtermodule.h"
#include "image.h"
#include "inputguard.h"
#include "jobs.h"
#include "output.h"
#include "xwdsave.h"

namespace host {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A failure's line on standard error, after what standard output holds.
void failLine(const std::string& line);
// Opens the filter; false when it cannot, with the reason printed.
bool openFilter(FilterModule* filter);

// Loads job `index` of the batch `guard` watches and writes it as `kind`.
bool loadOne(const FilterModule& filter, const Job& job, OutputKind kind,
             const ConvertOptions& base, const InputGuard& guard, size_t index, bool showProgress,
             JobReport* report);
// Reads job `index`'s picture and saves it as XWD through the filter.
bool saveOne(const FilterModule& filter, const Job& job, const SaveOptions& saveOptions,
             const ReadOptions& readOptions, const InputGuard& guard, size_t index, bool showProgress,
             JobReport* report);

}  // namespace host
