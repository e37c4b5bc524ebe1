#include "results.h"

#include "../records/layout.h"

namespace host {

using namespace hostrec;

const char* resultMeaning(int32_t code, bool known) {
    switch (code) {
    case kOk: return "success";
    case kNoMemory: return "out of memory";
    case kWriteFailed: return "write failed";
    case kReadFailed: return "read failed: file too short or unreadable";
    case kNoFileName: return "no file name given";
    case kBadFormat:
        return known ? "XWD header or pixel layout not supported" : "not an XWD file";
    case kOpenFailed: return "cannot open file";
    case kBadArgument: return "bad argument";
    case kCreateFailed: return "cannot create output file";
    case kBadBpp: return "unsupported bits per pixel";
    default: break;
    }
    // Anything else that leaves the filter is a callback's own result.
    if (code >= 0) return "stopped by the host";
    return "unknown error";
}

std::string resultLine(const std::string& name, int32_t code, bool known) {
    return name + ": " + resultMeaning(code, known) + " (" + std::to_string(code) + ")";
}

}  // namespace host
