// Load and save through the filter, timed against the cost of reading or
// writing the same bytes through the same core. Every layout is first
// checked against a reference decode, so a fast wrong answer cannot pass.
//
//   xwdbench [--quick] [--runs N] [--only TEXT] [--keep DIR]
//
// --quick: small files, correctness and memory only (the test); --keep:
// leave the generated files in DIR (to run other tools on them).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cpuid.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "module/filtermodule.h"
#include "layouts.h"
#include "vxcore.h"
#include "host/records/layout.h"

using namespace host;
using namespace hostrec;

namespace bench {
namespace {

// Also the size of the buffer timeLoad gives readFloor, so no entry of kFloorBlocks may be larger
// than this.
constexpr int32_t kBlock = 1 << 20;
// Block sizes the load floor reads in; it takes the fastest on this machine
// (small blocks stay in caches that large ones miss).
constexpr int32_t kFloorBlocks[] = {64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20};
constexpr int32_t kOpenRead = XWDF_OPEN_LOAD_FLAGS, kPermRead = XWDF_OPEN_LOAD_PERM;
constexpr int32_t kOpenWrite = XWDF_OPEN_SAVE_FLAGS, kPermWrite = XWDF_OPEN_SAVE_PERM;

// Seconds on a clock that never steps back, so differences stay valid if the system time is
// changed during a run. The value itself has no meaning.
double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Takes a copy, so the caller keeps its samples in run order. The list must not be empty; main
// keeps the run count at 1 or more for this. Nine samples give v[4], four give the mean of v[1]
// and v[2].
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered bytes may only reach the disk here.
    return fclose(f) == 0 && ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->clear();
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
    fclose(f);
    return true;
}

// The name comes back with its trailing separator, so callers append a file name directly; an
// empty string means failure. On Windows the process id keeps concurrent runs apart.
std::string makeTempDir() {
#if defined(_WIN32)
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(MAX_PATH, base);
    std::string dir = std::string(base, n) + "xwdbench." + std::to_string(GetCurrentProcessId());
    return CreateDirectoryA(dir.c_str(), nullptr) ? dir + "\\" : std::string();
#else
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/xwdbench.XXXXXX";
    return mkdtemp(tmpl) != nullptr ? std::string(tmpl) + "/" : std::string();
#endif
}

void removeDir(const std::string& dir) {
    // Drops the separator makeTempDir added, so `dir` must not be empty. Both system calls remove
    // only an empty folder, so the files in it have to be deleted first.
    std::string d = dir.substr(0, dir.size() - 1);
#if defined(_WIN32)
    RemoveDirectoryA(d.c_str());
#else
    rmdir(d.c_str());
#endif
}

// ---- loading ---------------------------------------------------------------

struct Sink {
    uint8_t* bitmap;
    uint32_t rowBytes;
    uint32_t height;
    // Both the count of rows taken so far and the index the next one must have.
    uint32_t rows;
    bool outOfOrder;
};

// The load's row sink. The Sink travels as a 32-bit user value and is cast back here, so its
// address must fit in 32 bits.
int32_t HOST_CALL copyRow(uint32_t userData, void*, const uint8_t* row, int32_t, int32_t index,
                          int32_t, uint32_t) {
    Sink* s = reinterpret_cast<Sink*>(static_cast<uintptr_t>(userData));
    // A negative index turns into a huge unsigned one and fails the first test. The second keeps
    // the copy inside the bitmap if more rows arrive than the file has.
    if (static_cast<uint32_t>(index) != s->rows || s->rows >= s->height) {
        s->outOfOrder = true;
        return 0;
    }
    memcpy(s->bitmap + size_t{s->rows} * s->rowBytes, row, s->rowBytes);
    ++s->rows;
    return 1;
}

struct LoadResult {
    int32_t rc;
    uint32_t rows;
    bool outOfOrder;
    uint32_t peak;  // most bytes the module held in coreAlloc blocks
};

// Runs one load through the module, with copyRow filling `bitmap`, which must already hold
// hostRowBytes * height bytes. The Sink and the request live on this stack frame, for the length
// of the call.
LoadResult loadFile(const host::FilterModule& lib, const std::string& path, const XwdFile& file,
                    std::vector<uint8_t>* bitmap) {
    Sink sink{bitmap->data(), file.hostRowBytes, file.height, 0, false};
    HostBitmap bmp;
    bmp.setBitsPerPixel(static_cast<int32_t>(file.hostBpp));
    bmp.setHeight(static_cast<int32_t>(file.height));
    LoadRequest req;
    req.setFileName(path.c_str());
    req.setBitmap(&bmp);
    req.setRowSink(&copyRow);
    req.setUserData(&sink);
    // Bytes already held before the call are subtracted from the peak below, so the result covers
    // this load alone.
    uint32_t held = coreHeldBytes();
    coreResetPeak();
    int32_t rc = lib.load(req.ptr());
    LoadResult r{rc, sink.rows, sink.outOfOrder, corePeakBytes() - held};
    // The palette handle left in the bitmap is the host's to release. Otherwise each of the
    // repeated timed loads would leave one behind, and the held count would climb. The peak is
    // read before this.
    if (bmp.palette() != 0) corePaletteRelease(bmp.palette());
    return r;
}

// What any reader of the file has to pay: its bytes through the core in
// blocks of blockBytes, and one copy of a bitmap of the host's size. The
// copy is made from each block just read, so the floor pays no cold reads
// that a load need not pay either.
void readFloor(const std::string& path, std::vector<uint8_t>* block, int32_t blockBytes,
               uint64_t fileBytes, uint8_t* bitmap, size_t bitmapBytes) {
    int32_t h = coreOpen(path.c_str(), kOpenRead, kPermRead);
    uint64_t read = 0;
    size_t copied = 0;
    int32_t n;
    while ((n = coreRead(h, block->data(), blockBytes)) > 0) {
        read += static_cast<uint32_t>(n);
        // Copies keep pace with reads in proportion. With a 200-byte file, an 800-byte bitmap and
        // blocks of 100, the first read makes 400 bytes due, copied as four passes over the same
        // block. The division rounds down, but after the last byte read equals fileBytes and due
        // is exactly bitmapBytes. The 64-bit `read` keeps the product from overflowing where
        // size_t has 32 bits.
        size_t due = static_cast<size_t>(read * bitmapBytes / fileBytes);
        while (copied < due) {
            // Never more than the n bytes just read, so the copy takes no stale bytes from the
            // rest of the block.
            size_t k = std::min(due - copied, static_cast<size_t>(n));
            memcpy(bitmap + copied, block->data(), k);
            copied += k;
        }
    }
    coreClose(h);
}

// What a load that converts nothing still pays for reading as the readers
// do: one read of each stored row (Z) or one seek and one read of each
// plane row (XY) through the core, and the host's copy of each row. It
// tells how much of a load's time is its reads, not its routines.
void readPattern(const std::string& path, const XwdFile& file, std::vector<uint8_t>* buffer,
                 uint8_t* bitmap) {
    // Finds the rows from the header of the in-memory copy, so parsing costs no core calls. The
    // header fields are taken as big-endian, whatever the byte order of the pixel data.
    const uint8_t* f = file.bytes.data();
    auto be32 = [&](size_t at) {
        return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 |
               f[at + 3];
    };
    const bool x10 = be32(4) == 6;
    // planes stays 0 for every file whose rows are stored one after another; only then does the
    // loop below read without seeking.
    uint32_t data, rowBytes, planes = 0;
    if (x10) {
        uint32_t depth = be32(12), w = be32(20);
        // Pixel data starts behind the header and the colormap, whose entries take 8 bytes in X10
        // files and 12 in X11 ones. The X10 color count is a 16-bit field.
        data = be32(0) + uint32_t(f[38] << 8 | f[39]) * 8;
        if (be32(16) == 0) {
            planes = depth;
            // One bit per pixel and plane, rounded up to whole 32-bit words: a width of 517 gives
            // 548 / 32 = 17 words, 68 bytes.
            rowBytes = (w + 31) / 32 * 4;
        } else {
            rowBytes = (w * depth + 31) / 32 * 4;
        }
    } else {
        data = be32(0) + be32(76) * 12;
        rowBytes = be32(48);
        // Only XYPixmap has separate planes to gather. An XYBitmap has a single one, so its rows
        // are read in sequence like those of a ZPixmap.
        if (be32(8) == 1) planes = be32(12);
    }
    const uint32_t h = file.height;
    // At least one host row long, since the copy at the end of each row takes hostRowBytes even
    // where the stored row is shorter, as when the host's pixels are wider than the file's.
    buffer->resize(std::max<size_t>(size_t{rowBytes} * (planes ? planes : 1), file.hostRowBytes));
    int32_t fh = coreOpen(path.c_str(), kOpenRead, kPermRead);
    // The sequential case depends on this seek, as it makes no other; the plane case seeks before
    // each read.
    coreSeek(fh, static_cast<int32_t>(data), 0);
    for (uint32_t r = 0; r < h; ++r) {
        if (planes == 0) {
            coreRead(fh, buffer->data(), static_cast<int32_t>(rowBytes));
        } else {
            for (uint32_t j = 0; j < planes; ++j) {
                // Planes are stored whole, one behind the other, so row r of plane j is stored row
                // j * h + r: with 100 rows, row 5 of plane 2 is stored row 205. The product is
                // formed in 64 bits, but the offset passed on must fit in an int32_t.
                coreSeek(fh, static_cast<int32_t>(data + (uint64_t{j} * h + r) * rowBytes), 0);
                coreRead(fh, buffer->data() + size_t{j} * rowBytes, static_cast<int32_t>(rowBytes));
            }
        }
        // The copied bytes are not a decoded row and are never compared; only the cost of the copy
        // matters.
        memcpy(bitmap + size_t{r} * file.hostRowBytes, buffer->data(), file.hostRowBytes);
    }
    coreClose(fh);
}

// ---- saving ----------------------------------------------------------------

struct SaveJob {
    // Not owned: points into the vector that makeJob filled, which must outlive the job and keep
    // its size.
    const uint8_t* rows;
    uint32_t rowBytes;
    ConversionInfo conv;
    ColorTable colors;
    std::vector<uint8_t> rowBuffer;
};

// Gives the module pointers into the SaveJob, whose address arrives as the first conversion
// argument set in saveFile. Nothing is allocated here, so rowBuffer must not be resized until the
// save has returned.
int32_t HOST_CALL prepareSave(void*, void** convSlot, int32_t, void*, void** rowSlot, int32_t,
                              uint32_t arg1, uint32_t, void** colorSlot) {
    SaveJob* job = reinterpret_cast<SaveJob*>(static_cast<uintptr_t>(arg1));
    *convSlot = job->conv.ptr();
    *rowSlot = job->rowBuffer.data();
    *colorSlot = job->colors.ptr();
    return 1;
}

// Nothing to free: what prepareSave handed out belongs to the SaveJob, which timeSave uses again
// for its next run.
int32_t HOST_CALL releaseSave(void*, void**, void*, void**, void**) { return 1; }

// The rows are already at the depth being saved, so a fetch is one plain copy and adds little host
// time to the figures. The index is used as given, so it must lie within the rows makeJob
// generated.
int32_t HOST_CALL fetchRow(void*, const void*, void* rowBuffer, int32_t index, int32_t, int32_t,
                           uint32_t arg1, uint32_t, const void*) {
    const SaveJob* job = reinterpret_cast<const SaveJob*>(static_cast<uintptr_t>(arg1));
    memcpy(rowBuffer, job->rows + size_t(index) * job->rowBytes, job->rowBytes);
    return 1;
}

struct SaveCase {
    const char* name;
    int32_t format;
    int32_t bpp;
};

const SaveCase kSaves[] = {
    {"X11 1-bit", kFormatX11, 1}, {"X11 4-bit", kFormatX11, 4}, {"X11 8-bit", kFormatX11, 8},
    {"X11 32-bit", kFormatX11, 32}, {"X10 8-bit", kFormatX10, 8},
};

struct SaveResult {
    int32_t rc;
    uint32_t peak;
};

// Runs one save with a job prepared by makeJob for the same case and size. The width reaches the
// module through job->conv, not through the bitmap, which is why the parameter goes unused. The
// peak is measured as in loadFile.
SaveResult saveFile(const host::FilterModule& lib, const std::string& path, const SaveCase& c,
                    uint32_t width, uint32_t height, SaveJob* job) {
    HostBitmap bmp;
    bmp.setHeight(static_cast<int32_t>(height));
    bmp.setBitsPerPixel(c.bpp);
    bmp.setOrientation(0);
    SaveRequest req;
    req.setFileName(path.c_str());
    req.setBitmap(&bmp);
    req.setBitsPerPixel(c.bpp);
    req.setFormat(c.format);
    req.setConvArgs(addressOf(job), 0);
    req.setPrepareSave(&prepareSave);
    req.setReleaseSave(&releaseSave);
    req.setFetchRow(&fetchRow);
    (void)width;
    uint32_t held = coreHeldBytes();
    coreResetPeak();
    int32_t rc = lib.save(req.ptr());
    return SaveResult{rc, corePeakBytes() - held};
}

// Writes the content of a checked save back through the core, so floor and save put the same
// number of bytes in the file. The last block is cut to what remains.
void writeFloor(const std::string& path, const std::vector<uint8_t>& bytes) {
    int32_t h = coreOpen(path.c_str(), kOpenWrite, kPermWrite);
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        size_t n = std::min(bytes.size() - at, size_t(kBlock));
        coreWrite(h, bytes.data() + at, static_cast<int32_t>(n));
    }
    coreClose(h);
}

// ---- the runs --------------------------------------------------------------

// What the module may use beyond SSE2, for reading the figures.
std::string vectorUnits() {
    unsigned a, b, c, d;
    std::string s = "SSE2";
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return s;
    if (c & bit_SSSE3) s += ", SSSE3";
    // __cpuid_count does not check the leaf itself, so the highest supported one is asked for
    // first.
    if (__get_cpuid_max(0, nullptr) >= 7) {
        unsigned a7, b7, c7, d7;
        __cpuid_count(7, 0, a7, b7, c7, d7);
        // AVX2 needs the operating system to save the wider registers, so the processor's own flag
        // is not enough; OSXSAVE says that the system has turned on XSAVE.
        if ((b7 & bit_AVX2) && (c & bit_OSXSAVE)) s += ", AVX2";
    }
    return s;
}

struct Options {
    bool quick = false;
    int runs = 9;
    std::string only;
    std::string keep;
};

// State shared by the load and save runs. `dir` must end in a separator. `failures` decides the
// exit status, while `overGoal` is only reported, so a slow run on a busy machine does not fail
// the program.
struct Bench {
    const host::FilterModule& lib;
    Options opt;
    std::string dir;
    int failures = 0;
    int overGoal = 0;

    void fail(const char* what, const std::string& why) {
        printf("FAIL %s: %s\n", what, why.c_str());
        ++failures;
    }
    // A case-sensitive match anywhere in the name; loads and saves both go through it, so --only
    // can leave either table empty.
    bool selected(const char* name) const {
        return opt.only.empty() || strstr(name, opt.only.c_str()) != nullptr;
    }
    // Replaces everything but ASCII letters and digits, so "X11 1-bit" becomes "X11_1_bit.xwd".
    // Names that differ only in punctuation would share a file, which matters with --keep.
    static std::string fileName(const char* name) {
        std::string s;
        for (const char* p = name; *p; ++p)
            s += (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')
                     ? *p : '_';
        return s + ".xwd";
    }

    // Generates, writes and checks one file; returns its loaded peak, or
    // UINT32_MAX after a failure.
    uint32_t checkLoad(const Layout& l, uint32_t w, uint32_t h, XwdFile* file,
                       std::vector<uint8_t>* want, const std::string& path, bool reference) {
        // The seed depends on the size alone, so each run of the program measures and checks the
        // same file for a given layout.
        makeFile(l, w, h, w * 7919u + h, file);
        if (!writeFile(path, file->bytes)) {
            fail(l.name, "cannot write " + path);
            return UINT32_MAX;
        }
        // Filled with a nonzero pattern so that bytes the load never wrote do not pass for correct
        // zero pixels.
        std::vector<uint8_t> got(size_t{file->hostRowBytes} * h, 0x5a);
        LoadResult r = loadFile(lib, path, *file, &got);
        // The row count is checked besides the result code, so a load that reports success but
        // delivers too few rows still fails.
        if (r.rc != kOk || r.rows != h || r.outOfOrder) {
            fail(l.name, "load returned " + std::to_string(r.rc) + " after " +
                             std::to_string(r.rows) + " of " + std::to_string(h) + " rows" +
                             (r.outOfOrder ? ", out of order" : ""));
            return UINT32_MAX;
        }
        if (reference) {
            std::string why;
            if (!referenceDecode(file->bytes, want, &why)) {
                fail(l.name, why);
                return UINT32_MAX;
            }
            // The checksums decide; the slower comparison runs only to say where the first
            // difference lies.
            if (bitmapChecksum(got, *file) != bitmapChecksum(*want, *file)) {
                fail(l.name, std::to_string(w) + "x" + std::to_string(h) + ": " +
                                 compareBitmaps(got, *want, *file));
                return UINT32_MAX;
            }
        }
        return r.peak;
    }

    void loads() {
        uint32_t side = opt.quick ? 512 : 4096;
        if (!opt.quick)
            printf("%-24s %11s %7s %9s %6s %9s %6s %5s %6s %10s\n", "load", "pixels", "MiB",
                   "floor ms", "blk K", "load ms", "ratio", "goal", "reads", "module mem");
        for (const Layout& l : loadLayouts()) {
            if (!selected(l.name)) continue;
            uint32_t w = l.wide ? side * 4 : side, h = side;
            std::string path = (opt.keep.empty() ? dir : opt.keep) + fileName(l.name);
            XwdFile file;
            std::vector<uint8_t> want;
            uint32_t peak = checkLoad(l, w, h, &file, &want, path, true);
            // Both follow-ups depend on a load already proven right, so no time is printed for a
            // layout that decodes wrongly.
            if (peak != UINT32_MAX && opt.quick) quickExtras(l, peak);
            if (peak != UINT32_MAX && !opt.quick) timeLoad(l, file, want, path, peak);
            if (opt.keep.empty()) remove(path.c_str());
        }
    }

    // Small runs: an odd size, for the ends of rows, and the memory held for
    // 100 rows against 10,000.
    void quickExtras(const Layout& l, uint32_t peak) {
        std::string path = dir + "extra.xwd";
        XwdFile file;
        std::vector<uint8_t> want;
        // 517 and 2053 both leave 5 over when divided by 8, 16 or 32, so rows end partway through
        // a group of pixels. The result is not needed, as checkLoad records its own failures.
        checkLoad(l, l.wide ? 2053 : 517, 37, &file, &want, path, true);
        uint32_t w = l.wide ? 2048 : 512;
        uint32_t shortPeak = checkLoad(l, w, 100, &file, &want, path, false);
        uint32_t tallPeak = checkLoad(l, w, 10000, &file, &want, path, false);
        remove(path.c_str());
        // The failure is already counted, and UINT32_MAX is no memory figure to compare.
        if (shortPeak == UINT32_MAX || tallPeak == UINT32_MAX) return;
        printf("ok   %-24s memory %u bytes at 512 rows, %u at 100, %u at 10000\n", l.name, peak,
               shortPeak, tallPeak);
        // The two peaks must match to the byte. Only the height differs between the two files, so
        // any difference comes from it.
        if (shortPeak != tallPeak)
            fail(l.name, "the module's memory grows with the height");
    }

    // Times one layout that checkLoad has passed: picks the floor's block size, then takes
    // opt.runs samples each of floor, load and read pattern, and prints their medians. `peak`
    // comes in from the check and is raised if a timed load holds more.
    void timeLoad(const Layout& l, const XwdFile& file, const std::vector<uint8_t>& want,
                  const std::string& path, uint32_t peak) {
        std::vector<uint8_t> bitmap(want.size());
        std::vector<uint8_t> block(kBlock);
        std::vector<double> floorT, loadT, patternT;
        std::vector<uint8_t> rows;
        uint64_t fileBytes = file.bytes.size();
        // The floor's block size: the fastest of three tries each.
        int32_t floorBlock = kBlock;
        double best = 1e30;
        readFloor(path, &block, kBlock, fileBytes, bitmap.data(), bitmap.size());  // warm
        for (int32_t size : kFloorBlocks)
            for (int k = 0; k < 3; ++k) {
                double t = now();
                readFloor(path, &block, size, fileBytes, bitmap.data(), bitmap.size());
                t = now() - t;
                // The minimum is used here, not the median, since interference from other work
                // only makes a try slower.
                if (t < best) best = t, floorBlock = size;
            }
        for (int i = 0; i < opt.runs; ++i) {
            for (int k = 0; k < 2; ++k) {  // alternate which goes first
                // Run 0 times the floor first and run 1 the load first, so neither side always
                // profits from the caches the other has just warmed.
                if ((i + k) % 2 == 0) {
                    double t = now();
                    readFloor(path, &block, floorBlock, fileBytes, bitmap.data(), bitmap.size());
                    floorT.push_back(now() - t);
                } else {
                    double t = now();
                    LoadResult r = loadFile(lib, path, file, &bitmap);
                    loadT.push_back(now() - t);
                    // Gives up on this layout without printing its line, since medians over part
                    // of the runs would mislead.
                    if (r.rc != kOk) return fail(l.name, "a timed load failed");
                    peak = std::max(peak, r.peak);
                }
            }
            double t = now();
            readPattern(path, file, &rows, bitmap.data());
            patternT.push_back(now() - t);
        }
        // A load of 14 ms against a floor of 10 ms gives a ratio of 1.40, which is within a goal
        // of 1.5.
        double f = median(floorT), t = median(loadT), ratio = t / f;
        double reads = median(patternT) / f;
        bool over = ratio > l.goal;
        overGoal += over;
        char size[32];
        snprintf(size, sizeof size, "%ux%u", file.width, file.height);
        printf("%-24s %11s %7.1f %9.2f %6d %9.2f %6.2f %5.1f %6.2f %8.1f K%s\n", l.name, size,
               file.bytes.size() / 1048576.0, f * 1e3, floorBlock >> 10, t * 1e3, ratio, l.goal,
               reads, peak / 1024.0, over ? "  over goal" : "");
        fflush(stdout);
    }

    // A bitmap already at the save's depth, rows padded to 32 bits as a
    // host's converter makes them.
    void makeJob(const SaveCase& c, uint32_t w, uint32_t h, SaveJob* job, std::vector<uint8_t>* rows) {
        // Ten pixels at 4 bits need 5 bytes and get (40 + 31) / 32 = 2 words, so 8 bytes.
        job->rowBytes = (w * static_cast<uint32_t>(c.bpp) + 31) / 32 * 4;
        rows->resize(size_t{job->rowBytes} * h);
        // Seeded from size and depth, so timeSave, which builds its job anew, saves the same rows
        // that checkSave verified.
        Noise(w + h + c.bpp).fill(rows->data(), rows->size());
        job->rows = rows->data();
        job->rowBuffer.assign(job->rowBytes, 0);
        // Clears the whole record first; the setters must come after it or their values would be
        // lost.
        job->conv.fill(0);
        job->conv.setWidth(static_cast<int32_t>(w));
        job->conv.setHeight(static_cast<int32_t>(h));
        job->conv.setRowBytes(static_cast<int32_t>(job->rowBytes));
        Noise(7).fill(job->colors.bytes, sizeof job->colors.bytes);
    }

    // The file ends with the rows as fetched, behind header and colormap.
    bool checkSave(const SaveCase& c, uint32_t w, uint32_t h, const std::string& path,
                   uint32_t* peak, std::vector<uint8_t>* saved) {
        SaveJob job;
        std::vector<uint8_t> rows;
        makeJob(c, w, h, &job, &rows);
        SaveResult r = saveFile(lib, path, c, w, h, &job);
        *peak = r.peak;
        if (r.rc != kOk) {
            fail(c.name, "save returned " + std::to_string(r.rc));
            return false;
        }
        // Header and colormap, by the file's own header_size and ncolors.
        size_t head = SIZE_MAX;
        // The length test guarantees that the header fields read below, the last of which ends at
        // offset 79, are really there. If it fails, head keeps its SIZE_MAX mark.
        if (readFile(path, saved) && saved->size() >= 100) {
            const uint8_t* f = saved->data();
            auto be32 = [&](size_t at) {
                return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 |
                       uint32_t{f[at + 2]} << 8 | f[at + 3];
            };
            head = c.format == kFormatX11 ? be32(0) + size_t{be32(76)} * 12
                                          : be32(0) + size_t(f[38] << 8 | f[39]) * 8;
        }
        // The order matters: SIZE_MAX is ruled out before it can wrap in the sum, and the exact
        // size is confirmed before memcmp reads that far. Missing rows and extra bytes at the end
        // both fail.
        if (head == SIZE_MAX || saved->size() != head + rows.size() ||
            memcmp(saved->data() + head, rows.data(), rows.size()) != 0) {
            fail(c.name, "the saved file does not hold the fetched rows");
            return false;
        }
        return true;
    }

    void saves() {
        uint32_t side = opt.quick ? 512 : 4096;
        if (!opt.quick)
            printf("\n%-24s %11s %7s %9s %9s %6s %5s %10s\n", "save", "pixels", "MiB",
                   "floor ms", "save ms", "ratio", "goal", "module mem");
        for (const SaveCase& c : kSaves) {
            if (!selected(c.name)) continue;
            uint32_t w = c.bpp == 1 ? side * 4 : side, h = side;
            std::string path = dir + "saved.xwd";
            uint32_t peak;
            std::vector<uint8_t> saved;
            // The saved bytes go on to timeSave as the content its floor writes, so a save that
            // fails here is not timed.
            if (!checkSave(c, w, h, path, &peak, &saved)) continue;
            if (opt.quick) {
                uint32_t shortPeak = 0, tallPeak = 0;
                std::vector<uint8_t> scratch;
                // The results can be ignored: a failed check is already counted, and the peak is
                // set before any test.
                checkSave(c, w, 100, path, &shortPeak, &scratch);
                checkSave(c, w, 10000, path, &tallPeak, &scratch);
                printf("ok   %-24s memory %u bytes at 512 rows, %u at 100, %u at 10000\n", c.name,
                       peak, shortPeak, tallPeak);
                if (shortPeak != tallPeak) fail(c.name, "the module's memory grows with the height");
            } else {
                timeSave(c, w, h, path, saved, peak);
            }
            remove(path.c_str());
        }
    }

    // As timeLoad, but with no block size to pick and no read pattern. Floor and save write to the
    // same path, and each open truncates what the other left.
    void timeSave(const SaveCase& c, uint32_t w, uint32_t h, const std::string& path,
                  const std::vector<uint8_t>& saved, uint32_t peak) {
        SaveJob job;
        std::vector<uint8_t> rows;
        makeJob(c, w, h, &job, &rows);
        std::vector<double> floorT, saveT;
        for (int i = 0; i < opt.runs; ++i) {
            for (int k = 0; k < 2; ++k) {
                if ((i + k) % 2 == 0) {
                    double t = now();
                    writeFloor(path, saved);
                    floorT.push_back(now() - t);
                } else {
                    double t = now();
                    SaveResult r = saveFile(lib, path, c, w, h, &job);
                    saveT.push_back(now() - t);
                    if (r.rc != kOk) return fail(c.name, "a timed save failed");
                    peak = std::max(peak, r.peak);
                }
            }
        }
        double f = median(floorT), t = median(saveT), ratio = t / f;
        // One goal for all saves, where each load layout carries its own; the printed goal below
        // repeats the number and must change with it.
        bool over = ratio > 1.3;
        overGoal += over;
        char size[32];
        snprintf(size, sizeof size, "%ux%u", w, h);
        printf("%-24s %11s %7.1f %9.2f %9.2f %6.2f %5.1f %8.1f K%s\n", c.name, size,
               saved.size() / 1048576.0, f * 1e3, t * 1e3, ratio, 1.3, peak / 1024.0,
               over ? "  over goal" : "");
        fflush(stdout);
    }
};

}  // namespace
}  // namespace bench

// Exits with 2 for a bad command line, 1 if the setup or any check failed, else 0. Being over goal
// does not change the status.
int main(int argc, char** argv) {
    using namespace bench;
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            opt.quick = true;
        } else if (a == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is no number; raising it to 1 keeps the medians from
            // being taken of an empty list. An option that lacks its value falls through to the
            // usage text.
            opt.runs = std::max(1, atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            opt.only = argv[++i];
        } else if (a == "--keep" && i + 1 < argc) {
            opt.keep = argv[++i];
            char last = opt.keep.back();
            // loads appends the file name directly, so the separator has to be there. The folder
            // is not created here and must exist.
            if (last != '/' && last != '\\') opt.keep += '/';
        } else {
            fprintf(stderr, "usage: xwdbench [--quick] [--runs N] [--only TEXT] [--keep DIR]\n");
            return 2;
        }
    }
    host::FilterModule lib;
    std::string error;
    // Opened before the temporary folder is made, so a missing library leaves nothing behind to
    // remove.
    if (!lib.open(&error)) {
        fprintf(stderr, "xwdbench: %s\n", error.c_str());
        return 1;
    }
    Bench b{lib, opt, makeTempDir()};
    if (b.dir.empty()) {
        fprintf(stderr, "xwdbench: cannot make a temporary folder\n");
        return 1;
    }
#if defined(_WIN32)
    const char* build = "Windows DLL";
#else
    const char* build = "Linux build";
#endif
    printf("xwdbench, %s (%s): %s, median of %d interleaved runs; ratio = time / floor;\n"
           "reads = the readers' reads alone (a read per row or plane row) and the host's row "
           "copies / floor\n",
           build, vectorUnits().c_str(), opt.quick ? "quick check" : "4096x4096 (1-bit 16384x4096)",
           opt.quick ? 1 : opt.runs);
    b.loads();
    b.saves();
    removeDir(b.dir);
    if (!opt.quick)
        printf("\n%d over goal\n", b.overGoal);
    if (b.failures) {
        printf("%d FAILED\n", b.failures);
        return 1;
    }
    return 0;
}
