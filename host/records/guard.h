// No exception crosses the module: every callback the host hands it runs its
// body through callbackGuard, which turns any throw into the callback's stop
// value and notes what it was for the host to report after the call.
#pragma once

#include <stdint.h>

#include <new>

namespace hostrec {

enum class CallbackFault { None, NoMemory, Other };

// The fault of the latest callback that failed on this thread (the module
// makes every callback on the caller's thread).
inline CallbackFault& callbackFault() {
    thread_local CallbackFault fault = CallbackFault::None;
    return fault;
}

// Reads and clears it.
inline CallbackFault takeCallbackFault() {
    CallbackFault f = callbackFault();
    callbackFault() = CallbackFault::None;
    return f;
}

inline const char* callbackFaultText(CallbackFault f) {
    switch (f) {
    case CallbackFault::None: return "";
    case CallbackFault::NoMemory: return "out of memory";
    case CallbackFault::Other: return "a host callback failed";
    }
    return "";
}

template <typename Body>
int32_t callbackGuard(int32_t stop, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        callbackFault() = CallbackFault::NoMemory;
    } catch (...) {
        callbackFault() = CallbackFault::Other;
    }
    return stop;
}

}  // namespace hostrec
