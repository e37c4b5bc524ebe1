// Temporary files that exist now, held in fixed slots so that a handler
// that may not allocate can remove them when the process is ended.
#pragma once

#include <stdint.h>

#include <string>

namespace host {

#if defined(_WIN32)
typedef wchar_t TempChar;
#else
typedef char TempChar;
#endif

// `p` exists now and goes when the process is interrupted; under Windows
// `handle` is its open handle, which the console handler closes first.
void noteTemp(const std::basic_string<TempChar>& p, intptr_t handle = 0);
// `p` is gone or in place: no longer the handler's to remove.
void forgetTemp(const std::basic_string<TempChar>& p);
#if defined(_WIN32)
// The host is about to close `handle`: the handler must not close it again.
void forgetHandle(intptr_t handle);
#endif

// An interrupt (Ctrl-C, a closed pipe, a signal) removes the temporary
// files that exist then before the process ends. A signal ignored when the
// program starts stays ignored.
void removeTemporaryFilesOnInterrupt();

}  // namespace host
