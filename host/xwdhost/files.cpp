/*
 * Gives the filter's core an input it can open by name, and collects output so that a regular
 * target is replaced only once its new content is complete. InputFile passes a regular file's name
 * straight on and copies anything else into memory or a temporary file. FileOutput is opened,
 * written through a buffer, then committed or abandoned; commit renames a temporary file over the
 * target or copies it to standard output. Both note their temporary files in one slot table, which
 * the interrupt handler walks to delete them. Platform wrappers with equal signatures keep the two
 * classes free of most system differences.
 */
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "utf16.h"
#include "vxcore.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

// 262,144 bytes gathered before a write reaches the system; a single write of that size or more
// can bypass the buffer.
constexpr size_t kWriteBuffer = 1u << 18;
// 65,536 bytes per read when copying. It is also the least free room readAll keeps before each
// read.
constexpr size_t kCopyBlock = 1u << 16;

// Temporary files that exist now, for a signal that ends the process to
// remove: fixed slots, so the handler needs no allocation. Jobs side by side
// each hold up to two (an input's copy, an output).
constexpr int kMaxTemps = 64;
// In characters, with the terminator included, so the longest path a slot takes has 4095.
constexpr size_t kMaxTempPath = 4096;
#if defined(_WIN32)
constexpr UINT kInterruptedStatus = 130;  // 128 + SIGINT, as a shell reports it
#endif
#if defined(_WIN32)
typedef wchar_t TempChar;
#else
typedef char TempChar;
#endif
// A slot is free or holds a path. Jobs change the slots under the lock; the
// handler takes none, and reads the path of a held slot only.
enum : int { kSlotFree = 0, kSlotHeld = 1 };
// The state is what publishes a slot: path and handle are filled in while it is still free, so a
// handler that sees it held finds a complete, terminated path.
struct TempSlot {
    std::atomic<int> state{kSlotFree};
    // Windows: the handle while this host holds the file open, for the
    // console handler to close first (an open file is not deleted there).
    std::atomic<intptr_t> handle{0};
    TempChar path[kMaxTempPath];
};
// An atomic with a hidden lock could hang a signal handler that interrupted the thread holding
// that lock.
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");
TempSlot gTemps[kMaxTemps];
std::mutex gTempsLock;

// Best effort: a path too long for a slot, or a full table, leaves the file unnoted. The caller
// carries on, and just the removal on interrupt is lost for that file.
void noteTemp(const std::basic_string<TempChar>& p, intptr_t handle = 0) {
    if (p.size() >= kMaxTempPath) return;
    std::lock_guard<std::mutex> guard(gTempsLock);
    for (TempSlot& t : gTemps) {
        if (t.state.load() != kSlotFree) continue;
        memcpy(t.path, p.c_str(), (p.size() + 1) * sizeof(TempChar));
        t.handle.store(handle);
        // Stored last. Set any earlier, it would let the handler delete by a half-copied path.
        t.state.store(kSlotHeld);
        return;
    }
}

// Freeing the state is enough; the old path stays in the slot until the next noteTemp overwrites
// it. A path that was not noted changes nothing.
void forgetTemp(const std::basic_string<TempChar>& p) {
    std::lock_guard<std::mutex> guard(gTempsLock);
    for (TempSlot& t : gTemps)
        if (t.state.load() == kSlotHeld && p.compare(t.path) == 0) t.state.store(kSlotFree);
}

#if defined(_WIN32)
// The host is about to close `handle`: the handler must not close it again.
void forgetHandle(intptr_t handle) {
    // The exchange clears just a slot that still holds this very handle, so other open files keep
    // theirs and a handle the handler has already taken stays 0.
    for (TempSlot& t : gTemps) {
        intptr_t expected = handle;
        t.handle.compare_exchange_strong(expected, 0);
    }
}
#endif

// Both flags false on a successful stat means something else, such as a device or a pipe. The
// callers rely on that third case to choose copying or writing in place.
struct FileInfo {
    bool regular = false;
    bool directory = false;
    uint32_t mode = 0;
    uint64_t size = 0;
};

#if defined(_WIN32)

// System messages end in a full stop and a line break, which would split the host's one-line
// errors: "Access is denied.\r\n" becomes "Access is denied". The text buffer is allocated by the
// system and must go back through LocalFree.
std::string windowsReason(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = n > 0 && text != nullptr ? narrow(text) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}

// Binary mode keeps the C runtime from translating line ends in image bytes, and the no-inherit
// flag keeps the descriptor out of child processes.
int openFile(const std::string& p, int flags, int mode) {
    return _wopen(widen(p).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}
bool statPath(const std::string& p, FileInfo* info) {
    struct _stat64 st;
    std::wstring w = widen(p);
    if (_wstat64(w.c_str(), &st) != 0) {
        // Devices (NUL, CON) and pipes have no directory entry to stat.
        HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        // Opening with no access rights is enough to ask for the type. Only character devices and
        // pipes count as existing here, and they return with both flags false.
        if (h == INVALID_HANDLE_VALUE) return false;
        DWORD type = GetFileType(h);
        CloseHandle(h);
        if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return false;
        *info = FileInfo();
        return true;
    }
    info->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    info->directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    info->mode = st.st_mode;
    return true;
}
bool statFd(int fd, FileInfo* info) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return false;
    info->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    info->directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    info->mode = st.st_mode;
    info->size = static_cast<uint64_t>(st.st_size);
    return true;
}
int removePath(const std::string& p) {
    std::wstring w = widen(p);
    // The slot table holds wide paths under Windows, so the same widened string serves for both
    // the slot and the deletion.
    forgetTemp(w);
    return _wunlink(w.c_str());
}
long readFd(int fd, void* buf, size_t n) { return _read(fd, buf, static_cast<unsigned>(n)); }
// Straight to the system, which keeps the reason of a failure in
// GetLastError() (the C runtime's errno may lose it).
long writeFd(int fd, const void* buf, size_t n) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // The casts hold because writeAll passes at most 1 << 30 bytes a time, which fits a DWORD and
    // a 32-bit long.
    if (!WriteFile(h, buf, static_cast<DWORD>(n), &done, nullptr)) return -1;
    return static_cast<long>(done);
}
bool seekFd(int fd, uint64_t off) {
    return _lseeki64(fd, static_cast<__int64>(off), SEEK_SET) == static_cast<__int64>(off);
}
int closeFile(int fd) {
    // Must come before the close: once closed, the handle value may be given to another file, and
    // the console handler would then close that one.
    forgetHandle(static_cast<intptr_t>(_get_osfhandle(fd)));
    return _close(fd);
}
// The result keeps its separator, so callers can append a name directly. "out\a.png" gives "out\",
// "C:a.png" gives "C:", and a bare name gives an empty string, meaning the current folder.
std::string folderOf(const std::string& p) {
    size_t cut = p.find_last_of("\\/");
    if (cut == std::string::npos) return (p.size() >= 2 && p[1] == ':') ? p.substr(0, 2) : "";
    return p.substr(0, cut + 1);
}
std::string baseOf(const std::string& p) {
    size_t cut = p.find_last_of("\\/:");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}
std::string tempFolder() {
    wchar_t buf[MAX_PATH + 1];
    // A result above MAX_PATH is the size the system wanted, with no path stored. The empty string
    // returned then puts the temporary file in the current folder.
    DWORD n = GetTempPathW(MAX_PATH, buf);
    if (n == 0 || n > MAX_PATH) return std::string();
    return narrow(buf);
}
// A link is not followed under Windows: the name is replaced as it stands.
std::string followLinks(const std::string& p) { return p; }

// A new file's name beside `folder`; the fd is open for writing.
int createUnique(const std::string& folder, const std::string& base, std::string* path) {
    // One counter for the whole process keeps jobs on different threads apart, and the process id
    // keeps processes apart.
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < 100; ++tries) {
        char tail[48];
        snprintf(tail, sizeof tail, ".%lu-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                 counter++);
        std::string name = folder + "." + base + tail;
        // Exclusive creation makes the name and the file in one step, so an existing file is never
        // opened. Only a taken name is worth another try; other errors go back to the caller in
        // errno.
        int fd = openFile(name, _O_RDWR | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            *path = name;
            noteTemp(widen(name), static_cast<intptr_t>(_get_osfhandle(fd)));
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    std::wstring w = widen(from);
    if (MoveFileExW(w.c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // The slot is freed only after the move succeeded; after a failed one the temporary file
        // still exists and stays noted for removal.
        forgetTemp(w);
        return true;
    }
    *reason = windowsReason(GetLastError());
    return false;
}
bool keepMode(int fd, const std::string& path, bool had, uint32_t mode) {
    (void)fd, (void)path, (void)had, (void)mode;
    return true;
}

#else

int openFile(const std::string& p, int flags, int mode) {
    // Close-on-exec keeps the descriptor from leaking into programs started by this process.
    return ::open(p.c_str(), flags | O_CLOEXEC, mode);
}
void fromStat(const struct stat& st, FileInfo* info) {
    info->regular = S_ISREG(st.st_mode);
    info->directory = S_ISDIR(st.st_mode);
    info->mode = st.st_mode;
    info->size = static_cast<uint64_t>(st.st_size);
}
bool statPath(const std::string& p, FileInfo* info) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    fromStat(st, info);
    return true;
}
bool statFd(int fd, FileInfo* info) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    fromStat(st, info);
    return true;
}
int removePath(const std::string& p) {
    forgetTemp(p);
    return ::unlink(p.c_str());
}
long readFd(int fd, void* buf, size_t n) { return static_cast<long>(::read(fd, buf, n)); }
long writeFd(int fd, const void* buf, size_t n) { return static_cast<long>(::write(fd, buf, n)); }
bool seekFd(int fd, uint64_t off) {
    return lseek(fd, static_cast<off_t>(off), SEEK_SET) == static_cast<off_t>(off);
}
int closeFile(int fd) { return ::close(fd); }
std::string folderOf(const std::string& p) {
    size_t cut = p.rfind('/');
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}
std::string baseOf(const std::string& p) {
    size_t cut = p.rfind('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}
std::string tempFolder() {
    const char* t = getenv("TMPDIR");
    // A set but empty TMPDIR counts as unset, which also guarantees that back() below has a
    // character to look at.
    std::string s = t != nullptr && *t != '\0' ? t : "/tmp";
    // createUnique simply joins folder and name, so the separator has to be here already.
    if (s.back() != '/') s += '/';
    return s;
}
// The file a chain of symbolic links ends at (which may not exist yet).
std::string followLinks(const std::string& p) {
    std::string cur = p;
    // The limit ends a loop of links; after 40 hops the path reached so far is returned.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        // Some file systems report a link's size as 0, hence the 255. The extra byte tells a full
        // read from a cut one: a result that fills the buffer may be truncated and is not used.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(cur.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return cur;
        std::string link(buf.data(), static_cast<size_t>(n));
        // A relative link counts from the folder of the link itself: "/a/b" pointing to "../c"
        // becomes "/a/../c".
        cur = link[0] == '/' ? link : folderOf(cur) + link;
    }
    return cur;
}
int createUnique(const std::string& folder, const std::string& base, std::string* path) {
    std::string name = folder + "." + base + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    // mkostemp overwrites the X characters in place, so it needs a writable, terminated copy of
    // the name. The file starts with access for its owner alone; keepMode widens that before the
    // commit.
    int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) {
        *path = buf.data();
        noteTemp(*path);
    }
    return fd;
}
bool replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    // rename swaps the name in one step, so a reader finds either the old file or the complete new
    // one. It works only within one file system, which is why the temporary file is created in the
    // target's folder.
    if (::rename(from.c_str(), to.c_str()) == 0) {
        forgetTemp(from);
        return true;
    }
    *reason = systemReason(errno);
    return false;
}
// The umask can only be read by setting it: once, before jobs run side by
// side, whose files would otherwise be created under the stand-in value.
mode_t processUmask() {
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// The replacement gets the old file's permissions, a new file those the
// umask leaves.
bool keepMode(int fd, const std::string& path, bool had, uint32_t mode) {
    mode_t want;
    if (had) {
        // Drops the file type bits and keeps permissions with set-id and sticky bits.
        want = static_cast<mode_t>(mode & 07777);
    } else {
        // With a umask of 022 this gives 0644, as an ordinary file creation would.
        want = 0666 & ~processUmask();
    }
    // An output written by name has no descriptor by now, so its path is used instead.
    return fd >= 0 ? fchmod(fd, want) == 0 : chmod(path.c_str(), want) == 0;
}

#endif

// The system's reason for the last failed write. Under Windows the C
// runtime's errno loses it (a full disk may read "Invalid argument").
thread_local std::string tWriteFailure;

// Writes all of `size` bytes; false with errno set and tWriteFailure.
bool writeAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        // Each call is capped at 1 GiB so the count fits the types the wrappers use. A short write
        // is no error: the loop goes on with what remains.
        size_t chunk = size > (1u << 30) ? (1u << 30) : size;
#if defined(_WIN32)
        SetLastError(0);
#endif
        long n = writeFd(fd, p, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
#if defined(_WIN32)
            DWORD code = GetLastError();
            // A write that takes nothing and names no error is treated as a full disk; without
            // that the loop would repeat forever.
            if (n == 0 && code == 0) code = ERROR_DISK_FULL;
            tWriteFailure = code != 0 ? windowsReason(code) : systemReason(errno);
#else
            if (n == 0) errno = ENOSPC;
            tWriteFailure = systemReason(errno);
#endif
            return false;
        }
        // Moves past what was actually accepted, which can be less than the chunk.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Shared by all inputs of the process, so two jobs opening at the same moment still get different
// names.
std::atomic<unsigned> gMemoryNames{0};

#if defined(_WIN32)
// Runs on a thread of its own while the others go on: close what this host
// holds open, delete, and end at once with the status a shell gives an
// interrupted command (the default would wait for the main thread's read
// or write, and end with 0 under Wine).
BOOL WINAPI removeTempsOnControl(DWORD) {
    for (TempSlot& t : gTemps) {
        if (t.state.load() != kSlotHeld) continue;
        // Taking the handle out in one step means it is closed here at most once, and forgetHandle
        // no longer finds it.
        intptr_t h = t.handle.exchange(0);
        if (h != 0 && h != -1) CloseHandle(reinterpret_cast<HANDLE>(h));
        DeleteFileW(t.path);
    }
    TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}
#else
void removeTempsOnSignal(int sig) {
    // Only unlink and reads of lock-free atomics are used, since a handler may interrupt code that
    // holds a lock or is inside the allocator.
    for (TempSlot& t : gTemps)
        if (t.state.load() == kSlotHeld) unlink(t.path);
    // With the default action restored, the raised signal ends the process once this handler
    // returns, so the parent sees a death by that signal instead of a normal exit.
    signal(sig, SIG_DFL);
    raise(sig);
}
#endif

}  // namespace

void removeTemporaryFilesOnInterrupt() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(removeTempsOnControl, TRUE);
#else
    // Besides the user's interrupts these cover a closed pipe and the file size limit, whose
    // default actions would also end the process with its temporary files left behind.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        struct sigaction now;
        // A signal ignored from the start, as nohup does with SIGHUP, stays ignored.
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = removeTempsOnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
#endif
}

std::string systemReason(int err) {
    const char* s = strerror(err);
    return s != nullptr ? std::string(s) : "error " + std::to_string(err);
}

// Takes the code as the platform's own kind: a system error number under Windows, an errno value
// elsewhere.
std::string coreErrorReason(int32_t err) {
#if defined(_WIN32)
    return windowsReason(static_cast<DWORD>(err));
#else
    return systemReason(err);
#endif
}

// Two paths with equal ids name the same file, even through links or different spellings. A path
// that cannot be opened or examined gives false and leaves *id as it was.
bool fileIdOf(const std::string& path, FileId* id) {
#if defined(_WIN32)
    // No access rights are asked for, so a file in use elsewhere can still be identified; the
    // backup flag is what lets a directory be opened.
    HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return false;
    id->device = info.dwVolumeSerialNumber;
    // The two 32-bit halves form one number: high 1 and low 2 give 0x100000002.
    id->index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->index = static_cast<uint64_t>(st.st_ino);
    return true;
#endif
}

// False also covers a path that does not exist or cannot be examined.
bool isDirectory(const std::string& path) {
    FileInfo info;
    return statPath(path, &info) && info.directory;
}

bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(2) != 0;
#else
    return isatty(2) != 0;
#endif
}

#if defined(_WIN32)
namespace {
// Global because an atexit function takes no arguments; it is set before restoreConsoleCp is
// registered.
UINT gConsoleOutputCp = 0;
void restoreConsoleCp() { SetConsoleOutputCP(gConsoleOutputCp); }
}  // namespace
#endif

void setUpStdio() {
#if defined(_WIN32)
    // In text mode the runtime would write byte 0A as 0D 0A and take 1A on input as the end,
    // either of which ruins image data.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    // Names are printed in UTF-8; a console shows them so only in that code
    // page, which it gets back when the program ends.
    DWORD mode;
    // The mode itself is not used: the call succeeds only on a console, so redirected output
    // leaves the code page alone.
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        gConsoleOutputCp = GetConsoleOutputCP();
        if (gConsoleOutputCp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) atexit(restoreConsoleCp);
    }
#endif
}

// --- input -------------------------------------------------------------------

InputFile::~InputFile() { release(); }

void InputFile::release() {
    // The name is withdrawn while the bytes it was registered with still exist; memory_ is cleared
    // last for that reason. Each step checks its own state, so repeated calls do nothing more.
    if (registered_) coreRemoveMemoryFile(coreName_.c_str());
    registered_ = false;
    if (!tempPath_.empty()) removePath(tempPath_);
    tempPath_.clear();
    memory_.clear();
}

bool InputFile::open(const std::string& name, std::string* errorLine) {
    // An object can be opened again: whatever the previous input left is removed first.
    release();
    const bool stdinput = name == "-";
    display_ = stdinput ? "standard input" : name;
    copied_ = false;
    int fd = stdinput ? 0 : openFile(name, O_RDONLY, 0);
    if (fd < 0) {
        *errorLine = display_ + ": cannot open file: " + systemReason(errno);
        return false;
    }
    FileInfo info;
    if (!statFd(fd, &info)) {
        // Saved at once, because closing the file may change errno before the message is made.
        int err = errno;
        if (!stdinput) closeFile(fd);
        *errorLine = display_ + ": cannot open file: " + systemReason(err);
        return false;
    }
    if (info.directory) {
        if (!stdinput) closeFile(fd);
        *errorLine = display_ + ": cannot open file: " + systemReason(EISDIR);
        return false;
    }
    // A regular file can be opened again by name as often as needed, so only its name is kept.
    // Standard input is copied even when redirected from a file, since it has no name to pass on.
    if (info.regular && !stdinput) {
        closeFile(fd);
        coreName_ = name;
        return true;
    }
    // Read it all once: into memory while it is small, then into a file.
    copied_ = true;
    std::vector<uint8_t> block(kCopyBlock);
    int tempFd = -1;
    bool ok = true;
    std::string why;
    for (;;) {
        long n = readFd(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            why = display_ + ": read failed: " + systemReason(errno);
            break;
        }
        if (n == 0) break;
        // An input of exactly the limit stays in memory; the first block that would pass it starts
        // the temporary file, and later blocks follow there.
        if (tempFd < 0 && memory_.size() + static_cast<size_t>(n) > kInputMemoryLimit) {
            tempFd = createUnique(tempFolder(), "xwdhost-input", &tempPath_);
            if (tempFd < 0) {
                ok = false;
                why = display_ + ": cannot copy the input to a temporary file: " + systemReason(errno);
                break;
            }
            // What was gathered so far goes first, so the file holds the input in its order.
            if (!writeAll(tempFd, memory_.data(), memory_.size())) {
                ok = false;
                why = display_ + ": cannot copy the input to a temporary file: " + tWriteFailure;
                break;
            }
            // Swapping with an empty vector gives the memory back now; clear would keep its
            // capacity for the rest of the copy.
            std::vector<uint8_t>().swap(memory_);
        }
        if (tempFd >= 0) {
            if (!writeAll(tempFd, block.data(), static_cast<size_t>(n))) {
                ok = false;
                why = display_ + ": cannot copy the input to a temporary file: " + tWriteFailure;
                break;
            }
        } else {
            memory_.insert(memory_.end(), block.data(), block.data() + n);
        }
    }
    if (!stdinput) closeFile(fd);
    // A close can report a write that failed late, so it counts as a copy error, but it does not
    // replace an earlier reason.
    if (tempFd >= 0 && closeFile(tempFd) != 0 && ok) {
        ok = false;
        why = display_ + ": cannot copy the input to a temporary file: " + systemReason(errno);
    }
    if (!ok) {
        release();
        *errorLine = why;
        return false;
    }
    if (tempFd >= 0) {
        coreName_ = tempPath_;
        return true;
    }
    memory_.reserve(1);  // a valid address even when empty
    coreName_ = std::string(VX_MEMORY_PREFIX) + std::to_string(++gMemoryNames);
    // registered_ is still false on failure, so release does not withdraw a name that was not
    // added.
    if (coreAddMemoryFile(coreName_.c_str(), memory_.data(), static_cast<uint32_t>(memory_.size())) != 1) {
        release();
        *errorLine = display_ + ": cannot open file: too many inputs held in memory";
        return false;
    }
    registered_ = true;
    return true;
}

// A shorter input gives fewer than n bytes and still true. False means only that the file could
// not be opened.
bool InputFile::readHead(size_t n, std::vector<uint8_t>* out) const {
    if (registered_) {
        out->assign(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(n, memory_.size())));
        return true;
    }
    int fd = openFile(coreName_, O_RDONLY, 0);
    if (fd < 0) return false;
    out->assign(n, 0);
    size_t have = 0;
    while (have < n) {
        long got = readFd(fd, out->data() + have, n - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    closeFile(fd);
    // Cuts the zero padding, so the size tells the caller how many bytes were really read.
    out->resize(have);
    return true;
}

bool InputFile::readAll(std::vector<uint8_t>* out, std::string* error) const {
    if (registered_) {
        *out = memory_;
        return true;
    }
    int fd = openFile(coreName_, O_RDONLY, 0);
    if (fd < 0) {
        *error = "cannot open file: " + systemReason(errno);
        return false;
    }
    // Read straight into a block of the file's size: growing one as the
    // bytes come would hold two for a moment.
    FileInfo info;
    size_t want = statFd(fd, &info) && info.regular ? static_cast<size_t>(info.size) : 0;
    out->clear();
    // The extra block leaves room to see the end without growing: a file of 1,000,000 bytes gets
    // 1,065,536, and after the last byte 65,536 are still free for the read that returns 0.
    out->resize(want + kCopyBlock);
    size_t have = 0;
    for (;;) {
        // Reached when the size was unknown or the file grew. Adding half each time keeps the
        // number of copies low: 65,536 becomes 163,840.
        if (out->size() - have < kCopyBlock) out->resize(out->size() + out->size() / 2 + kCopyBlock);
        long n = readFd(fd, out->data() + have, out->size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "read failed: " + systemReason(errno);
            closeFile(fd);
            return false;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    closeFile(fd);
    out->resize(have);
    return true;
}

std::string InputFile::shown(const std::string& line) const {
    // The check for an empty name matters: an empty string is found at every position, and the
    // loop below would keep inserting.
    if (coreName_ == display_ || coreName_.empty()) return line;
    std::string s = line;
    // The search goes on after the inserted text, so a display name that contains the core's name
    // is not replaced again.
    for (size_t at = s.find(coreName_); at != std::string::npos; at = s.find(coreName_, at + display_.size()))
        s.replace(at, coreName_.size(), display_);
    return s;
}

// --- output ------------------------------------------------------------------

FileOutput::~FileOutput() { abandon(); }

bool FileOutput::open(const std::string& target, bool needSeek, std::string* errorLine) {
    return prepare(target, false, needSeek, errorLine);
}

// For a writer that opens the path itself. Seeking is always assumed, so standard output goes
// through a temporary file here.
bool FileOutput::openByName(const std::string& target, std::string* errorLine) {
    return prepare(target, true, true, errorLine);
}

bool FileOutput::prepare(const std::string& target, bool byName, bool needSeek,
                         std::string* errorLine) {
    // An earlier output that was not committed is dropped, along with its temporary file, before
    // any state is set anew.
    abandon();
    target_ = target;
    byName_ = byName;
    failed_ = false;
    reason_.clear();
    pending_ = 0;
    const std::string shownName = target == "-" ? std::string("standard output") : target;
    if (target == "-") {
        // Standard output is written directly only when rows come in order; a seeking or by-name
        // writer gets a temporary file that commit copies over.
        if (!needSeek && !byName) {
            mode_ = Mode::Stdout;
            fd_ = 1;
        } else {
            fd_ = createUnique(tempFolder(), "xwdhost-output", &writeName_);
            if (fd_ < 0) {
                *errorLine = shownName + ": cannot create a temporary file: " + systemReason(errno);
                return false;
            }
            mode_ = Mode::StdoutTemp;
        }
    } else {
        // Renaming onto a link would replace the link itself, so the file at its end becomes the
        // target.
        finalPath_ = followLinks(target);
        FileInfo info;
        hadTarget_ = statPath(finalPath_, &info);
        if (hadTarget_ && info.directory) {
            *errorLine = shownName + ": cannot create output file: " + systemReason(EISDIR);
            return false;
        }
        if (hadTarget_ && !info.regular) {
            // A device or a FIFO: nothing to replace, only to write to.
            if (byName) {
                writeName_ = finalPath_;
                mode_ = Mode::InPlace;
                return true;
            }
            fd_ = openFile(finalPath_, O_WRONLY, 0);
            if (fd_ < 0) {
                *errorLine = shownName + ": cannot create output file: " + systemReason(errno);
                return false;
            }
            mode_ = Mode::InPlace;
            writeName_ = finalPath_;
        } else {
            targetMode_ = hadTarget_ ? info.mode : 0;
            // Created beside the target, so the final rename stays on one file system and the old
            // file remains untouched until then.
            fd_ = createUnique(folderOf(finalPath_), baseOf(finalPath_), &writeName_);
            if (fd_ < 0) {
                *errorLine = shownName + ": cannot create output file: " + systemReason(errno);
                return false;
            }
            mode_ = Mode::Temp;
        }
    }
    // The empty temporary file stays on disk and keeps its name reserved until the writer opens
    // it.
    if (byName && fd_ >= 0) {
        // The writer opens the file itself; only the name is kept.
        if (closeFile(fd_) != 0) {
            // Cleared before abandon, which would otherwise close the same descriptor a second
            // time.
            fd_ = -1;
            *errorLine = shownName + ": cannot create output file: " + systemReason(errno);
            abandon();
            return false;
        }
        fd_ = -1;
    }
    if (!byName) buffer_.resize(kWriteBuffer);
    return true;
}

// The first failure keeps its reason, as later ones are usually its consequence. It returns false
// so that callers can return it directly.
bool FileOutput::fail(int err) {
    if (!failed_) reason_ = systemReason(err);
    failed_ = true;
    return false;
}

bool FileOutput::failWrite() {
    if (!failed_) reason_ = tWriteFailure;
    failed_ = true;
    return false;
}

bool FileOutput::flush() {
    if (failed_) return false;
    if (pending_ == 0) return true;
    size_t n = pending_;
    // Reset before the write: after a failure part of the data may be out already, and a second
    // flush must not send it again.
    pending_ = 0;
    if (!writeAll(fd_, buffer_.data(), n)) return failWrite();
    return true;
}

bool FileOutput::write(const void* data, size_t size) {
    if (failed_) return false;
    if (fd_ < 0) {
        if (!failed_) reason_ = "the output is not open";
        failed_ = true;
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Buffered bytes go out first to keep the order. With 200,000 pending, a write of 100,000
    // flushes and is then buffered; one of 300,000 flushes and goes straight to the system.
    if (pending_ + size > buffer_.size()) {
        if (!flush()) return false;
        if (size >= buffer_.size()) {
            if (!writeAll(fd_, p, size)) return failWrite();
            return true;
        }
    }
    memcpy(buffer_.data() + pending_, p, size);
    pending_ += size;
    return true;
}

bool FileOutput::seekable() const { return mode_ == Mode::Temp || mode_ == Mode::StdoutTemp; }

bool FileOutput::seekTo(uint64_t offset) {
    if (!seekable()) {
        if (!failed_) reason_ = "the output cannot seek";
        failed_ = true;
        return false;
    }
    // Pending bytes belong to the old position; moved first, the file would receive them at the
    // new offset.
    if (!flush()) return false;
    if (!seekFd(fd_, offset)) return fail(errno);
    return true;
}

bool FileOutput::closeFd() {
    if (fd_ < 0) return true;
    int fd = fd_;
    // Cleared before closing, so a later call finds nothing to close even if this one fails.
    fd_ = -1;
    // Descriptor 1 belongs to the process and stays open for other output.
    if (fd == 1) return true;
    return closeFile(fd) == 0;
}

// The order matters: flush, set permissions, copy to standard output if needed, close, and rename
// last. Any failure before the rename leaves an existing regular target as it was.
bool FileOutput::commit(std::string* errorLine) {
    const std::string shownName = target_ == "-" ? std::string("standard output") : target_;
    if (mode_ == Mode::None) {
        *errorLine = shownName + ": the output is not open";
        return false;
    }
    bool ok = byName_ || flush();
    // Done before the rename, so the target does not appear under its name with the temporary
    // file's narrow permissions.
    if (ok && mode_ == Mode::Temp && !keepMode(fd_, writeName_, hadTarget_, targetMode_)) {
        ok = false;
        reason_ = "cannot set its permissions: " + systemReason(errno);
    }
    if (ok && mode_ == Mode::StdoutTemp) {
        // Standard output gets the finished file.
        int fd = fd_;
        // A by-name output was closed in prepare and written by someone else, so it is opened
        // again for reading.
        if (fd < 0) fd = openFile(writeName_, O_RDONLY, 0);
        if (fd < 0 || !seekFd(fd, 0)) {
            ok = fail(errno);
        } else {
            std::vector<uint8_t> block(kCopyBlock);
            for (;;) {
                long n = readFd(fd, block.data(), block.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    ok = fail(errno);
                    break;
                }
                if (n == 0) break;
                if (!writeAll(1, block.data(), static_cast<size_t>(n))) {
                    ok = failWrite();
                    break;
                }
            }
        }
        // Closes just the descriptor opened above; fd_ is left to closeFd.
        if (fd_ < 0 && fd >= 0) closeFile(fd);
    }
    // Closed before the rename, because Windows refuses to move a file this host still holds open,
    // and because a late write error may show only now.
    if (!closeFd() && ok) ok = fail(errno);
    if (ok && mode_ == Mode::Temp) {
        std::string why;
        if (!replaceFile(writeName_, finalPath_, &why)) {
            ok = false;
            reason_ = "cannot replace it: " + why;
        }
    }
    if (!ok) {
        *errorLine = shownName + ": write failed: " + reason_;
        // Removes the temporary file; the message is built first, from the reason recorded above.
        abandon();
        return false;
    }
    if (mode_ == Mode::StdoutTemp) removePath(writeName_);
    // Ends this output, so the abandon in the destructor finds nothing to remove.
    mode_ = Mode::None;
    writeName_.clear();
    return true;
}

// Buffered bytes are dropped unwritten. Only the two temporary modes have a file to delete; a
// device or standard output keeps what it already received. The reason of a failure is kept for
// the caller.
void FileOutput::abandon() {
    // Must precede the removal, since Windows does not delete a file that is held open this way.
    closeFd();
    if ((mode_ == Mode::Temp || mode_ == Mode::StdoutTemp) && !writeName_.empty())
        removePath(writeName_);
    mode_ = Mode::None;
    writeName_.clear();
    pending_ = 0;
}

}  // namespace host
