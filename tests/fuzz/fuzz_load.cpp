// fltLoad of arbitrary bytes. The host first asks fltInfo for the
// description, then loads; its RowSink reads every row to the full length the
// description announces, so a row buffer shorter than that shows under the
// address sanitizer (the test core hands out blocks of exactly the size asked).
// Where the core refuses nothing, the verdict on the bytes gives fltLoad's code.
#include <string.h>

#include "filter/load.h"
#include "tests/fuzz/harness.h"
#include "host/records/contract.h"
#include "xwd/verdict.h"

namespace {

constexpr uint32_t kSinkArg = 0x5EEDF00Du;
// Marks a palette field the module has not written yet. Zero cannot serve, because it is a valid
// answer meaning no palette.
constexpr uint32_t kPaletteBefore = 0xDEADBEEFu;

// The state of one load, shared between load(), which sets the stop row and mask, and the
// callback, which counts rows and gathers digests. Nothing resets the counts, so every load needs
// a new Sink from describedSink.
struct Sink {
    hostrec::HostBitmap* bitmap = nullptr;
    bool described = false;
    uint32_t height = 0;    // rows the description announces
    uint64_t rowBytes = 0;  // bytes of one row as described
    uint32_t width = 0, bpp = 0;
    int32_t rows = 0;
    // The default of -1 equals no row index, so every row is answered with 1, which means go on.
    int32_t stopAt = -1, stopAnswer = 1;  // the RowSink's answer on row stopAt
    uint32_t palette = 0;
    uint8_t lastMask = 0xFF;       // pixel bits of a row's last described byte
    std::vector<uint32_t> digests;  // of each row's pixel bytes
};

// Rows as the description announces them: depth 8 or less packed and padded
// to whole bytes, deeper ones 4 bytes per pixel.
uint64_t describedRowBytes(uint32_t width, uint32_t bpp) {
    // Ten pixels of 1 bit take 2 bytes; three pixels at 32 bits take 12. Widening to 64 bits first
    // keeps a huge width from wrapping to a small row.
    return bpp <= 8 ? (uint64_t{width} * bpp + 7) / 8 : uint64_t{width} * 4;
}
uint8_t lastByteMask(uint32_t width, uint32_t bpp) {
    // Despite its name, spare counts the bits in use in the last byte. Ten 1-bit pixels leave 2,
    // and 0xFF00 shifted right by 2 ends in C0, which keeps the two top bits. Zero means the last
    // byte is full.
    uint32_t spare = bpp <= 8 ? static_cast<uint32_t>(uint64_t{width} * bpp % 8) : 0;
    return spare == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> spare);
}

int32_t HOST_CALL sink(uint32_t userData, void* bitmap, const uint8_t* row, int32_t flags,
                      int32_t index, int32_t count, uint32_t sinkArg) {
    // userData is 32 bits wide and carries the address of the Sink, so that address has to fit in
    // it.
    Sink* s = reinterpret_cast<Sink*>(static_cast<uintptr_t>(userData));
    FUZZ_CHECK(s->described, "a row delivered from a file fltInfo did not describe");
    FUZZ_CHECK(bitmap == s->bitmap->ptr(), "RowSink got another bitmap");
    FUZZ_CHECK(sinkArg == kSinkArg, "sinkArg %x", sinkArg);
    FUZZ_CHECK(count == 1, "row count %d", count);
    // Rows must come in order from 0, with none skipped or repeated.
    FUZZ_CHECK(index == s->rows, "row index %d after %d rows", index, s->rows);
    FUZZ_CHECK(static_cast<uint32_t>(index) < s->height, "row %d of an image of %u rows", index,
               s->height);
    // A picture of a single row must carry the first and the last flag together.
    int32_t wantFlags = XWDF_ROW_BASE | (index == 0 ? XWDF_ROW_FIRST : 0) |
                        (static_cast<uint32_t>(index) + 1 == s->height ? XWDF_ROW_LAST : 0);
    FUZZ_CHECK(flags == wantFlags, "row %d flags %x, expected %x", index, flags, wantFlags);
    uint32_t palette = s->bitmap->palette();
    // The host may need the palette as soon as the first row arrives, so it has to be settled by
    // then, if only to 0.
    FUZZ_CHECK(palette != kPaletteBefore, "row %d delivered before the palette was set", index);
    FUZZ_CHECK(palette == 0 || testcore::palette(palette) != nullptr, "palette %x is no palette",
               palette);
    if (index == 0) s->palette = palette;
    FUZZ_CHECK(palette == s->palette, "palette changed during the rows");
    // Stops before the loop below would read a row that no single block could hold, and so bounds
    // the time spent on absurd widths.
    FUZZ_CHECK(s->rowBytes <= fuzz::kAllocLimit,
               "row %d announced as %llu bytes: larger than any block the core gave", index,
               static_cast<unsigned long long>(s->rowBytes));
    FUZZ_CHECK(row != nullptr || s->rowBytes == 0, "null row");
    uint32_t digest = 2166136261u;
    for (uint64_t i = 0; i < s->rowBytes; ++i) {
        // Padding bits in the last byte are no pixels and may differ between routines, so they
        // stay out of the digest. The byte is still read, which lets the address sanitizer see a
        // row that is too short.
        uint8_t b = i + 1 == s->rowBytes ? row[i] & s->lastMask : row[i];
        digest = (digest ^ b) * 16777619u;
    }
    s->digests.push_back(digest);
    s->rows++;
    // The row is counted and digested before the answer, so a stop at row 3 leaves 4 rows counted.
    return index == s->stopAt ? s->stopAnswer : 1;
}

// When fltInfo failed, the sizes passed here mean nothing; described is then false, and the
// callback aborts on any row before using them.
Sink describedSink(hostrec::HostBitmap* bitmap, bool described, uint32_t width, uint32_t height,
                   uint32_t bpp) {
    Sink s;
    s.bitmap = bitmap;
    s.described = described;
    s.height = height;
    s.rowBytes = describedRowBytes(width, bpp);
    s.width = width;
    s.bpp = bpp;
    return s;
}

int32_t load(const std::vector<uint8_t>& f, Sink* s, int32_t stopAt, int32_t stopAnswer,
             Isa isa) {
    testcore::addFile("in.xwd", f);
    s->bitmap->setPalette(kPaletteBefore);
    s->lastMask = lastByteMask(s->width, s->bpp);
    s->stopAt = stopAt;
    s->stopAnswer = stopAnswer;
    hostrec::LoadRequest req;
    static const char kName[] = "in.xwd";
    req.setFileName(kName);
    req.setBitmap(s->bitmap);
    req.setRowSink(&sink);
    req.setSinkArg(kSinkArg);
    req.setUserData(s);
    hostrec::LoadContract contract(req, *s->bitmap);
    XwdfLoadRequest* request = static_cast<XwdfLoadRequest*>(req.ptr());
    int32_t rc = isa == cpuIsa() ? fltLoad(request) : loadWithIsa(request, isa);
    std::string broken = contract.finish(rc);
    FUZZ_CHECK(broken.empty(), "%s", broken.c_str());
    return rc;
}

// The tables are copied out of the call log, so this must run before the next reset.
std::vector<std::vector<uint8_t>> paletteTables() {
    std::vector<std::vector<uint8_t>> t;
    for (const testcore::Call& c : testcore::calls(testcore::Op::TablePalette)) t.push_back(c.table);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> f(data, data + size);

    // What the host is told first.
    testcore::reset();
    testcore::addFile("in.xwd", f);
    int32_t host = testcore::openForHost("in.xwd");
    hostrec::ImageInfo info;
    hostrec::InfoRequest ireq;
    ireq.setFile(host);
    ireq.setInfo(&info);
    int32_t infoRc = fltInfo(static_cast<XwdfInfoRequest*>(ireq.ptr()));
    testcore::closeForHost(host);
    fuzz::checkReleased(0);

    // One input in four also gets a fault or a RowSink that stops, chosen by
    // a hash of the bytes, so the ways out meet odd headers too.
    uint32_t hash = 2166136261u;
    for (uint8_t b : f) hash = (hash ^ b) * 16777619u;
    testcore::reset();
    testcore::faults().allocLimit = fuzz::kAllocLimit;
    int32_t stopAt = -1, stopAnswer = 1;
    bool faulty = false;
    switch (hash % 16) {
    case 0: testcore::faults().failAllocAt = 1 + (hash >> 4) % 6; faulty = true; break;
    case 1: testcore::faults().shortReadAt = 1 + (hash >> 4) % 40; faulty = true; break;
    case 2:
        testcore::faults().failGray = testcore::faults().failColor = testcore::faults().failTable = true;
        faulty = true;
        break;
    case 3:
        stopAt = static_cast<int32_t>((hash >> 4) % 8);
        stopAnswer = (hash >> 8) % 3 == 0 ? 0 : (hash >> 8) % 3 == 1 ? -1 : 2;
        break;
    }
    if (!faulty && stopAt < 0) testcore::faults().allocFill = 0x00;
    hostrec::HostBitmap bitmap;
    Sink s = describedSink(&bitmap, infoRc == RESULT_OK, info.width(), info.height(),
                           info.bitsPerPixel());
    int32_t rc = load(f, &s, stopAt, stopAnswer, cpuIsa());

    fuzz::checkReleased(0);
    bool stopped = stopAt >= 0 && s.rows > stopAt;
    if (stopped)
        FUZZ_CHECK(rc == stopAnswer && s.rows == stopAt + 1,
                   "RowSink answered %d at row %d: fltLoad returned %d after %d rows", stopAnswer,
                   stopAt, rc, s.rows);
    else
        FUZZ_CHECK(rc == RESULT_OK || rc == RESULT_NO_MEMORY || rc == RESULT_READ_FAILED ||
                       rc == RESULT_BAD_FORMAT,
                   "fltLoad returned %d", rc);
    if (infoRc != RESULT_OK && !faulty)
        FUZZ_CHECK(rc == infoRc, "fltInfo said %d, fltLoad %d", infoRc, rc);
    if (infoRc != RESULT_OK) FUZZ_CHECK(rc != RESULT_OK, "fltLoad loads what fltInfo refused");
    if (rc == RESULT_OK)
        FUZZ_CHECK(static_cast<uint32_t>(s.rows) == s.height, "%d rows of %u delivered", s.rows,
                   s.height);
    uint32_t palette = bitmap.palette();
    FUZZ_CHECK(palette == kPaletteBefore || palette == 0 || testcore::palette(palette) != nullptr,
               "palette %x is no palette", palette);

    // The file opened once, read only; closed before the header block goes.
    const std::vector<testcore::Call>& log = testcore::log();
    FUZZ_CHECK(!log.empty() && log[0].op == testcore::Op::Open, "first call is not the open");
    FUZZ_CHECK(log[0].a == XWDF_OPEN_LOAD_FLAGS && log[0].b == XWDF_OPEN_LOAD_PERM, "opened with %llx %llx",
               static_cast<unsigned long long>(log[0].a), static_cast<unsigned long long>(log[0].b));
    int32_t handle = static_cast<int32_t>(log[0].result);
    fuzz::checkFileCalls(handle);
    int64_t headerBlock = 0;
    int opens = 0, closes = 0;
    for (const testcore::Call& c : log) {
        FUZZ_CHECK(c.op != testcore::Op::Write, "fltLoad wrote");
        opens += c.op == testcore::Op::Open;
        closes += c.op == testcore::Op::Close;
        if (c.op == testcore::Op::Alloc && headerBlock == 0) headerBlock = c.result ? c.result : -1;
    }
    FUZZ_CHECK(opens == 1 && closes == 1, "%d opens, %d closes", opens, closes);
    size_t n = log.size();
    if (headerBlock > 0) {
        FUZZ_CHECK(n >= 2 && log[n - 2].op == testcore::Op::Close && log[n - 1].op == testcore::Op::Free &&
                       log[n - 1].a == headerBlock,
                   "the load does not end with the close and then the header block's free");
    } else {
        FUZZ_CHECK(log[n - 1].op == testcore::Op::Close, "the load does not end with the close");
    }

    // Through the plain routines, and whatever the core's fresh blocks held,
    // the host gets the same result, rows and palette: the fast routines
    // agree with the plain ones, and no byte the host reads was left
    // unwritten.
    if (faulty || stopAt >= 0) return 0;

    // The verdict on the bytes, the length known, gives fltLoad's code, but
    // for what only the core decides: a block or a palette it refuses.
    bool coreRefused = false;
    for (const testcore::Call& c : log)
        coreRefused |= c.result == 0 && (c.op == testcore::Op::Alloc || c.op == testcore::Op::GrayPalette ||
                                         c.op == testcore::Op::ColorPalette ||
                                         c.op == testcore::Op::TablePalette);
    Verdict verdict = judgeFile(data, static_cast<uint32_t>(size < 100 ? size : 100), size);
    if (!coreRefused)
        FUZZ_CHECK(loadResultOf(verdict) == rc, "the verdict (kind %d, stage %d, %s) gives %d, fltLoad %d",
                   static_cast<int>(verdict.kind), static_cast<int>(verdict.stage),
                   verdict.field != nullptr ? verdict.field : "no field", loadResultOf(verdict), rc);

    std::vector<std::vector<uint8_t>> tables = paletteTables();
    const testcore::Palette* p1 = testcore::palette(bitmap.palette());
    const testcore::Palette first = p1 != nullptr ? *p1 : testcore::Palette{testcore::Op::Open, 0, {}};
    testcore::reset();
    testcore::faults().allocLimit = fuzz::kAllocLimit;
    testcore::faults().allocFill = 0xFF;
    hostrec::HostBitmap again;
    Sink s2 = describedSink(&again, infoRc == RESULT_OK, s.width, s.height, s.bpp);
    int32_t rc2 = load(f, &s2, -1, 1, Isa::Plain);
    fuzz::checkReleased(0);
    FUZZ_CHECK(rc2 == rc && s2.rows == s.rows,
               "plain routines: %d with %d rows, best (isa %d): %d with %d rows", rc2, s2.rows,
               static_cast<int>(cpuIsa()), rc, s.rows);
    for (size_t r = 0; r < s.digests.size(); ++r)
        FUZZ_CHECK(s.digests[r] == s2.digests[r],
                   "row %zu differs between the best routines (isa %d, fresh blocks 00) and the "
                   "plain ones (fresh blocks ff)", r, static_cast<int>(cpuIsa()));
    FUZZ_CHECK(paletteTables() == tables, "palette table differs between the two loads");
    const testcore::Palette* p2 = testcore::palette(again.palette());
    FUZZ_CHECK((p1 == nullptr) == (p2 == nullptr), "one load made a palette, the other not");
    if (p2 != nullptr)
        FUZZ_CHECK(p2->source == first.source && p2->arg == first.arg &&
                       p2->rgbquads == first.rgbquads,
                   "the two loads made different palettes");
    return 0;
}
