/*
 * Turns the filter's result codes into the words the host prints. resultMeaning picks the phrase,
 * resultLine puts the name in front of it, and withCode hands the finished line and its code to
 * failureLine.
 */
#include "results.h"

#include "../records/layout.h"
#include "failure.h"

namespace host {

using namespace hostrec;

const char* resultMeaning(int32_t code, bool known) {
    switch (code) {
    case kOk: return "success";
    case kNoMemory: return "out of memory";
    case kWriteFailed: return "write failed";
    case kReadFailed: return "truncated: the file ends early or cannot be read";
    case kNoFileName: return "no file name given";
    case kBadFormat:
        return known ? "unsupported XWD layout" : "not an XWD file";
    case kOpenFailed: return "cannot open file";
    case kBadArgument: return "bad argument";
    case kCreateFailed: return "cannot create output file";
    case kBadBpp: return "unsupported depth";
    default: break;
    }
    // Anything else that leaves the filter is a callback's own result.
    if (code >= 0) return "stopped by the host";
    // Reached by negative codes that no case names; zero and above have returned already.
    return "unknown error";
}

// The code travels in a Failure, so whether it appears is left to failureLine.
std::string withCode(const std::string& line, int32_t code) {
    Failure f;
    f.text = line;
    f.code = code;
    return failureLine(f);
}

std::string resultLine(const std::string& name, int32_t code, bool known) {
    return withCode(name + ": " + resultMeaning(code, known), code);
}

}  // namespace host
