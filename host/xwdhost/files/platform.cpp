/*
 * Gives the host one set of file calls over two systems: a Windows half that widens UTF-8 names
 * and a POSIX half, followed by functions both share. Temporary files follow a fixed path:
 * createUnique() makes one and notes it, and either replaceFile() or removePath() takes it off the
 * notes again. Most failures are left in errno or returned as a reason text. writeAll() instead
 * stores its reason per thread, to be fetched with writeFailure().
 */
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <vector>

#include "tempslots.h"
#include "utf16.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

// Kept per thread, so jobs running side by side do not overwrite each other's reason. A write that
// succeeds leaves the old text standing, so it means something only after writeAll() returned
// false.
thread_local std::string tWriteFailure;

}  // namespace

#if defined(_WIN32)

std::string windowsReason(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the text itself, hence the LocalFree() below. Inserts are ignored
    // because there are no arguments to fill them with.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = n > 0 && text != nullptr ? narrow(text) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and a line break, which would break up the sentence they
    // are put into: "Access is denied." becomes "Access is denied".
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}

int openFile(const std::string& p, int flags, int mode) {
    // Binary mode keeps the runtime from translating line ends, and the no-inherit flag keeps
    // child processes from holding the file open.
    return _wopen(widen(p).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}
bool statPath(const std::string& p, FileInfo* info) {
    struct _stat64 st;
    std::wstring w = widen(p);
    if (_wstat64(w.c_str(), &st) != 0) {
        // Devices (NUL, CON) and pipes have no directory entry to stat.
        HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        DWORD type = GetFileType(h);
        CloseHandle(h);
        // Only character devices and pipes pass. Anything else that could be opened but not
        // examined counts as a failure.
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
// The note is dropped first and stays dropped even if the deletion fails.
int removePath(const std::string& p) {
    std::wstring w = widen(p);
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
        // Set by hand so that writeAll(), which asks GetLastError(), finds a reason for this case
        // too.
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (!WriteFile(h, buf, static_cast<DWORD>(n), &done, nullptr)) return -1;
    return static_cast<long>(done);
}
bool seekFd(int fd, uint64_t off) {
    return _lseeki64(fd, static_cast<__int64>(off), SEEK_SET) == static_cast<__int64>(off);
}
bool truncateFd(int fd, uint64_t size) { return _chsize_s(fd, static_cast<__int64>(size)) == 0; }
int closeFile(int fd) {
    // The handle has to be looked up before the close, after which the descriptor no longer leads
    // to it.
    forgetHandle(static_cast<intptr_t>(_get_osfhandle(fd)));
    return _close(fd);
}
// Keeps the trailing separator, so folder and base name joined give the path again: "C:\a\b.xwd"
// gives "C:\a\", "C:b.xwd" gives "C:" and a bare name gives an empty string.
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
    DWORD n = GetTempPathW(MAX_PATH, buf);
    // A result above MAX_PATH is the length needed, not a path. The empty string returned then
    // makes createUnique() use the current folder.
    if (n == 0 || n > MAX_PATH) return std::string();
    return narrow(buf);
}
// A link is not followed under Windows: the name is replaced as it stands.
std::string followLinks(const std::string& p) { return p; }

// Builds names from the process number and a counter: base "out.xwd" in process 1234 first gives
// ".out.xwd.1234-0.tmp". Exclusive creation makes a name that is already taken fail instead of
// opening someone else's file.
int createUnique(const std::string& folder, const std::string& base, std::string* path) {
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < 100; ++tries) {
        char tail[48];
        snprintf(tail, sizeof tail, ".%lu-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                 counter++);
        std::string name = folder + "." + base + tail;
        int fd = openFile(name, _O_RDWR | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            *path = name;
            noteTemp(widen(name), static_cast<intptr_t>(_get_osfhandle(fd)));
            return fd;
        }
        // Only a taken name is worth another try, for instance one left by an earlier process with
        // the same number; other errors would come back each time.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    std::wstring w = widen(from);
    // Without the flag that allows copying, a move to another volume fails, so the temporary file
    // has to lie on the target's volume.
    if (MoveFileExW(w.c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Forgotten only after the move has succeeded; after a failure the file is still there and
        // stays noted.
        forgetTemp(w);
        return true;
    }
    *reason = windowsReason(GetLastError());
    return false;
}
// Does nothing and reports success, so callers need no separate case for Windows.
bool keepMode(int fd, const std::string& path, bool had, uint32_t mode) {
    (void)fd, (void)path, (void)had, (void)mode;
    return true;
}


#else

int openFile(const std::string& p, int flags, int mode) {
    // Close-on-exec keeps a program started from here from inheriting the descriptor.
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
bool truncateFd(int fd, uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }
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
    // An empty TMPDIR counts as unset, which also ensures that s.back() below has a character to
    // look at.
    std::string s = t != nullptr && *t != '\0' ? t : "/tmp";
    if (s.back() != '/') s += '/';
    return s;
}
// Finds the file behind a link, because a rename onto the link would replace the link itself. A
// link to a file that does not exist yet gives the name it points to. The bound of 40 steps ends a
// circle of links, and the name reached by then is returned.
std::string followLinks(const std::string& p) {
    std::string cur = p;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        // Some file systems report a link's size as 0, hence the 255. The extra byte shows
        // truncation: a result that fills the buffer may be cut short and is not used.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(cur.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return cur;
        std::string link(buf.data(), static_cast<size_t>(n));
        // A relative link counts from the folder of the link, not the current one: "/a/b/link"
        // pointing to "../c" becomes "/a/b/../c".
        cur = link[0] == '/' ? link : folderOf(cur) + link;
    }
    return cur;
}
int createUnique(const std::string& folder, const std::string& base, std::string* path) {
    std::string name = folder + "." + base + ".XXXXXX";
    // mkostemp() writes the chosen name over the X's, so it needs a writable, terminated copy. It
    // creates the file for its owner alone; keepMode() can set the final permissions.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) {
        *path = buf.data();
        noteTemp(*path);
    }
    return fd;
}
bool replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    // The rename swaps the file in as one step, but works only within one file system.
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
        // The mask removes the file type bits: 0100644 becomes 0644.
        want = static_cast<mode_t>(mode & 07777);
    } else {
        // With a umask of 022 this gives 0644, as for a file created in the ordinary way.
        want = 0666 & ~processUmask();
    }
    // An open descriptor is preferred; the path serves a caller that has none and passes a
    // negative number.
    return fd >= 0 ? fchmod(fd, want) == 0 : chmod(path.c_str(), want) == 0;
}

#endif

// Goes on after partial writes until everything is out. Pieces of at most 1 GiB keep both the
// count and the result within the 32 bits that writeFd() has under Windows.
bool writeAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        size_t chunk = size > (1u << 30) ? (1u << 30) : size;
#if defined(_WIN32)
        // Cleared so that a write of zero bytes is not explained by the code of some earlier call.
        SetLastError(0);
#endif
        long n = writeFd(fd, p, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
#if defined(_WIN32)
            DWORD code = GetLastError();
            // A write that takes nothing and gives no error is reported as a full disk; trying
            // again could loop forever.
            if (n == 0 && code == 0) code = ERROR_DISK_FULL;
            tWriteFailure = code != 0 ? windowsReason(code) : systemReason(errno);
#else
            if (n == 0) errno = ENOSPC;
            tWriteFailure = systemReason(errno);
#endif
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The reference is to the calling thread's own text, which its next failed writeAll() replaces;
// copy it to keep it longer.
const std::string& writeFailure() { return tWriteFailure; }

std::string systemReason(int err) {
    const char* s = strerror(err);
    return s != nullptr ? std::string(s) : "error " + std::to_string(err);
}

// The number is read as a GetLastError() code under Windows and as an errno value elsewhere.
std::string coreErrorReason(int32_t err) {
#if defined(_WIN32)
    return windowsReason(static_cast<DWORD>(err));
#else
    return systemReason(err);
#endif
}

// Two paths lead to the same file when both device and index agree; an index alone is unique only
// within its volume.
bool fileIdOf(const std::string& path, FileId* id) {
#if defined(_WIN32)
    // Asks for no access to the content and shares everything, so a file in use can still be
    // identified. The backup flag is what lets a folder be opened.
    HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return false;
    id->device = info.dwVolumeSerialNumber;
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

bool isDirectory(const std::string& path) {
    FileInfo info;
    return statPath(path, &info) && info.directory;
}

bool makeDirectories(const std::string& path, std::string* reason) {
#if defined(_WIN32)
    const char* const separators = "/\\";
#else
    const char* const separators = "/";
#endif
    FileInfo info;
    if (statPath(path, &info)) {
        if (info.directory) return true;
        *reason = "exists and is not a directory";
        return false;
    }
    // Each parent in turn, from the first that is not a root or a drive.
    size_t at = path.find_first_not_of(separators);
#if defined(_WIN32)
    if (path.size() >= 2 && path[1] == ':') at = path.find_first_not_of(separators, 2);
#endif
    // Works through growing prefixes: "a//b/c/" yields "a", "a//b" and "a//b/c". Runs of
    // separators and a trailing one are skipped, so no part is handled twice.
    while (at != std::string::npos) {
        const size_t end = path.find_first_of(separators, at);
        const std::string part = path.substr(0, end);
        at = end == std::string::npos ? end : path.find_first_not_of(separators, end);
        if (statPath(part, &info)) {
            // The position has already moved on, so this goes to the next part.
            if (info.directory) continue;
            *reason = "cannot create directory: " + part + " is not a directory";
            return false;
        }
#if defined(_WIN32)
        const bool made = _wmkdir(widen(part).c_str()) == 0;
#else
        const bool made = ::mkdir(part.c_str(), 0777) == 0;
#endif
        // Taken before isDirectory() below, whose own calls may change errno.
        const int err = errno;
        // Another process may have made it meanwhile.
        if (!made && !(err == EEXIST && isDirectory(part))) {
            *reason = "cannot create directory: " + systemReason(err);
            return false;
        }
    }
    return true;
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
// Global because the function given to atexit() takes no arguments.
UINT gConsoleOutputCp = 0;
void restoreConsoleCp() { SetConsoleOutputCP(gConsoleOutputCp); }
}  // namespace
#endif

void setUpStdio() {
#if defined(_WIN32)
    // Picture data passes through these two streams, and text mode would alter its line-end bytes
    // and could take a 0x1A byte for the end of input.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    // Names are printed in UTF-8; a console shows them so only in that code
    // page, which it gets back when the program ends.
    DWORD mode;
    // The query succeeds only for a console, so the code page is left alone when both outputs are
    // redirected.
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        gConsoleOutputCp = GetConsoleOutputCP();
        // The restoring function is registered only if the page was really changed.
        if (gConsoleOutputCp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) atexit(restoreConsoleCp);
    }
#endif
}

}  // namespace host
