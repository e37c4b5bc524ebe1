// Stand-in for the host's core library: real files with buffered reads and
// writes, counted heap blocks and palette objects.
#include "vxcore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <vector>
#else
#include <unistd.h>
#endif

namespace {

constexpr int kMaxFiles = 256;
constexpr int32_t kWindowBytes = 1 << 18;
// A reader that visits several regions in turn (one per bit plane) keeps a
// window on each; 32 covers the deepest plane layouts.
constexpr int kMaxWindows = 32;
constexpr int32_t kWriteBuffer = 1 << 18;

struct Window {
    int64_t start = 0;  // file offset of data[0]
    int32_t len = 0;    // valid bytes
    uint32_t used = 0;  // last use, for replacement
    unsigned char* data = nullptr;
};

// One open file. Reads are served from windows of the file, each read in
// one large block, so a caller reading row by row, or plane row by plane row,
// costs little; small writes are gathered into one large block.
struct File {
    bool used = false;
    bool regular = false;     // only regular files are buffered
    int fd = -1;
    int64_t pos = 0;          // logical position
    uint32_t clock = 0;
    int windows = 0;          // allocated windows
    int lastHit = 0;          // the window that served the last read
    Window win[kMaxWindows];
    int64_t pendStart = 0;    // file offset of pend[0]
    int32_t pendLen = 0;      // bytes not yet written
    bool writeFailed = false; // a gathered block did not reach the file
    unsigned char* pend = nullptr;
    const unsigned char* mem = nullptr;  // a memory file's bytes (fd unused)
    int64_t memSize = 0;
};

struct MemoryFile {
    char name[64] = {};
    const unsigned char* data = nullptr;
    uint32_t size = 0;
};
constexpr int kMaxMemoryFiles = 16;
MemoryFile gMemory[kMaxMemoryFiles];

bool hasMemoryPrefix(const char* name) {
    return strncmp(name, VX_MEMORY_PREFIX, sizeof VX_MEMORY_PREFIX - 1) == 0;
}

std::mutex gLock;
File gFiles[kMaxFiles];

// Bytes held in coreAlloc blocks, now and at most since the last reset.
std::atomic<uint32_t> gHeld{0};
std::atomic<uint32_t> gPeak{0};
// Gathered blocks that never reached their file: the writer was told its
// bytes were written, so the host must hear of it another way. Kept for the
// thread that wrote: jobs that run side by side hear only of their own (by
// the time the host asks, the writer has closed the handle, and its number
// may be another file's).
thread_local uint32_t tLostWrites = 0;
thread_local int32_t tLastWriteError = 0;

// Each block carries its size in front, keeping malloc's 16-byte alignment.
constexpr size_t kBlockHeader = 16;

void noteHeld(uint32_t held) {
    uint32_t peak = gPeak.load(std::memory_order_relaxed);
    while (held > peak && !gPeak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

// Handles are the slot index + 1, so they are never 0.
File* lookup(int32_t handle) {
    if (handle < 1 || handle > kMaxFiles) return nullptr;
    File* f = &gFiles[handle - 1];
    return f->used ? f : nullptr;
}

#if defined(_WIN32)
// Names arrive as UTF-8. One that is not valid UTF-8 is taken in the ANSI
// code page, as an older host would pass it.
//
// Opened to be deletable while open, so that a host ending on Ctrl-C can
// remove a file the module is still writing; hence the system call and
// not _wopen, which shares no delete.
int sysOpen(const char* name, int flags, int perm) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) return _open(name, flags, perm);
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), n);
    const int access = flags & (_O_WRONLY | _O_RDWR);
    const DWORD want = access == _O_WRONLY ? GENERIC_WRITE
                     : access == _O_RDWR   ? GENERIC_READ | GENERIC_WRITE
                                           : GENERIC_READ;
    const bool create = (flags & _O_CREAT) != 0, truncate = (flags & _O_TRUNC) != 0;
    const DWORD disposition = create && (flags & _O_EXCL) ? CREATE_NEW
                            : create && truncate          ? CREATE_ALWAYS
                            : create                      ? OPEN_ALWAYS
                            : truncate                    ? TRUNCATE_EXISTING
                                                          : OPEN_EXISTING;
    // A file created without write permission is read only from then on.
    const DWORD attributes = create && !(perm & _S_IWRITE) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    HANDLE h = CreateFileW(wide.data(), want, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        errno = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT
              : e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS     ? EEXIST
                                                                         : EACCES;
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & (_O_WRONLY | _O_RDWR | _O_APPEND)) | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}
int sysClose(int fd) { return _close(fd); }
int64_t sysSeek(int fd, int64_t off) { return _lseeki64(fd, off, SEEK_SET); }
int sysRead(int fd, void* buf, unsigned n) { return _read(fd, buf, n); }
// Straight to the system, which keeps a failure's reason in GetLastError().
int sysWrite(int fd, const void* buf, unsigned n) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (!WriteFile(h, buf, n, &done, nullptr)) return -1;
    return static_cast<int>(done);
}
bool isRegular(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}
#else
// The flags and permissions are the C runtime's _open values; map each bit
// (write-only, exclusive and append are the runtime's, beyond the header's).
int sysOpen(const char* name, int flags, int perm) {
    int f = (flags & XWDF_OPEN_RDWR) ? O_RDWR : ((flags & 0x0001) ? O_WRONLY : O_RDONLY);
    if (flags & XWDF_OPEN_CREATE) f |= O_CREAT;
    if (flags & XWDF_OPEN_TRUNCATE) f |= O_TRUNC;
    if (flags & 0x0400) f |= O_EXCL;
    if (flags & 0x0008) f |= O_APPEND;
    mode_t mode = 0;
    if (perm & XWDF_PERM_READ) mode |= 0444;
    if (perm & XWDF_PERM_WRITE) mode |= 0222;
    if (flags & XWDF_OPEN_CREATE) mode |= 0444;  // a file we create stays readable
    return open(name, f | O_CLOEXEC, mode);
}
int sysClose(int fd) { return close(fd); }
int64_t sysSeek(int fd, int64_t off) { return lseek(fd, off, SEEK_SET); }
int sysRead(int fd, void* buf, unsigned n) { return static_cast<int>(read(fd, buf, n)); }
int sysWrite(int fd, const void* buf, unsigned n) { return static_cast<int>(write(fd, buf, n)); }
bool isRegular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
#endif

// Reads until count bytes or end of file.
int32_t readFully(int fd, int64_t at, unsigned char* dst, int32_t count) {
    if (sysSeek(fd, at) != at) return -1;
    int32_t got = 0;
    while (got < count) {
        int n = sysRead(fd, dst + got, static_cast<unsigned>(count - got));
        if (n < 0) return got > 0 ? got : -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

// Writes count bytes at `at`; the number written. A device or a pipe takes
// its bytes in order and has no position to set.
int32_t writeFully(int fd, int64_t at, const unsigned char* src, int32_t count, bool seek = true) {
    if (seek && sysSeek(fd, at) != at) return 0;
    int32_t done = 0;
    while (done < count) {
        int n = sysWrite(fd, src + done, static_cast<unsigned>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
#if defined(_WIN32)
            DWORD code = GetLastError();
            tLastWriteError = static_cast<int32_t>(code != 0 ? code : ERROR_DISK_FULL);
#else
            tLastWriteError = n < 0 ? errno : ENOSPC;
#endif
            break;
        }
        done += n;
    }
    return done;
}

// Writes out the gathered block. A block that does not reach the file makes
// every later write of this file fail, and the close report it.
bool flushPending(File* f) {
    if (f->pendLen == 0) return !f->writeFailed;
    int32_t n = writeFully(f->fd, f->pendStart, f->pend, f->pendLen);
    if (n != f->pendLen) {
        f->writeFailed = true;
        ++tLostWrites;
    }
    f->pendLen = 0;
    return !f->writeFailed;
}

void dropWindows(File* f) {
    for (int i = 0; i < f->windows; ++i) f->win[i].len = 0;
}

// The window to refill for a read at `pos`: the one that ends there (a
// reader going on where it left off), else a new one, else the least
// recently used.
Window* windowFor(File* f, int64_t pos) {
    for (int i = 0; i < f->windows; ++i)
        if (f->win[i].len > 0 && f->win[i].start + f->win[i].len == pos) return &f->win[i];
    for (int i = 0; i < f->windows; ++i)
        if (f->win[i].len == 0) return &f->win[i];
    if (f->windows < kMaxWindows) {
        Window* w = &f->win[f->windows];
        w->data = static_cast<unsigned char*>(malloc(kWindowBytes));
        if (w->data != nullptr) {
            ++f->windows;
            return w;
        }
        if (f->windows == 0) return nullptr;
    }
    Window* oldest = &f->win[0];
    for (int i = 1; i < f->windows; ++i)
        if (f->win[i].used < oldest->used) oldest = &f->win[i];
    return oldest;
}

void releaseFile(File* f) {
    for (int i = 0; i < f->windows; ++i) free(f->win[i].data);
    free(f->pend);
    *f = File();
}

struct PaletteObj {
    int32_t count;
    unsigned char rgbq[256 * 4];
};

uint32_t makePalette(const unsigned char* rgbq, int32_t count) {
    PaletteObj* p = static_cast<PaletteObj*>(calloc(1, sizeof(PaletteObj)));
    if (p == nullptr) return 0;
    p->count = count;
    if (count > 0) memcpy(p->rgbq, rgbq, static_cast<size_t>(count) * 4);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

void setQuad(unsigned char* q, int r, int g, int b) {
    q[0] = static_cast<unsigned char>(b);
    q[1] = static_cast<unsigned char>(g);
    q[2] = static_cast<unsigned char>(r);
    q[3] = 0;
}

// The 16 standard colours, as red, green, blue.
const unsigned char kStandard16[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// A throw must not unwind into the module, which is built without
// exceptions (a lock that fails, an allocation under Windows): each export
// runs its body here and, should it throw, fails as the header documents.
template <typename R, typename Body>
R guarded(R failure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

VX_API int32_t VX_CALL coreOpen(const char* name, int32_t flags, int32_t perm) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (name == nullptr) return -1;
        std::lock_guard<std::mutex> guard(gLock);
        if (hasMemoryPrefix(name)) {
            // Read only: any write, create or truncate flag fails the open
            // (0x0001 write-only and 0x0008 append are the runtime's).
            if ((flags & (XWDF_OPEN_RDWR | XWDF_OPEN_CREATE | XWDF_OPEN_TRUNCATE | 0x0001 | 0x0008)) != 0)
                return -1;
            const MemoryFile* m = nullptr;
            for (const MemoryFile& e : gMemory)
                if (e.data != nullptr && strcmp(e.name, name) == 0) m = &e;
            if (m == nullptr) return -1;
            for (int i = 0; i < kMaxFiles; ++i) {
                if (gFiles[i].used) continue;
                gFiles[i] = File();
                gFiles[i].used = true;
                gFiles[i].mem = m->data;
                gFiles[i].memSize = m->size;
                return i + 1;
            }
            return -1;
        }
        for (int i = 0; i < kMaxFiles; ++i) {
            if (gFiles[i].used) continue;
            int fd = sysOpen(name, flags, perm);
            if (fd < 0) return -1;
            gFiles[i] = File();
            gFiles[i].used = true;
            gFiles[i].fd = fd;
            gFiles[i].regular = isRegular(fd);
            return i + 1;
        }
        return -1;
    });
}

VX_API int32_t VX_CALL coreClose(int32_t handle) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        File* f;
        {
            std::lock_guard<std::mutex> guard(gLock);
            f = lookup(handle);
            if (f == nullptr) return -1;
            if (f->mem != nullptr) {
                releaseFile(f);
                return 0;
            }
        }
        bool written = flushPending(f);
        int rc = sysClose(f->fd);
        std::lock_guard<std::mutex> guard(gLock);
        releaseFile(f);
        return rc == 0 && written ? 0 : -1;
    });
}

VX_API int32_t VX_CALL coreSeek(int32_t handle, int32_t offset, int32_t origin) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        File* f = lookup(handle);
        if (f == nullptr || origin != 0 || offset < 0) return -1;
        f->pos = offset;
        return offset;
    });
}

VX_API int32_t VX_CALL coreRead(int32_t handle, void* buf, int32_t count) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        File* f = lookup(handle);
        if (f == nullptr || count < 0 || (buf == nullptr && count > 0)) return -1;
        if (f->mem != nullptr) {
            int64_t left = f->pos < f->memSize ? f->memSize - f->pos : 0;
            int32_t n = left < count ? static_cast<int32_t>(left) : count;
            if (n > 0) memcpy(buf, f->mem + f->pos, static_cast<size_t>(n));
            f->pos += n;
            return n;
        }
        if (f->pendLen > 0 && !flushPending(f)) return -1;
        unsigned char* dst = static_cast<unsigned char*>(buf);
        int32_t done = 0;
        while (done < count) {
            // Readers go on in the window they used last, or (plane after
            // plane) in the next one: look there first.
            Window* hit = nullptr;
            for (int k = 0; k < f->windows; ++k) {
                int i = (f->lastHit + k) % f->windows;
                Window* w = &f->win[i];
                int64_t in = f->pos - w->start;
                if (in >= 0 && in < w->len) {
                    hit = w;
                    f->lastHit = i;
                    break;
                }
            }
            if (hit != nullptr) {
                int32_t in = static_cast<int32_t>(f->pos - hit->start);
                int32_t n = hit->len - in;
                if (n > count - done) n = count - done;
                memcpy(dst + done, hit->data + in, static_cast<size_t>(n));
                hit->used = ++f->clock;
                done += n;
                f->pos += n;
                continue;
            }
            int32_t want = count - done;
            Window* w = want >= kWindowBytes ? nullptr : windowFor(f, f->pos);
            if (w == nullptr) {  // large reads go straight through
                int32_t n = readFully(f->fd, f->pos, dst + done, want);
                if (n < 0) return done > 0 ? done : -1;
                done += n;
                f->pos += n;
                break;
            }
            int32_t n = readFully(f->fd, f->pos, w->data, kWindowBytes);
            w->start = f->pos;
            w->len = n < 0 ? 0 : n;
            if (w->len == 0) break;  // end of file
        }
        return done;
    });
}

VX_API int32_t VX_CALL coreWrite(int32_t handle, const void* buf, int32_t count) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        File* f = lookup(handle);
        if (f == nullptr || count < 0 || (buf == nullptr && count > 0)) return -1;
        if (f->writeFailed || f->mem != nullptr) return 0;
        dropWindows(f);  // what the windows hold may no longer be so
        const unsigned char* src = static_cast<const unsigned char*>(buf);
        if (f->pendLen > 0 &&
            (f->pendStart + f->pendLen != f->pos || f->pendLen + count > kWriteBuffer)) {
            if (!flushPending(f)) return 0;
        }
        if (!f->regular || count >= kWriteBuffer) {
            int32_t n = writeFully(f->fd, f->pos, src, count, f->regular);
            f->pos += n;
            return n;
        }
        if (f->pend == nullptr) {
            f->pend = static_cast<unsigned char*>(malloc(kWriteBuffer));
            if (f->pend == nullptr) {
                int32_t n = writeFully(f->fd, f->pos, src, count);
                f->pos += n;
                return n;
            }
        }
        if (f->pendLen == 0) f->pendStart = f->pos;
        memcpy(f->pend + f->pendLen, src, static_cast<size_t>(count));
        f->pendLen += count;
        f->pos += count;
        return count;
    });
}

VX_API void* VX_CALL coreAlloc(uint32_t size) {
    return guarded<void*>(nullptr, [&]() -> void* {
        if (size > UINT32_MAX - kBlockHeader) return nullptr;
        unsigned char* p = static_cast<unsigned char*>(malloc(kBlockHeader + size));
        if (p == nullptr) return nullptr;
        memcpy(p, &size, sizeof size);
        noteHeld(gHeld.fetch_add(size, std::memory_order_relaxed) + size);
        return p + kBlockHeader;
    });
}

VX_API int32_t VX_CALL coreFree(void* block) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (block == nullptr) return 1;
        unsigned char* p = static_cast<unsigned char*>(block) - kBlockHeader;
        uint32_t size;
        memcpy(&size, p, sizeof size);
        gHeld.fetch_sub(size, std::memory_order_relaxed);
        free(p);
        return 1;
    });
}

VX_API uint32_t VX_CALL coreHeldBytes() {
    return guarded<uint32_t>(0u, [&]() -> uint32_t { return gHeld.load(std::memory_order_relaxed); });
}

VX_API uint32_t VX_CALL corePeakBytes() {
    return guarded<uint32_t>(0u, [&]() -> uint32_t { return gPeak.load(std::memory_order_relaxed); });
}

VX_API void VX_CALL coreResetPeak() {
    guarded(0, [&] { gPeak.store(gHeld.load(std::memory_order_relaxed), std::memory_order_relaxed); return 0; });
}

VX_API uint32_t VX_CALL coreGrayPalette(int32_t bpp) {
    return guarded<uint32_t>(0u, [&]() -> uint32_t {
        if (bpp < 1 || bpp > 8) return 0;
        int32_t n = 1 << bpp;
        unsigned char q[256 * 4];
        for (int32_t i = 0; i < n; ++i) {
            int v = i * 255 / (n - 1);
            setQuad(q + 4 * i, v, v, v);
        }
        return makePalette(q, n);
    });
}

VX_API uint32_t VX_CALL coreColorPalette(int32_t bpp) {
    return guarded<uint32_t>(0u, [&]() -> uint32_t {
        unsigned char q[256 * 4];
        if (bpp == 1) {
            setQuad(q, 0, 0, 0);
            setQuad(q + 4, 255, 255, 255);
            return makePalette(q, 2);
        }
        if (bpp == 4 || bpp == 8) {
            for (int i = 0; i < 16; ++i)
                setQuad(q + 4 * i, kStandard16[i][0], kStandard16[i][1], kStandard16[i][2]);
            if (bpp == 4) return makePalette(q, 16);
            // 16 standard colours, a 6x6x6 cube, then 24 grays.
            int k = 16;
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b, ++k) setQuad(q + 4 * k, r * 51, g * 51, b * 51);
            for (int i = 0; i < 24; ++i, ++k) {
                int v = 8 + i * 10;
                setQuad(q + 4 * k, v, v, v);
            }
            return makePalette(q, 256);
        }
        return 0;
    });
}

VX_API uint32_t VX_CALL corePaletteFromTable(const void* rgbquads, int32_t count) {
    return guarded<uint32_t>(0u, [&]() -> uint32_t {
        if (count < 0 || count > 256 || (rgbquads == nullptr && count > 0)) return 0;
        unsigned char q[256 * 4];
        if (count > 0) memcpy(q, rgbquads, static_cast<size_t>(count) * 4);
        for (int32_t i = 0; i < count; ++i) q[4 * i + 3] = 0;
        return makePalette(q, count);
    });
}

VX_API int32_t VX_CALL corePaletteSize(uint32_t palette) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (palette == 0) return 0;
        return reinterpret_cast<const PaletteObj*>(static_cast<uintptr_t>(palette))->count;
    });
}

VX_API int32_t VX_CALL corePaletteEntries(uint32_t palette, void* rgbquads) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (palette == 0) return 0;
        const PaletteObj* p = reinterpret_cast<const PaletteObj*>(static_cast<uintptr_t>(palette));
        memcpy(rgbquads, p->rgbq, static_cast<size_t>(p->count) * 4);
        return p->count;
    });
}

VX_API int32_t VX_CALL corePaletteRelease(uint32_t palette) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        free(reinterpret_cast<PaletteObj*>(static_cast<uintptr_t>(palette)));
        return 1;
    });
}

VX_API uint32_t VX_CALL coreLostWrites() {
    return guarded<uint32_t>(0u, [&]() -> uint32_t { return tLostWrites; });
}

VX_API int32_t VX_CALL coreTakeWriteError() {
    return guarded<int32_t>(0, [&]() -> int32_t {
        int32_t err = tLastWriteError;
        tLastWriteError = 0;
        return err;
    });
}

VX_API int32_t VX_CALL coreAddMemoryFile(const char* name, const void* data, uint32_t size) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (name == nullptr || data == nullptr || !hasMemoryPrefix(name) ||
            strlen(name) >= sizeof gMemory[0].name)
            return -1;
        std::lock_guard<std::mutex> guard(gLock);
        for (MemoryFile& e : gMemory)
            if (e.data != nullptr && strcmp(e.name, name) == 0) return -1;
        for (MemoryFile& e : gMemory) {
            if (e.data != nullptr) continue;
            strcpy(e.name, name);
            e.data = static_cast<const unsigned char*>(data);
            e.size = size;
            return 1;
        }
        return -1;
    });
}

VX_API int32_t VX_CALL coreRemoveMemoryFile(const char* name) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (name == nullptr) return -1;
        std::lock_guard<std::mutex> guard(gLock);
        for (MemoryFile& e : gMemory) {
            if (e.data != nullptr && strcmp(e.name, name) == 0) {
                e = MemoryFile();
                return 1;
            }
        }
        return -1;
    });
}

}  // extern "C"
