/*
 * Saves an RGB picture by giving the filter a request record that carries three callbacks, then
 * checking what the filter did with them. prepareSave builds a Conversion, fetchRow fills its
 * single row buffer one row at a time, and releaseSave checks and frees it. The callbacks find
 * their shared SaveContext through an address stored in the bitmap record. They record the first
 * thing that goes wrong there, and saveXwd turns it into the error line once the filter returns.
 */
#include "xwdsave.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "files.h"
#include "vxcore.h"
#include "hostrecords.h"
#include "quantize.h"
#include "results.h"

namespace host {

namespace {

// Marker values put in the request; prepareSave and fetchRow refuse a call that does not bring
// both back unchanged.
constexpr uint32_t kConvArg1 = 0xC0417A01u;
constexpr uint32_t kConvArg2 = 0xC0417A02u;

// What PrepareSave hands out, alive until ReleaseSave.
struct Conversion {
    Record info{"ConversionInfo", conversion_info::kSize};
    Record colors{"ColorTable", color_table::kSize};
    std::vector<uint8_t> rowBuffer;
    uint32_t depth = 0;
    uint32_t rowBytes = 0;
    RowQuantizer quantizer;       // depths 1 to 8, a row at a time
    std::vector<uint8_t> indices; // one row of them
};

// State of one save. It lives on saveXwd's stack, so the address in the bitmap record is good only
// until saveXwd returns.
struct SaveContext {
    const RgbImage* picture = nullptr;
    Record* bitmap = nullptr;
    // The bitmap's rows are the picture's, read in place; bottom-up, bitmap
    // row y is picture row height - 1 - y.
    bool bottomUp = false;
    ProgressFn progress = nullptr;
    void* progressContext = nullptr;
    int32_t format = 0;
    int32_t requestedBpp = 0;
    std::unique_ptr<Conversion> conv;
    int prepareCalls = 0;
    int releaseCalls = 0;
    // Rows accepted so far, which is also the n that expectedFetch takes for the next one.
    uint32_t fetched = 0;
    std::string error;

    // Keeps the first reason, since later ones tend to follow from it, and returns the 0 with
    // which a callback refuses.
    int32_t fail(const std::string& why) {
        if (error.empty()) error = why;
        return 0;
    }
    // The picture row a bitmap row holds.
    uint32_t pictureRow(uint32_t bitmapRow) const {
        return bottomUp ? picture->height - 1 - bitmapRow : bitmapRow;
    }
    // The bitmap row the filter should fetch n-th.
    uint32_t expectedFetch(uint32_t n) const {
        // The same mirror as pictureRow, so the two cancel out: bottom-up with height 10, fetch 0
        // must ask for bitmap row 9, which is picture row 0.
        return bottomUp ? picture->height - 1 - n : n;
    }
};

// The filter's depth for a request: the request itself up to 8, otherwise the
// deepest the variant stores.
int32_t depthFor(int32_t bpp, int32_t format) {
    // A request for 24 becomes 8 for X10 and 32 otherwise. Zero and negative requests pass through
    // here and are refused by prepareSave's range check.
    if (bpp <= 8) return bpp;
    return format == kFormatX10 ? 8 : 32;
}

// Rows are padded to whole 32-bit units: 33 pixels at depth 1 give (33 + 31) / 32 = 2 units, 8
// bytes. The product is taken in 64 bits so that it cannot wrap before the division.
uint32_t rowBytesFor(uint32_t width, uint32_t depth) {
    if (depth == 32) return width * 4;
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * depth + 31) / 32 * 4);
}

// The bitmap carries its context in bytes the filter does not use.
SaveContext* contextFor(void* bitmapArg) {
    if (bitmapArg == nullptr) return nullptr;
    SaveContext* ctx = reinterpret_cast<SaveContext*>(
        static_cast<uintptr_t>(get32(bitmapArg, host_bitmap::kHostContext)));
    // The context must point back at the very bitmap record the callback was given; otherwise the
    // callback gets null and returns 0.
    return ctx != nullptr && ctx->bitmap->data() == bitmapArg ? ctx : nullptr;
}

// Checks the call, builds the Conversion and publishes its three addresses. The slots are written
// last, so a refused call leaves them untouched.
int32_t HOST_CALL prepareSave(void* bitmap, void* convSlot, int32_t depth, void* flags,
                              void* rowSlot, int32_t one, uint32_t convArg1, uint32_t convArg2,
                              void* colorSlot) {
    SaveContext* ctx = contextFor(bitmap);
    if (ctx == nullptr) return 0;
    ctx->prepareCalls++;
    // Counted before the test, so a refused second call still shows in prepareCalls.
    if (ctx->prepareCalls > 1) return ctx->fail("PrepareSave called twice");
    if (one != 1 || convArg1 != kConvArg1 || convArg2 != kConvArg2)
        return ctx->fail("PrepareSave received wrong arguments");
    if ((getI32(flags, 0) & save_request::kFlagConverting) == 0)
        return ctx->fail("PrepareSave called without the converting flag set");
    int32_t want = depthFor(ctx->requestedBpp, ctx->format);
    if (depth != want)
        return ctx->fail("PrepareSave asked for depth " + std::to_string(depth) + " instead of " +
                         std::to_string(want));
    // Depths the host converts to: 1 to 8 indexed, 32 direct. Anything else
    // the host cannot make.
    if (!((depth >= 1 && depth <= 8) || depth == 32)) return kBadBpp;

    const RgbImage& pic = *ctx->picture;
    std::unique_ptr<Conversion> c(new Conversion);
    c->depth = static_cast<uint32_t>(depth);
    c->rowBytes = rowBytesFor(pic.width, c->depth);
    c->info.set(conversion_info::kWidth, pic.width);
    c->info.set(conversion_info::kHeight, pic.height);
    c->info.set(conversion_info::kRowBytes, c->rowBytes);
    c->info.snapshot();
    // Entries beyond the palette stay zero, as does the whole table at depth 32, which has no
    // palette.
    memset(c->colors.data() + color_table::kEntries, 0, 256 * 4);
    if (c->depth <= 8) {
        // Must come before palette() is read here and before fetchRow asks the quantizer for rows.
        c->quantizer.prepare(pic, c->depth);
        c->indices.assign(pic.width > 0 ? pic.width : 1, 0);
        const auto& palette = c->quantizer.palette();
        for (size_t i = 0; i < palette.size() && i < 256; ++i) {
            uint8_t* q = c->colors.data() + color_table::kEntries + 4 * i;
            q[0] = palette[i][2];  // RGBQUAD: blue, green, red, 0
            q[1] = palette[i][1];
            q[2] = palette[i][0];
            q[3] = 0;
        }
    }
    c->colors.snapshot();
    // At least one byte, even for an empty row, so that data() has a real address to hand out and
    // compare later.
    c->rowBuffer.assign(c->rowBytes > 0 ? c->rowBytes : 1, 0);

    put32(convSlot, 0, c->info.address());
    put32(rowSlot, 0, addressOf(c->rowBuffer.data()));
    put32(colorSlot, 0, c->colors.address());
    // Moving the pointer leaves the Conversion where it is, so the addresses just stored stay
    // valid until the reset.
    ctx->conv = std::move(c);
    return kOk;
}

// Converts one bitmap row into the shared row buffer, overwriting the row before it. The filter
// has to be done with a row before it fetches the next.
int32_t HOST_CALL fetchRow(void* bitmap, const void* conv, void* rowBuffer, int32_t index,
                           int32_t one, int32_t flags, uint32_t convArg1, uint32_t convArg2,
                           const void* colorTable) {
    SaveContext* ctx = contextFor(bitmap);
    if (ctx == nullptr) return 0;
    // Null before prepareSave has succeeded and again after releaseSave.
    Conversion* c = ctx->conv.get();
    if (c == nullptr) return ctx->fail("FetchRow called without a prepared conversion");
    if (conv != c->info.data() || rowBuffer != c->rowBuffer.data() ||
        colorTable != c->colors.data())
        return ctx->fail("FetchRow received a foreign conversion, row buffer or colour table");
    if (one != 1 || convArg1 != kConvArg1 || convArg2 != kConvArg2)
        return ctx->fail("FetchRow received wrong arguments");
    if ((flags & save_request::kFlagConverting) == 0)
        return ctx->fail("FetchRow called without the converting flag set");
    const RgbImage& pic = *ctx->picture;
    if (index < 0 || static_cast<uint32_t>(index) >= pic.height)
        return ctx->fail("FetchRow asked for row " + std::to_string(index) + " of " +
                         std::to_string(pic.height));
    uint32_t y = static_cast<uint32_t>(index);
    // Bottom-up with height 3, the rows must be asked for as 2, 1, 0. The count is tested first
    // because expectedFetch would wrap below zero once all rows are fetched.
    if (ctx->fetched >= pic.height || y != ctx->expectedFetch(ctx->fetched))
        return ctx->fail("FetchRow asked for row " + std::to_string(y) + " out of order");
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
        // The indices take a byte each up to here; packing brings them down to the depth's bits
        // and the padded row length.
        packRow(c->indices.data(), pic.width, c->depth, out, c->rowBytes);
    }
    if (ctx->progress != nullptr) ctx->progress(ctx->progressContext, ctx->fetched, pic.height);
    return kOk;
}

// Compares the slots and checks the records before freeing them. A mismatch is only recorded: the
// call still returns kOk, and saveXwd fails the save from ctx.error.
int32_t HOST_CALL releaseSave(void* bitmap, void* convSlot, void* flags, void* rowSlot,
                              void* colorSlot) {
    (void)flags;
    SaveContext* ctx = contextFor(bitmap);
    if (ctx == nullptr) return 0;
    ctx->releaseCalls++;
    Conversion* c = ctx->conv.get();
    if (c != nullptr) {
        if (get32(convSlot, 0) != c->info.address() ||
            get32(rowSlot, 0) != addressOf(c->rowBuffer.data()) ||
            get32(colorSlot, 0) != c->colors.address())
            ctx->fail("ReleaseSave received slots that PrepareSave did not fill");
        std::string bad = c->info.check();
        if (bad.empty()) bad = c->colors.check();
        if (!bad.empty()) ctx->fail(bad);
    }
    // From here on fetchRow finds no conversion and refuses.
    ctx->conv.reset();
    return kOk;
}

}  // namespace

bool saveXwd(const FilterModule& filter, const RgbImage& picture, const std::string& path,
             const SaveOptions& options, std::string* errorLine) {
    SaveContext ctx;
    ctx.picture = &picture;
    ctx.bottomUp = options.bottomUp;
    ctx.format = options.format;
    ctx.requestedBpp = options.bitsPerPixel;
    ctx.progress = options.progress;
    ctx.progressContext = options.progressContext;

    // Describes the picture as a 24-bit bitmap without giving a pixel address; the filter gets its
    // rows through fetchRow.
    Record bitmap("HostBitmap", host_bitmap::kSize);
    bitmap.set(host_bitmap::kHeight, picture.height);
    bitmap.set(host_bitmap::kBitsPerPixel, 24);
    bitmap.set(host_bitmap::kPalette, 0);
    bitmap.set(host_bitmap::kOrientation, options.bottomUp ? host_bitmap::kBottomUp : 0);
    bitmap.set(host_bitmap::kHostContext, addressOf(&ctx));
    bitmap.snapshot();
    // Needed before the filter runs, as contextFor compares every bitmap argument with this
    // record.
    ctx.bitmap = &bitmap;

    Record request("SaveRequest", save_request::kSize);
    request.set(save_request::kFileName, addressOf(path.c_str()));
    request.set(save_request::kBitmap, bitmap.address());
    request.set(save_request::kBitsPerPixel, static_cast<uint32_t>(options.bitsPerPixel));
    request.set(save_request::kFormat, static_cast<uint32_t>(options.format));
    // Starts clear, so the converting bit found after the save was set during it.
    request.set(save_request::kFlags, 0);
    request.set(save_request::kConvArg1, kConvArg1);
    request.set(save_request::kConvArg2, kConvArg2);
    request.set(save_request::kPrepareSave, addressOfFunction<PrepareSaveFn>(prepareSave));
    request.set(save_request::kReleaseSave, addressOfFunction<ReleaseSaveFn>(releaseSave));
    request.set(save_request::kFetchRow, addressOfFunction<FetchRowFn>(fetchRow));
    // The flags are the one field of the request the filter may change; request.check() comes
    // after the save.
    request.allowWrite(save_request::kFlags, 4);
    request.snapshot();

    // The core's count runs on across saves, so only a change during this one matters.
    uint32_t lostBefore = coreLostWrites();
    // Discards an error left from earlier work, which would otherwise be blamed on this save.
    coreTakeWriteError();
    int32_t rc = filter.save(request.data());
    // Frees the conversion if the filter never released it; the call counts still reveal the
    // omission.
    ctx.conv.reset();
    // The core knows the system's reason for a write that failed.
    int32_t err = coreTakeWriteError();
    std::string why = err != 0 ? coreErrorReason(err) : "";
    // Lost writes fail the save even though the filter reported success.
    if (rc == kOk && coreLostWrites() != lostBefore) {
        *errorLine = path + ": write failed: " + (why.empty() ? "not every byte reached the file" : why);
        return false;
    }
    if (rc == kWriteFailed && !why.empty()) {
        *errorLine = path + ": write failed: " + why;
        return false;
    }

    // A callback's own reason goes before the result code, which would say less about the cause.
    if (!ctx.error.empty()) {
        *errorLine = path + ": " + ctx.error;
        return false;
    }
    if (rc != kOk) {
        *errorLine = resultLine(path, rc);
        return false;
    }
    // The filter claims success here, so its conduct is checked: records, paired calls, row count
    // and flag. The first fault found is the one reported.
    std::string bad = request.check();
    if (bad.empty()) bad = bitmap.check();
    if (bad.empty() && ctx.prepareCalls != ctx.releaseCalls)
        bad = "the filter called PrepareSave " + std::to_string(ctx.prepareCalls) +
              " times and ReleaseSave " + std::to_string(ctx.releaseCalls) + " times";
    if (bad.empty() && ctx.fetched != picture.height)
        bad = "the filter fetched " + std::to_string(ctx.fetched) + " of " +
              std::to_string(picture.height) + " rows";
    if (bad.empty() && (request.getSigned(save_request::kFlags) & save_request::kFlagConverting) == 0)
        bad = "the filter did not set the converting flag";
    if (!bad.empty()) {
        *errorLine = path + ": " + bad;
        return false;
    }
    return true;
}

}  // namespace host
