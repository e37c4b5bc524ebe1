#include "tempslots.h"

#include <signal.h>
#include <string.h>

#include <atomic>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

// Temporary files that exist now, for a signal that ends the process to
// remove: fixed slots, so the handler needs no allocation. Jobs side by side
// each hold up to two (an input's copy, an output).
constexpr int kMaxTemps = 64;
constexpr size_t kMaxTempPath = 4096;
#if defined(_WIN32)
constexpr UINT kInterruptedStatus = 130;  // 128 + SIGINT, as a shell reports it
#endif
// A slot is free or holds a path. Jobs change the slots under the lock; the
// handler takes none, and reads the path of a held slot only.
enum : int { kSlotFree = 0, kSlotHeld = 1 };
struct TempSlot {
    std::atomic<int> state{kSlotFree};
    // Windows: the handle while this host holds the file open, for the
    // console handler to close first (an open file is not deleted there).
    std::atomic<intptr_t> handle{0};
    TempChar path[kMaxTempPath];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");
TempSlot gTemps[kMaxTemps];
std::mutex gTempsLock;

#if defined(_WIN32)
// Runs on a thread of its own while the others go on: close what this host
// holds open, delete, and end at once with the status a shell gives an
// interrupted command (the default would wait for the main thread's read
// or write, and end with 0 under Wine).
BOOL WINAPI removeTempsOnControl(DWORD) {
    for (TempSlot& t : gTemps) {
        if (t.state.load() != kSlotHeld) continue;
        intptr_t h = t.handle.exchange(0);
        if (h != 0 && h != -1) CloseHandle(reinterpret_cast<HANDLE>(h));
        DeleteFileW(t.path);
    }
    TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}
#else
void removeTempsOnSignal(int sig) {
    for (TempSlot& t : gTemps)
        if (t.state.load() == kSlotHeld) unlink(t.path);
    signal(sig, SIG_DFL);
    raise(sig);
}
#endif

}  // namespace

void noteTemp(const std::basic_string<TempChar>& p, intptr_t handle) {
    if (p.size() >= kMaxTempPath) return;
    std::lock_guard<std::mutex> guard(gTempsLock);
    for (TempSlot& t : gTemps) {
        if (t.state.load() != kSlotFree) continue;
        memcpy(t.path, p.c_str(), (p.size() + 1) * sizeof(TempChar));
        t.handle.store(handle);
        t.state.store(kSlotHeld);
        return;
    }
}

void forgetTemp(const std::basic_string<TempChar>& p) {
    std::lock_guard<std::mutex> guard(gTempsLock);
    for (TempSlot& t : gTemps)
        if (t.state.load() == kSlotHeld && p.compare(t.path) == 0) t.state.store(kSlotFree);
}

#if defined(_WIN32)
void forgetHandle(intptr_t handle) {
    for (TempSlot& t : gTemps) {
        intptr_t expected = handle;
        t.handle.compare_exchange_strong(expected, 0);
    }
}
#endif

void removeTemporaryFilesOnInterrupt() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(removeTempsOnControl, TRUE);
#else
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = removeTempsOnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
#endif
}

}  // namespace host
