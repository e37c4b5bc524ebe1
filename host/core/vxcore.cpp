// Stand-in for the host's core library: real files with buffered reads,
// heap blocks and palette objects.
#include "vxcore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int kMaxFiles = 256;
constexpr int32_t kReadWindow = 1 << 20;

// One open file. Reads are served from a window of the file read in one
// large block, so a caller reading row by row costs little.
struct File {
    bool used = false;
    int fd = -1;
    int64_t pos = 0;          // logical position
    int64_t winStart = 0;     // file offset of window[0]
    int32_t winLen = 0;       // valid bytes in window
    unsigned char* window = nullptr;
};

std::mutex gLock;
File gFiles[kMaxFiles];

// Handles are the slot index + 1, so they are never 0.
File* lookup(int32_t handle) {
    if (handle < 1 || handle > kMaxFiles) return nullptr;
    File* f = &gFiles[handle - 1];
    return f->used ? f : nullptr;
}

#if defined(_WIN32)
int sysOpen(const char* name, int flags, int perm) { return _open(name, flags, perm); }
int sysClose(int fd) { return _close(fd); }
int64_t sysSeek(int fd, int64_t off) { return _lseeki64(fd, off, SEEK_SET); }
int sysRead(int fd, void* buf, unsigned n) { return _read(fd, buf, n); }
int sysWrite(int fd, const void* buf, unsigned n) { return _write(fd, buf, n); }
#else
// The flags and permissions are the C runtime's _open values; map each bit.
int sysOpen(const char* name, int flags, int perm) {
    int f = (flags & 0x0002) ? O_RDWR : ((flags & 0x0001) ? O_WRONLY : O_RDONLY);
    if (flags & 0x0100) f |= O_CREAT;
    if (flags & 0x0200) f |= O_TRUNC;
    if (flags & 0x0400) f |= O_EXCL;
    if (flags & 0x0008) f |= O_APPEND;
    mode_t mode = 0;
    if (perm & 0x100) mode |= 0444;
    if (perm & 0x80) mode |= 0222;
    if (flags & 0x0100) mode |= 0444;  // a file we create stays readable
    return open(name, f | O_CLOEXEC, mode);
}
int sysClose(int fd) { return close(fd); }
int64_t sysSeek(int fd, int64_t off) { return lseek(fd, off, SEEK_SET); }
int sysRead(int fd, void* buf, unsigned n) { return static_cast<int>(read(fd, buf, n)); }
int sysWrite(int fd, const void* buf, unsigned n) { return static_cast<int>(write(fd, buf, n)); }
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

}  // namespace

extern "C" {

int32_t VX_CALL coreOpen(const char* name, int32_t flags, int32_t perm) {
    if (name == nullptr) return -1;
    std::lock_guard<std::mutex> guard(gLock);
    for (int i = 0; i < kMaxFiles; ++i) {
        if (gFiles[i].used) continue;
        int fd = sysOpen(name, flags, perm);
        if (fd < 0) return -1;
        gFiles[i] = File();
        gFiles[i].used = true;
        gFiles[i].fd = fd;
        return i + 1;
    }
    return -1;
}

int32_t VX_CALL coreClose(int32_t handle) {
    File* f;
    {
        std::lock_guard<std::mutex> guard(gLock);
        f = lookup(handle);
        if (f == nullptr) return -1;
    }
    int rc = sysClose(f->fd);
    free(f->window);
    std::lock_guard<std::mutex> guard(gLock);
    *f = File();
    return rc == 0 ? 0 : -1;
}

int32_t VX_CALL coreSeek(int32_t handle, int32_t offset, int32_t origin) {
    File* f = lookup(handle);
    if (f == nullptr || origin != 0 || offset < 0) return -1;
    f->pos = offset;
    return offset;
}

int32_t VX_CALL coreRead(int32_t handle, void* buf, int32_t count) {
    File* f = lookup(handle);
    if (f == nullptr || count < 0 || (buf == nullptr && count > 0)) return -1;
    unsigned char* dst = static_cast<unsigned char*>(buf);
    int32_t done = 0;
    while (done < count) {
        int64_t inWin = f->pos - f->winStart;
        if (inWin >= 0 && inWin < f->winLen) {
            int32_t n = f->winLen - static_cast<int32_t>(inWin);
            if (n > count - done) n = count - done;
            memcpy(dst + done, f->window + inWin, static_cast<size_t>(n));
            done += n;
            f->pos += n;
            continue;
        }
        int32_t want = count - done;
        if (want >= kReadWindow) {  // large reads go straight through
            int32_t n = readFully(f->fd, f->pos, dst + done, want);
            if (n < 0) return done > 0 ? done : -1;
            done += n;
            f->pos += n;
            break;
        }
        if (f->window == nullptr) {
            f->window = static_cast<unsigned char*>(malloc(kReadWindow));
            if (f->window == nullptr) return done > 0 ? done : -1;
        }
        int32_t n = readFully(f->fd, f->pos, f->window, kReadWindow);
        f->winStart = f->pos;
        f->winLen = n < 0 ? 0 : n;
        if (f->winLen == 0) break;  // end of file
    }
    return done;
}

int32_t VX_CALL coreWrite(int32_t handle, const void* buf, int32_t count) {
    File* f = lookup(handle);
    if (f == nullptr || count < 0 || (buf == nullptr && count > 0)) return -1;
    f->winLen = 0;  // what is in the read window may no longer hold
    if (sysSeek(f->fd, f->pos) != f->pos) return -1;
    const unsigned char* src = static_cast<const unsigned char*>(buf);
    int32_t done = 0;
    while (done < count) {
        int n = sysWrite(f->fd, src + done, static_cast<unsigned>(count - done));
        if (n <= 0) break;
        done += n;
    }
    f->pos += done;
    return done;
}

void* VX_CALL coreAlloc(uint32_t size) { return malloc(size == 0 ? 1 : size); }

int32_t VX_CALL coreFree(void* block) {
    free(block);
    return 1;
}

uint32_t VX_CALL coreGrayPalette(int32_t bpp) {
    if (bpp < 1 || bpp > 8) return 0;
    int32_t n = 1 << bpp;
    unsigned char q[256 * 4];
    for (int32_t i = 0; i < n; ++i) {
        int v = i * 255 / (n - 1);
        setQuad(q + 4 * i, v, v, v);
    }
    return makePalette(q, n);
}

uint32_t VX_CALL coreColorPalette(int32_t bpp) {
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
}

uint32_t VX_CALL corePaletteFromTable(const void* rgbquads, int32_t count) {
    if (count < 0 || count > 256 || (rgbquads == nullptr && count > 0)) return 0;
    unsigned char q[256 * 4];
    if (count > 0) memcpy(q, rgbquads, static_cast<size_t>(count) * 4);
    for (int32_t i = 0; i < count; ++i) q[4 * i + 3] = 0;
    return makePalette(q, count);
}

int32_t VX_CALL corePaletteSize(uint32_t palette) {
    if (palette == 0) return 0;
    return reinterpret_cast<const PaletteObj*>(static_cast<uintptr_t>(palette))->count;
}

int32_t VX_CALL corePaletteEntries(uint32_t palette, void* rgbquads) {
    if (palette == 0) return 0;
    const PaletteObj* p = reinterpret_cast<const PaletteObj*>(static_cast<uintptr_t>(palette));
    memcpy(rgbquads, p->rgbq, static_cast<size_t>(p->count) * 4);
    return p->count;
}

int32_t VX_CALL corePaletteRelease(uint32_t palette) {
    free(reinterpret_cast<PaletteObj*>(static_cast<uintptr_t>(palette)));
    return 1;
}

}  // extern "C"
