#include "xwdsave.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "files/platform.h"
#include "vxcore.h"
#include "pictures/quantize.h"
#include "host/records/contract.h"
#include "host/records/layout.h"
#include "base/failure.h"
#include "xwdload.h"

namespace host {

using namespace hostrec;

namespace {

// What PrepareSave hands out, alive until ReleaseSave.
struct Conversion {
    ConversionInfo info;
    ColorTable colors;
    std::vector<uint8_t> rowBuffer;
    uint32_t depth = 0;
    uint32_t rowBytes = 0;
    RowQuantizer quantizer;       // depths 1 to 8, a row at a time
    std::vector<uint8_t> indices; // one row of them
};

struct SaveContext {
    const RgbPicture* picture = nullptr;
    // The bitmap's rows are the picture's, read in place; bottom-up, bitmap
    // row y is picture row height - 1 - y.
    bool bottomUp = false;
    ProgressFn progress = nullptr;
    void* progressContext = nullptr;
    std::unique_ptr<Conversion> conv;
    uint32_t fetched = 0;
    std::string error;

    int32_t fail(const std::string& why) {
        if (error.empty()) error = why;
        return 0;
    }
    // The picture row a bitmap row holds.
    uint32_t pictureRow(uint32_t bitmapRow) const {
        return bottomUp ? picture->height - 1 - bitmapRow : bitmapRow;
    }
};

uint32_t rowBytesFor(uint32_t width, uint32_t depth) {
    if (depth == 32) return width * 4;
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * depth + 31) / 32 * 4);
}

// The callbacks get the bitmap, which carries the host's context.
SaveContext* contextFor(void* bitmap) { return static_cast<SaveContext*>(hostContextOf(bitmap)); }

// Makes the conversion to `depth`: its description, a row buffer and the
// palette of the converted rows.
int32_t prepare(void* bitmap, void** convSlot, int32_t depth, void** rowSlot, void** colorSlot) {
    SaveContext* ctx = contextFor(bitmap);
    // Depths the host converts to: 1 to 8 indexed, 32 direct.
    if (!((depth >= 1 && depth <= 8) || depth == 32)) return kBadBpp;

    const RgbPicture& pic = *ctx->picture;
    std::unique_ptr<Conversion> c(new Conversion);
    c->depth = static_cast<uint32_t>(depth);
    c->rowBytes = rowBytesFor(pic.width, c->depth);
    c->info.fill(kUnsetFill);
    c->info.setWidth(static_cast<int32_t>(pic.width));
    c->info.setHeight(static_cast<int32_t>(pic.height));
    c->info.setRowBytes(static_cast<int32_t>(c->rowBytes));
    c->colors.fill(kUnsetFill);
    memset(c->colors.bytes + color_table::kEntries, 0, 256 * 4);  // past the palette: black
    if (c->depth <= 8) {
        c->quantizer.prepare(pic, c->depth);
        c->indices.assign(pic.width > 0 ? pic.width : 1, 0);
        const auto& palette = c->quantizer.palette();
        for (size_t i = 0; i < palette.size() && i < 256; ++i)
            c->colors.setEntry(static_cast<uint32_t>(i), palette[i][0], palette[i][1], palette[i][2]);
    }
    c->rowBuffer.assign(c->rowBytes > 0 ? c->rowBytes : 1, 0);

    *convSlot = c->info.ptr();
    *rowSlot = c->rowBuffer.data();
    *colorSlot = c->colors.ptr();
    ctx->conv = std::move(c);
    return kOk;
}

// Converts bitmap row `index` into the row buffer.
int32_t fetch(void* bitmap, int32_t index) {
    SaveContext* ctx = contextFor(bitmap);
    Conversion* c = ctx->conv.get();
    const RgbPicture& pic = *ctx->picture;
    if (c == nullptr) return ctx->fail("FetchRow called without a prepared conversion");
    if (index < 0 || static_cast<uint32_t>(index) >= pic.height)
        return ctx->fail("FetchRow asked for row " + std::to_string(index) + " of " +
                         std::to_string(pic.height));
    const uint32_t y = static_cast<uint32_t>(index);
    ctx->fetched++;

    uint8_t* out = c->rowBuffer.data();
    if (c->depth == 32) {
        const uint8_t* in = pic.row(ctx->pictureRow(y));
        for (uint32_t x = 0; x < pic.width; ++x) {
            out[4 * x] = in[3 * x + 2];  // blue, green, red, 0
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x];
            out[4 * x + 3] = 0;
        }
    } else {
        // Picture rows come top first either way, as the diffusion needs.
        if (!c->quantizer.row(ctx->pictureRow(y), c->indices.data()))
            return ctx->fail("FetchRow asked for picture row " + std::to_string(ctx->pictureRow(y)) +
                             " out of order");
        packRow(c->indices.data(), pic.width, c->depth, out, c->rowBytes);
    }
    if (ctx->progress != nullptr) ctx->progress(ctx->progressContext, ctx->fetched, pic.height);
    return kOk;
}

// The callbacks as the filter sees them: none lets an exception through.
int32_t HOST_CALL prepareSave(void* bitmap, void** convSlot, int32_t depth, void*, void** rowSlot,
                              int32_t, uint32_t, uint32_t, void** colorSlot) noexcept {
    return callbackGuard(0, [&] { return prepare(bitmap, convSlot, depth, rowSlot, colorSlot); });
}

int32_t HOST_CALL fetchRow(void* bitmap, const void*, void*, int32_t index, int32_t, int32_t,
                           uint32_t, uint32_t, const void*) noexcept {
    return callbackGuard(0, [&] { return fetch(bitmap, index); });
}

int32_t HOST_CALL releaseSave(void* bitmap, void**, void*, void**, void**) noexcept {
    contextFor(bitmap)->conv.reset();
    return kOk;
}

}  // namespace

bool saveXwd(const FilterModule& filter, const RgbPicture& picture, const std::string& path,
             const SaveOptions& options, std::string* errorLine) {
    SaveContext ctx;
    ctx.picture = &picture;
    ctx.bottomUp = options.bottomUp;
    ctx.progress = options.progress;
    ctx.progressContext = options.progressContext;

    // The request: the file to write, the bitmap with the host's context,
    // the depth and variant wanted, and the three callbacks.
    HostBitmap bitmap;
    bitmap.fill(kUnsetFill);
    bitmap.setHostContext(&ctx);
    bitmap.setHeight(static_cast<int32_t>(picture.height));
    bitmap.setBitsPerPixel(24);
    bitmap.setPalette(0);
    bitmap.setOrientation(options.bottomUp ? host_bitmap::kBottomUp : 0);
    SaveRequest request;
    request.fill(kUnsetFill);
    request.setFileName(path.c_str());
    request.setBitmap(&bitmap);
    request.setBitsPerPixel(options.bitsPerPixel);
    request.setFormat(options.format);
    request.setFlags(0);
    request.setPrepareSave(&prepareSave);
    request.setReleaseSave(&releaseSave);
    request.setFetchRow(&fetchRow);

    uint32_t lostBefore = coreLostWrites();
    coreTakeWriteError();
    takeCallbackFault();
    SaveContract contract(request, bitmap);
    int32_t rc = filter.save(request.ptr());
    std::string broken = contract.finish(rc);
    const CallbackFault fault = takeCallbackFault();
    ctx.conv.reset();
    if (fault != CallbackFault::None) {
        *errorLine = path + ": " + callbackFaultText(fault);
        return false;
    }
    // The core knows the system's reason for a write that failed.
    int32_t err = coreTakeWriteError();
    std::string why = err != 0 ? coreErrorReason(err) : "";
    if (rc == kOk && coreLostWrites() != lostBefore) {
        *errorLine = path + ": write failed: " + (why.empty() ? "not every byte reached the file" : why);
        return false;
    }
    if (rc == kWriteFailed && !why.empty()) {
        *errorLine = path + ": write failed: " + why;
        return false;
    }
    if (!broken.empty()) {
        *errorLine = path + ": " + broken;
        return false;
    }
    if (!ctx.error.empty()) {
        *errorLine = path + ": " + ctx.error;
        return false;
    }
    if (rc != kOk) {
        *errorLine = failureLine(Failure::of(FailureKind::Module, Subject::Output, moduleText(rc), rc).about(path));
        return false;
    }
    return true;
}

}  // namespace host
