// fltSave with everything the host controls taken from the input: the request
// fields, the bitmap, the ConversionInfo, the colour table, the rows and what
// each callback returns. Every host record and buffer is a heap block of
// exactly its size, so a read or write past one shows under the sanitizer.
// Checked besides: the callback protocol, the result, and that the file holds
// no more than header, colormap and the rows fetched, those rows as fetched.
// A complete, consistent save is loaded back and must give the same rows.
#include <string.h>

#include <vector>

#include "include/xwdfilter.h"
#include "tests/fuzz/harness.h"

namespace {

// Host record sizes: each ends with its last field the module may touch.
constexpr size_t kSaveRequestBytes = XWDF_SAVE_REQUEST_END;
constexpr size_t kBitmapBytes = XWDF_HOST_BITMAP_END;
constexpr size_t kConvBytes = XWDF_CONVERSION_INFO_END;
constexpr size_t kColorTableBytes = XWDF_COLOR_TABLE_END;

// The module must set this bit in the request's flags before it calls PrepareSave, and the bit has
// to be there still in every FetchRow call and after fltSave returns.
constexpr uint32_t kFlagConverting = XWDF_SAVE_FLAG_CONVERTING;
static const char kOutName[] = "out.xwd";
// What the output file holds before the save. Finding these eight bytes again afterwards shows
// that a refused request never truncated or wrote the file.
static const uint8_t kExisting[] = {'E', 'X', 'I', 'S', 'T', 'I', 'N', 'G'};

void put32(std::vector<uint8_t>& rec, size_t off, uint32_t v) { memcpy(rec.data() + off, &v, 4); }
uint32_t get32(const std::vector<uint8_t>& rec, size_t off) {
    uint32_t v;
    memcpy(&v, rec.data() + off, 4);
    return v;
}
// Host records hold pointers in 4-byte fields, so the assertion stops a 64-bit build here instead
// of letting it store half an address.
template <typename F>
void putFn(std::vector<uint8_t>& rec, size_t off, F fn) {
    static_assert(sizeof fn == 4, "32-bit function pointer");
    memcpy(rec.data() + off, &fn, 4);
}
uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Everything the simulated host owns or observes during one save. The first group is what the
// module is given, the next how the callbacks answer, the last what they saw; the checks after
// fltSave read that last group.
struct Host {
    std::vector<uint8_t> request, bitmap, conv, colors, rowBuffer;
    int32_t rowBytes = 0;       // as ConversionInfo says
    uint32_t bitmapHeight = 0;  // rows FetchRow can be asked for
    std::vector<uint8_t> pixels;

    int32_t prepareResult = 1;
    // The default of -1 matches no call, since calls are counted from 0, so every row is then
    // answered with 1.
    int32_t stopAt = -1, stopResult = 1;  // FetchRow's answer for the stopAt-th call

    int prepares = 0, releases = 0;
    int32_t depthAsked = 0;
    std::vector<int32_t> fetched;  // row index per FetchRow call
    int32_t fetchStopped = 1;      // the FetchRow result other than 1, if any
    bool releasedLast = true;

    // Computes a pixel byte from its position alone, so that fetch() and the later file checks
    // agree without a stored image. With no input left for pixels, row 2, x 5 gives k = 2 * 131 +
    // 5 = 267 and the byte (267 * 7 + 3) mod 256 = 80; with 100 pixel bytes it is pixels[67].
    uint8_t pixel(uint32_t row, uint32_t x) const {
        size_t k = size_t{row} * 131 + x;
        return pixels.empty() ? static_cast<uint8_t>(k * 7 + 3) : pixels[k % pixels.size()];
    }
};
// The callbacks find their state here. It is set at the start of each input, before fltSave can
// call any of them.
Host* gHost;  // one save at a time

int32_t XWD_CALL prepare(void* bitmap, void** convSlot, int32_t depth, void* flags,
                         void** rowSlot, int32_t one, uint32_t a1, uint32_t a2, void** colorSlot) {
    Host& h = *gHost;
    FUZZ_CHECK(h.prepares == 0, "PrepareSave called twice");
    h.prepares++;
    h.depthAsked = depth;
    FUZZ_CHECK(bitmap == h.bitmap.data(), "PrepareSave got another bitmap");
    FUZZ_CHECK(flags == h.request.data() + XWDF_SAVE_REQUEST_FLAGS, "PrepareSave got another flags address");
    FUZZ_CHECK(get32(h.request, XWDF_SAVE_REQUEST_FLAGS) & kFlagConverting, "flag 0x1000 not set before PrepareSave");
    FUZZ_CHECK(one == 1, "PrepareSave sixth argument %d", one);
    FUZZ_CHECK(a1 == get32(h.request, XWDF_SAVE_REQUEST_CONV_ARG1) && a2 == get32(h.request, XWDF_SAVE_REQUEST_CONV_ARG2), "convArgs");
    FUZZ_CHECK(*convSlot == nullptr && *rowSlot == nullptr && *colorSlot == nullptr,
               "slots not null before PrepareSave");
    // Only a result of 1 or more hands out the records. Otherwise the slots stay null and the save
    // has to end with this result.
    if (h.prepareResult >= 1) {
        *convSlot = h.conv.data();
        *rowSlot = h.rowBuffer.data();
        *colorSlot = h.colors.data();
    }
    return h.prepareResult;
}

// Runs after a failed PrepareSave too: the main function demands exactly one release for each
// prepare, whatever prepare answered. The slots are compared only where prepare filled them.
int32_t XWD_CALL release(void* bitmap, void** convSlot, void* flags, void** rowSlot,
                         void** colorSlot) {
    Host& h = *gHost;
    h.releases++;
    FUZZ_CHECK(bitmap == h.bitmap.data(), "ReleaseSave got another bitmap");
    FUZZ_CHECK(flags == h.request.data() + XWDF_SAVE_REQUEST_FLAGS, "ReleaseSave got another flags address");
    if (h.prepareResult >= 1)
        FUZZ_CHECK(*convSlot == h.conv.data() && *rowSlot == h.rowBuffer.data() &&
                       *colorSlot == h.colors.data(),
                   "ReleaseSave got other slots than PrepareSave filled");
    return 1;
}

// Checks one row request against the order the bitmap dictates, fills the row buffer and gives the
// chosen answer. The number of earlier calls, k, is the row's place in the file, while index is
// its place in the bitmap.
int32_t XWD_CALL fetch(void* bitmap, const void* conv, void* rowBuffer, int32_t index, int32_t one,
                       int32_t flags, uint32_t a1, uint32_t a2, const void* colorTable) {
    Host& h = *gHost;
    FUZZ_CHECK(h.prepares == 1 && h.releases == 0, "FetchRow outside PrepareSave/ReleaseSave");
    FUZZ_CHECK(h.fetchStopped == 1, "FetchRow called after it stopped the rows");
    FUZZ_CHECK(bitmap == h.bitmap.data() && conv == h.conv.data() &&
                   rowBuffer == h.rowBuffer.data() && colorTable == h.colors.data(),
               "FetchRow got other records than PrepareSave handed out");
    FUZZ_CHECK(one == 1, "FetchRow fifth argument %d", one);
    FUZZ_CHECK(flags & kFlagConverting, "FetchRow flags %x", flags);
    FUZZ_CHECK(static_cast<uint32_t>(flags) == get32(h.request, XWDF_SAVE_REQUEST_FLAGS), "FetchRow flags %x, request %x",
               flags, get32(h.request, XWDF_SAVE_REQUEST_FLAGS));
    FUZZ_CHECK(a1 == get32(h.request, XWDF_SAVE_REQUEST_CONV_ARG1) && a2 == get32(h.request, XWDF_SAVE_REQUEST_CONV_ARG2), "convArgs");
    uint32_t k = static_cast<uint32_t>(h.fetched.size());
    // The bitmap's own height is the bound, even where ConversionInfo announces a different one.
    FUZZ_CHECK(k < h.bitmapHeight, "FetchRow call %u for a bitmap of %u rows", k + 1,
               h.bitmapHeight);
    // Orientation 2 is fetched from the last row up: with 5 rows, calls 0, 1 and 2 must ask for
    // rows 4, 3 and 2. Any other orientation counts upwards from 0.
    bool up = get32(h.bitmap, XWDF_HOST_BITMAP_ORIENTATION) == 2;
    int32_t want = up ? static_cast<int32_t>(h.bitmapHeight - 1 - k) : static_cast<int32_t>(k);
    FUZZ_CHECK(index == want, "FetchRow asked for row %d, expected %d", index, want);
    // Recorded before the answer is known, so a row whose answer stops the save is in the list as
    // well; the count of written rows takes it off again.
    h.fetched.push_back(index);
    for (int32_t x = 0; x < h.rowBytes; ++x)
        h.rowBuffer[x] = h.pixel(static_cast<uint32_t>(index), static_cast<uint32_t>(x));
    int32_t r = static_cast<int32_t>(k) == h.stopAt ? h.stopResult : 1;
    // Any answer but 1 ends the rows, the positive ones included, and the check at the top of this
    // function fails on a further call.
    if (r != 1) h.fetchStopped = r;
    return r;
}

// Maps a selector byte onto a list by remainder. Repeating a value makes it likelier: six of the
// ten PrepareSave results are 1, so most inputs get past that stage.
int32_t pick(uint8_t sel, std::initializer_list<int32_t> values) {
    return values.begin()[sel % values.size()];
}

bool supportedDepth(int32_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// A host bitmap row at `depth` bits per pixel, 4-byte aligned.
int64_t naturalRowBytes(uint32_t width, int32_t depth) {
    // Rounds up to whole 32-bit words: 5 pixels of 8 bits are 40 bits, (40 + 31) / 32 = 2 words, 8
    // bytes. The product is taken in 64 bits because the input may ask for any 32-bit width.
    return (int64_t{width} * depth + 31) / 32 * 4;
}

// Rows of the second pass, copied by collect() as they are delivered. keep is the length read from
// each, so a delivered row shorter than the saved one shows under the sanitizer.
struct LoadBack {
    std::vector<std::vector<uint8_t>> rows;
    uint32_t keep;
};
int32_t XWD_CALL collect(uint32_t userData, void*, const uint8_t* row, int32_t, int32_t,
                         int32_t, uint32_t) {
    LoadBack* lb = reinterpret_cast<LoadBack*>(static_cast<uintptr_t>(userData));
    lb->rows.emplace_back(row, row + lb->keep);
    return 1;
}

}  // namespace

// Builds a host from the input, saves once, then checks the outcome stage by stage in the order
// the module must decide: bitmap depth, format, PrepareSave, requested depth, open, rows. Each
// early return belongs to a stage where the save must have ended. The order of the reads from the
// input fixes which byte controls what, so moving one changes what every stored input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Cursor in{data, size};
    Host h;
    gHost = &h;
    h.request.assign(kSaveRequestBytes, 0);
    h.bitmap.assign(kBitmapBytes, 0);
    h.conv.assign(kConvBytes, 0);
    h.colors.assign(kColorTableBytes, 0);

    int32_t hostBpp = pick(in.u8(), {1, 4, 8, 16, 24, 32, 1, 4, 8, 16, 24, 32, 2, 0, 33, -1});
    uint8_t sel = in.u8();
    // Mostly supported depths, then chosen unsupported and extreme ones, and for the last six
    // selector values any 32-bit number.
    int32_t reqBpp = sel < 200   ? pick(sel, {1, 4, 8, 16, 24, 32})
                     : sel < 250 ? pick(sel, {0, 2, 3, 5, 7, 9, 12, 15, 31, 33, 64, -1, -8,
                                              INT32_MIN, INT32_MAX})
                                 : in.i32();
    sel = in.u8();
    int32_t format = sel % 8 < 3 ? FORMAT_XWD_X11 : sel % 8 < 6 ? FORMAT_XWD_X10
                     : sel % 8 == 6 ? 0 : in.i32();
    uint32_t flags = in.u32();
    uint32_t convArg1 = in.u32(), convArg2 = in.u32();
    sel = in.u8();
    uint32_t orientation = sel % 4 == 0 ? 0 : sel % 4 == 1 ? 2 : sel % 4 == 2 ? 1 : in.u32();
    h.bitmapHeight = in.u8() % 24;
    sel = in.u8();
    // Half the inputs let ConversionInfo disagree with the bitmap about the height. Such a save is
    // still checked, but not loaded back.
    uint32_t convHeight = sel & 0x80 ? in.u32() : h.bitmapHeight;
    sel = in.u8();
    uint32_t width = sel < 224 ? in.u16() % 700 : in.u32();
    // The depth PrepareSave must be asked for. Requests up to 8 pass through unchanged,
    // unsupported and negative ones included; deeper ones become 8 for X10 and 32 for X11, so a
    // 24-bit request asks for 8 or 32.
    int32_t depth = reqBpp <= 8 ? reqBpp : format == FORMAT_XWD_X10 ? 8 : 32;
    int64_t natural = supportedDepth(reqBpp) ? naturalRowBytes(width, depth) : 4;
    sel = in.u8();
    // Six in eight rows have their natural length, one is off by up to 128 bytes either way, and
    // one has any length, negative ones included.
    int64_t rowBytes = sel % 8 < 6 ? natural
                       : sel % 8 == 6 ? natural + static_cast<int8_t>(in.u8())
                                      : int64_t{in.i32()};
    // Brings the length into 0 to 4096, 5000 becoming 903. Negative lengths pass unchanged. A row
    // cut here no longer has its natural length, which also rules out the load back.
    if (rowBytes > 4096) rowBytes %= 4097;  // long rows find nothing more, slowly
    h.rowBytes = static_cast<int32_t>(rowBytes);
    h.prepareResult = pick(in.u8(), {1, 1, 1, 1, 1, 1, 0, -1, 2, 5});
    sel = in.u8();
    // Half the inputs never stop. For the others the call number may lie past the last row, since
    // a bitmap has at most 23 rows, and then nothing stops either.
    h.stopAt = sel < 128 ? -1 : sel % 32;
    h.stopResult = pick(in.u8(), {0, -1, 2, 5, -9, INT32_MIN});
    sel = in.u8();
    int shortWriteAt = sel >= 224 ? sel % 8 : 0;
    bool failOpen = in.u8() == 0xFF;
    in.bytes(h.colors.data(), h.colors.size());
    h.pixels.assign(in.p, in.p + in.n);

    put32(h.bitmap, XWDF_HOST_BITMAP_HEIGHT, h.bitmapHeight);
    put32(h.bitmap, XWDF_HOST_BITMAP_BPP, static_cast<uint32_t>(hostBpp));
    put32(h.bitmap, XWDF_HOST_BITMAP_PALETTE, 0x9A1E77Eu);
    put32(h.bitmap, XWDF_HOST_BITMAP_ORIENTATION, orientation);
    put32(h.conv, XWDF_CONVERSION_INFO_WIDTH, width);
    put32(h.conv, XWDF_CONVERSION_INFO_HEIGHT, convHeight);
    put32(h.conv, XWDF_CONVERSION_INFO_ROW_BYTES, static_cast<uint32_t>(h.rowBytes));
    // At least one byte even for a zero or negative length, so that PrepareSave has a real address
    // to hand out; an empty vector may give null.
    h.rowBuffer.assign(h.rowBytes > 0 ? static_cast<size_t>(h.rowBytes) : 1, 0);
    put32(h.request, XWDF_SAVE_REQUEST_FILE_NAME, addr(kOutName));
    put32(h.request, XWDF_SAVE_REQUEST_BITMAP, addr(h.bitmap.data()));
    put32(h.request, XWDF_SAVE_REQUEST_BPP, static_cast<uint32_t>(reqBpp));
    put32(h.request, XWDF_SAVE_REQUEST_FORMAT, static_cast<uint32_t>(format));
    put32(h.request, XWDF_SAVE_REQUEST_FLAGS, flags);
    put32(h.request, XWDF_SAVE_REQUEST_CONV_ARG1, convArg1);
    put32(h.request, XWDF_SAVE_REQUEST_CONV_ARG2, convArg2);
    putFn(h.request, XWDF_SAVE_REQUEST_PREPARE_SAVE, &prepare);
    putFn(h.request, XWDF_SAVE_REQUEST_RELEASE_SAVE, &release);
    putFn(h.request, XWDF_SAVE_REQUEST_FETCH_ROW, &fetch);
    const std::vector<uint8_t> bitmapBefore = h.bitmap, convBefore = h.conv,
                               colorsBefore = h.colors;

    testcore::reset();
    testcore::faults().allocLimit = fuzz::kAllocLimit;
    testcore::faults().shortWriteAt = shortWriteAt;
    testcore::faults().failOpen = failOpen;
    testcore::addFile(kOutName, std::vector<uint8_t>(kExisting, kExisting + sizeof kExisting));

    int32_t rc = fltSave(reinterpret_cast<XwdfSaveRequest*>(h.request.data()));

    fuzz::checkReleased(0);
    FUZZ_CHECK(h.bitmap == bitmapBefore, "the module changed the bitmap");
    FUZZ_CHECK(h.conv == convBefore && h.colors == colorsBefore,
               "the module changed ConversionInfo or the colour table");
    FUZZ_CHECK(get32(h.request, XWDF_SAVE_REQUEST_FILE_NAME) == addr(kOutName) && get32(h.request, XWDF_SAVE_REQUEST_BPP) ==
                   static_cast<uint32_t>(reqBpp) && get32(h.request, XWDF_SAVE_REQUEST_FORMAT) ==
                   static_cast<uint32_t>(format),
               "the module changed the request");
    const std::vector<testcore::Call>& log = testcore::log();
    const std::vector<uint8_t>& out = testcore::file(kOutName);
    bool untouched = out.size() == sizeof kExisting && memcmp(out.data(), kExisting, 8) == 0;

    // The bitmap's depth is judged first: the request's flags must be as they were, with no
    // callback made and no call to the core.
    if (!supportedDepth(hostBpp)) {
        FUZZ_CHECK(rc == RESULT_BAD_BPP, "bitmap of %d bpp: %d", hostBpp, rc);
        FUZZ_CHECK(get32(h.request, XWDF_SAVE_REQUEST_FLAGS) == flags, "flags changed");
        FUZZ_CHECK(h.prepares == 0 && log.empty(), "work done for an unsupported bitmap");
        return 0;
    }
    FUZZ_CHECK(get32(h.request, XWDF_SAVE_REQUEST_FLAGS) == (flags | kFlagConverting), "flags %x from %x",
               get32(h.request, XWDF_SAVE_REQUEST_FLAGS), flags);
    // An unknown format counts as success with nothing done, but the converting flag has been set
    // by then.
    if (format != FORMAT_XWD_X10 && format != FORMAT_XWD_X11) {
        FUZZ_CHECK(rc == RESULT_OK, "format %d: %d", format, rc);
        FUZZ_CHECK(h.prepares == 0 && log.empty(), "work done for format %d", format);
        return 0;
    }
    FUZZ_CHECK(h.prepares == 1 && h.releases == 1, "%d PrepareSave, %d ReleaseSave calls",
               h.prepares, h.releases);
    FUZZ_CHECK(h.depthAsked == depth, "depth %d asked, expected %d", h.depthAsked, depth);
    if (h.prepareResult < 1) {
        FUZZ_CHECK(rc == h.prepareResult, "PrepareSave %d, fltSave %d", h.prepareResult, rc);
        FUZZ_CHECK(log.empty() && h.fetched.empty(), "work done after PrepareSave failed");
        return 0;
    }
    // The requested depth is refused only after PrepareSave, so both callbacks have run by now,
    // yet the existing file must be intact.
    if (!supportedDepth(reqBpp)) {
        FUZZ_CHECK(rc == RESULT_BAD_BPP, "request of %d bpp: %d", reqBpp, rc);
        FUZZ_CHECK(untouched && h.fetched.empty(), "a refused depth touched the file");
        return 0;
    }
    int opens = 0;
    for (const testcore::Call& c : log) opens += c.op == testcore::Op::Open;
    FUZZ_CHECK(opens == 1 && log[0].op == testcore::Op::Open, "%d opens", opens);
    FUZZ_CHECK(log[0].a == 0x8302 && log[0].b == 0x80 && log[0].name == kOutName,
               "created with %llx %llx", static_cast<unsigned long long>(log[0].a),
               static_cast<unsigned long long>(log[0].b));
    if (failOpen) {
        FUZZ_CHECK(rc == RESULT_CREATE_FAILED, "open failed: %d", rc);
        FUZZ_CHECK(h.fetched.empty() && log.size() == 1, "work done without a file");
        return 0;
    }
    int32_t handle = static_cast<int32_t>(log[0].result);
    fuzz::checkFileCalls(handle, h.rowBytes < 0);
    FUZZ_CHECK(log.back().op == testcore::Op::Close, "the save does not end with the close");
    bool shortWrite = false;
    for (const testcore::Call& c : log)
        if (c.op == testcore::Op::Write) {
            FUZZ_CHECK(!shortWrite, "a write after a short write");
            // A write that took fewer bytes than asked must be the last one.
            shortWrite = c.result != c.a;
        }

    // A failed write outranks the callback's answer. A FetchRow answer below 1 is returned as it
    // is, while 2 or 5 ends the rows early and the save still succeeds.
    int32_t want = shortWrite ? RESULT_WRITE_FAILED
                   : h.fetchStopped < 1 ? h.fetchStopped
                                       : RESULT_OK;
    // From width 0x40000000 on, 4 bytes per pixel no longer fit in 32 bits. The exact result is
    // left open there, as long as it is one of the module's codes.
    bool hugeWidth = depth == 32 && uint64_t{width} * 4 > 0xFFFFFFFFull;
    if (hugeWidth)
        FUZZ_CHECK(fuzz::isModuleCode(rc), "width %u at 32 bits: %d", width, rc);
    else
        FUZZ_CHECK(rc == want, "fltSave returned %d, expected %d", rc, want);

    // The file: header, colormap, then the rows in the order fetched.
    bool x11 = format == FORMAT_XWD_X11;
    size_t colors = depth <= 8 ? size_t{1} << depth : x11 ? 0 : 256;
    // Offset of the first row: 101 + 12 * 256 = 3173 for X11 at 8 bits, 40 + 8 * 256 = 2088 for
    // X10, and 101 for X11 at 32 bits, which has no colormap.
    size_t head = x11 ? 101 + 12 * colors : 40 + 8 * colors;
    // The row whose answer stopped the save is not written: stopping at call 3 means four fetches
    // and three rows in the file.
    size_t written = h.fetched.size() - (h.fetchStopped != 1 ? 1 : 0);
    size_t rowLen = h.rowBytes > 0 ? static_cast<size_t>(h.rowBytes) : 0;
    FUZZ_CHECK(out.size() <= head + written * rowLen,
               "file of %zu bytes: more than header and colormap (%zu) and %zu rows of %zu",
               out.size(), head, written, rowLen);
    // With rows of 8 bytes, byte head + 19 is byte 3 of the third row fetched. The size check
    // above keeps k inside the fetched rows, and keeps the loop from running, and so dividing by
    // zero, when rowLen is 0.
    for (size_t i = head; i < out.size(); ++i) {
        size_t k = (i - head) / rowLen, x = (i - head) % rowLen;
        FUZZ_CHECK(out[i] == h.pixel(static_cast<uint32_t>(h.fetched[k]), static_cast<uint32_t>(x)),
                   "file byte %zu is not byte %zu of fetched row %d", i, x, h.fetched[k]);
    }
    if (rc == RESULT_OK)
        FUZZ_CHECK(out.size() == head + written * rowLen, "file of %zu bytes, expected %zu",
                   out.size(), head + written * rowLen);

    // A whole save of a consistent host loads back as the rows fetched.
    bool consistent = rc == RESULT_OK && written == h.bitmapHeight && h.bitmapHeight > 0 &&
                      convHeight == h.bitmapHeight && width > 0 && h.rowBytes == natural;
    if (!consistent) return 0;
    // out refers to the test core's own file, so the bytes are copied before the core is reset.
    std::vector<uint8_t> saved = out;
    testcore::reset();
    testcore::addFile("back.xwd", saved);
    std::vector<uint8_t> load(XWDF_LOAD_REQUEST_END, 0), bitmap(kBitmapBytes, 0);
    LoadBack lb{{}, static_cast<uint32_t>(rowLen)};
    static const char kBack[] = "back.xwd";
    put32(load, XWDF_LOAD_REQUEST_FILE_NAME, addr(kBack));
    put32(load, XWDF_LOAD_REQUEST_BITMAP, addr(bitmap.data()));
    // Going through the typedef makes the compiler check collect's signature; putFn would accept
    // any pointer.
    XwdfRowSink sinkFn = &collect;
    putFn(load, XWDF_LOAD_REQUEST_ROW_SINK, sinkFn);
    put32(load, XWDF_LOAD_REQUEST_USER_DATA, addr(&lb));
    int32_t back = fltLoad(reinterpret_cast<XwdfLoadRequest*>(load.data()));
    fuzz::checkReleased(0);
    FUZZ_CHECK(back == RESULT_OK, "the saved file loads back with %d", back);
    FUZZ_CHECK(lb.rows.size() == h.bitmapHeight, "%zu rows loaded back of %u", lb.rows.size(),
               h.bitmapHeight);
    // Only the pixels count: what follows them in a row is padding.
    uint64_t bits = uint64_t{width} * depth;
    size_t whole = static_cast<size_t>(bits / 8);
    // Keeps the used high bits of the last byte. A 10-pixel row of 1 bit has whole = 1 and a mask
    // of 0xC0; when the bits fill whole bytes the mask is 0 and nothing further is compared.
    uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> (bits % 8));
    for (size_t k = 0; k < lb.rows.size(); ++k)
        for (size_t x = 0; x <= whole && x < rowLen; ++x) {
            uint8_t mask = x < whole ? 0xFF : lastMask;
            // Rows load back in file order, which is the order they were fetched, so fetched[k] is
            // the right row for bottom-up bitmaps too.
            uint8_t want = h.pixel(static_cast<uint32_t>(h.fetched[k]), static_cast<uint32_t>(x));
            FUZZ_CHECK(((lb.rows[k][x] ^ want) & mask) == 0,
                       "row %zu byte %zu loads back as %02x, saved %02x", k, x, lb.rows[k][x], want);
        }
    const testcore::Palette* pal = testcore::palette(get32(bitmap, XWDF_HOST_BITMAP_PALETTE));
    if (depth <= 8) {
        FUZZ_CHECK(pal != nullptr && pal->source == testcore::Op::TablePalette &&
                       pal->rgbquads.size() == 4 * colors,
                   "palette of the saved file");
        // Three bytes of each four-byte entry must survive the trip; the fourth is not compared.
        for (size_t i = 0; i < colors; ++i)
            for (size_t c = 0; c < 3; ++c)
                FUZZ_CHECK(pal->rgbquads[4 * i + c] == h.colors[XWDF_COLOR_TABLE_ENTRIES + 4 * i + c],
                           "palette entry %zu loads back changed", i);
    } else {
        FUZZ_CHECK(get32(bitmap, XWDF_HOST_BITMAP_PALETTE) == 0, "a 32-bit file loads with a palette");
    }
    return 0;
}
