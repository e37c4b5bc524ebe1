// The exported entry points: identify the variant, hand the work to the
// format layers, and release what each call took on every way out.
#include <stdint.h>
#include <string.h>

#include "common/core.h"
#include "filter/boundary.h"
#include "filter/load.h"
#include "filter/records.h"
#include "filter/xwdfilter.h"
#include "reader/reader.h"
#include "writer/depths.h"
#include "writer/writer.h"
#include "xwd/bytes.h"
#include "xwd/header.h"
#include "xwd/layout.h"
#include "xwd/verdict.h"

namespace {

// Filled by signatureTest and meaningful only when that returned RESULT_OK.
struct Signature {
    XwdVariant variant;
    FieldOrder order;
};

// Decides the variant and the byte order of the header from the raw first
// eight bytes: header_size and file_version, read big-endian first.
int32_t signatureTest(int32_t file, Signature* sig) {
    uint8_t b[8];
    // fltInfo gets a handle the host opened, so the position is set rather than assumed. A file
    // shorter than eight bytes ends as RESULT_READ_FAILED, not RESULT_BAD_FORMAT.
    coreSeek(file, 0, 0);
    if (coreRead(file, b, 4) != 4) return RESULT_READ_FAILED;
    if (coreRead(file, b + 4, 4) != 4) return RESULT_READ_FAILED;
    return signatureOf(b, &sig->variant, &sig->order) ? RESULT_OK : RESULT_BAD_FORMAT;
}

// Owns `file` from here on: every way out closes it, and the header block is
// freed only after the close.
int32_t loadOpened(int32_t file, const XwdfLoadRequest* request, Isa isa) {
    Signature sig;
    int32_t rc = signatureTest(file, &sig);
    if (rc != RESULT_OK) {
        coreClose(file);
        return rc;
    }
    // The size also serves as the variant's tag when the loader is picked below, which works only
    // while the two header sizes differ.
    uint32_t size = sig.variant == XwdVariant::X11 ? X11_HEADER_BYTES : X10_HEADER_BYTES;
    void* block = coreAlloc(size);
    if (block == nullptr) {
        coreClose(file);
        return RESULT_NO_MEMORY;
    }
    Verdict verdict;
    rc = readHeader(block, size, file, sig.order, &verdict);
    // A header that fails skips the loader, and its code falls through to the same close and free
    // as a finished load.
    if (rc == RESULT_OK) {
        LoadJob job = readLoadJob(request);
        rc = size == X10_HEADER_BYTES ? loadX10(block, file, job, sig.order, isa, verdict)
                                      : loadX11(block, file, job, sig.order, isa, verdict);
    }
    coreClose(file);
    coreFree(block);
    return rc;
}

}  // namespace

// The name is checked before anything is opened, so these two early returns have nothing to
// release. After that loadOpened closes the handle.
int32_t loadWithIsa(XwdfLoadRequest* request, Isa isa) {
    const char* name = recPtr<const char*>(request, LOAD_FILE_NAME);
    if (name == nullptr) return RESULT_NO_FILENAME;
    int32_t file = coreOpen(name, OPEN_LOAD_FLAGS, OPEN_LOAD_PERM);
    if (file < 0) return RESULT_OPEN_FAILED;
    return loadOpened(file, request, isa);
}

extern "C" {

#if defined(_WIN32)
// Windows gives up loading a DLL whose DllMain returns 0 on process attach.
int __stdcall DllMain(void*, unsigned long, void*) { return 1; }
#else
int32_t XWD_CALL DllMain(void*, uint32_t, void*) { return 1; }
#endif

// The handle stays the host's and is left open on every return. The host's ImageInfo is written
// only once the description has succeeded, so a failure leaves it untouched.
XWD_EXPORT int32_t XWD_CALL fltInfo(XwdfInfoRequest* request) {
    int32_t file = recI32(request, INFO_FILE);
    Signature sig;
    int32_t rc = signatureTest(file, &sig);
    if (rc != RESULT_OK) return rc;
    ImageDescription d;
    bool x11 = sig.variant == XwdVariant::X11;
    rc = x11 ? describeX11(file, sig.order, &d) : describeX10(file, sig.order, &d);
    if (rc != RESULT_OK) return rc;
    writeImageInfo(recPtr<void*>(request, INFO_INFO), x11 ? FORMAT_XWD_X11 : FORMAT_XWD_X10, d);
    return RESULT_OK;
}

XWD_EXPORT int32_t XWD_CALL fltLoad(XwdfLoadRequest* request) {
    return loadWithIsa(request, cpuIsa());
}

XWD_EXPORT int32_t XWD_CALL fltSave(XwdfSaveRequest* request) {
    void* bitmap = recPtr<void*>(request, SAVE_BITMAP);
    // This tests the bitmap's own depth; the depth asked for in the request goes through
    // convertedDepth below. Returning here is fine without a release, as PrepareSave has not run
    // yet.
    if (findSaveDepth(recI32(bitmap, BITMAP_BPP)) == nullptr) return RESULT_BAD_BPP;
    SaveFlags flags{recField(request, SAVE_FLAGS)};
    flags.markConverting();
    int32_t format = recI32(request, SAVE_FORMAT);
    if (format != FORMAT_XWD_X10 && format != FORMAT_XWD_X11) return RESULT_OK;
    bool x10 = format == FORMAT_XWD_X10;

    // The slots start null so that ReleaseSave can tell what PrepareSave never filled; freeing a
    // null pointer does nothing.
    void* convSlot = nullptr;
    void* rowSlot = nullptr;
    void* colorSlot = nullptr;
    PrepareSave prepare = recPtr<PrepareSave>(request, SAVE_PREPARE);
    ReleaseSave release = recPtr<ReleaseSave>(request, SAVE_RELEASE);
    int32_t rc = prepare(bitmap, &convSlot, convertedDepth(recI32(request, SAVE_BPP), x10),
                         flags.address, &rowSlot, 1, recU32(request, SAVE_CONV_ARG1),
                         recU32(request, SAVE_CONV_ARG2), &colorSlot);
    // Results of 1 or more mean success. The slots are read only then, since a failed PrepareSave
    // may have left them null.
    if (rc >= 1) {
        SaveJob job = readSaveJob(request, convSlot, rowSlot, colorSlot);
        rc = x10 ? saveX10(job) : saveX11(job);
    }
    // Runs after a failed PrepareSave or writer too, so the callback must cope with partly filled
    // slots. The job points into these buffers and must not be used past this call.
    release(bitmap, &convSlot, flags.address, &rowSlot, &colorSlot);
    // Any success is reported as RESULT_OK, while a failure keeps its code: 3 becomes RESULT_OK,
    // but 0 or -2 is returned as it is.
    return rc < 1 ? rc : RESULT_OK;
}

}  // extern "C"
