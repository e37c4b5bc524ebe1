// The exported entry points: identify the variant, hand the work to the
// format layers, and release what each call took on every way out.
#include <stdint.h>

#include "filter/core.h"
#include "filter/load.h"
#include "filter/records.h"
#include "filter/xwdfilter.h"
#include "reader/reader.h"
#include "writer/writer.h"
#include "xwd/header.h"
#include "xwd/layout.h"

namespace {

enum class Variant { X11, X10 };

// Decides the variant from the raw first eight bytes: header_size's lowest
// byte (byte 3) and file_version (bytes 4..7), both big-endian.
int32_t signatureTest(int32_t file, Variant* variant) {
    uint8_t b[8];
    coreSeek(file, 0, 0);
    if (coreRead(file, b, 4) != 4) return RESULT_READ_FAILED;
    if (coreRead(file, b + 4, 4) != 4) return RESULT_READ_FAILED;
    bool version0 = b[4] == 0 && b[5] == 0 && b[6] == 0;
    if (b[3] >= X11_HEADER_BYTES && version0 && b[7] == X11_FILE_VERSION) {
        *variant = Variant::X11;
        return RESULT_OK;
    }
    if (b[3] >= X10_HEADER_BYTES && version0 && b[7] == X10_FILE_VERSION) {
        *variant = Variant::X10;
        return RESULT_OK;
    }
    return RESULT_BAD_FORMAT;
}

bool supportedBitmapDepth(int32_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Owns `file` from here on: every way out closes it, and the header block is
// freed only after the close.
int32_t loadOpened(int32_t file, void* request, Isa isa) {
    Variant variant;
    int32_t rc = signatureTest(file, &variant);
    if (rc != RESULT_OK) {
        coreClose(file);
        return rc;
    }
    uint32_t size = variant == Variant::X11 ? X11_HEADER_BYTES : X10_HEADER_BYTES;
    void* block = coreAlloc(size);
    if (block == nullptr) {
        coreClose(file);
        return RESULT_NO_MEMORY;
    }
    rc = readHeader(block, size, file);
    if (rc == RESULT_OK)
        rc = size == X10_HEADER_BYTES ? loadX10(block, file, request, isa)
                                      : loadX11(block, file, request, isa);
    coreClose(file);
    coreFree(block);
    return rc;
}

}  // namespace

int32_t loadWithIsa(void* request, Isa isa) {
    const char* name = recPtr<const char*>(request, LOAD_FILE_NAME);
    if (name == nullptr) return RESULT_NO_FILENAME;
    int32_t file = coreOpen(name, OPEN_LOAD_FLAGS, OPEN_LOAD_PERM);
    if (file < 0) return RESULT_OPEN_FAILED;
    return loadOpened(file, request, isa);
}

extern "C" {

#if defined(_WIN32)
int __stdcall DllMain(void*, unsigned long, void*) { return 1; }
#else
int32_t XWD_CALL DllMain(void*, uint32_t, void*) { return 1; }
#endif

int32_t XWD_CALL fltInfo(void* request) {
    Variant variant;
    int32_t rc = signatureTest(recI32(request, INFO_FILE), &variant);
    if (rc != RESULT_OK) return rc;
    return variant == Variant::X11 ? describeX11(request) : describeX10(request);
}

int32_t XWD_CALL fltLoad(void* request) { return loadWithIsa(request, cpuIsa()); }

int32_t XWD_CALL fltSave(void* request) {
    void* bitmap = recPtr<void*>(request, SAVE_BITMAP);
    if (!supportedBitmapDepth(recI32(bitmap, BITMAP_BPP))) return RESULT_BAD_BPP;
    void* flags = recField(request, SAVE_FLAGS);
    recSetU32(request, SAVE_FLAGS, recU32(request, SAVE_FLAGS) | SAVE_FLAG_CONVERTING);
    int32_t format = recI32(request, SAVE_FORMAT);
    if (format != FORMAT_XWD_X10 && format != FORMAT_XWD_X11) return RESULT_OK;

    int32_t wanted = recI32(request, SAVE_BPP);
    int32_t depth = wanted <= 8 ? wanted : (format == FORMAT_XWD_X10 ? 8 : 32);

    void* convSlot = nullptr;
    void* rowSlot = nullptr;
    void* colorSlot = nullptr;
    PrepareSave prepare = recPtr<PrepareSave>(request, SAVE_PREPARE);
    ReleaseSave release = recPtr<ReleaseSave>(request, SAVE_RELEASE);
    int32_t rc = prepare(bitmap, &convSlot, depth, flags, &rowSlot, 1,
                         recU32(request, SAVE_CONV_ARG1), recU32(request, SAVE_CONV_ARG2),
                         &colorSlot);
    if (rc >= 1) {
        int32_t rowBytes = recI32(convSlot, CONV_ROW_BYTES);
        rc = format == FORMAT_XWD_X10 ? saveX10(request, rowBytes, colorSlot, convSlot, rowSlot)
                                      : saveX11(request, rowBytes, colorSlot, convSlot, rowSlot);
    }
    release(bitmap, &convSlot, flags, &rowSlot, &colorSlot);
    return rc < 1 ? rc : RESULT_OK;
}

}  // extern "C"
