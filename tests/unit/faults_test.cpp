// Every fault in turn. Each real-tool file of tests/fuzz/seeds/load (every
// layout: Z and XY at each depth real tools write, XYBitmap, X10 Z and XY) is
// loaded once cleanly to count its core calls and rows, and then again with
// each one failing: the n-th coreAlloc, a short n-th coreRead, the palette
// service, the open, and RowSink answering 0, -1 and 2 at each row. Each save
// at every depth in both formats gets the same: each coreAlloc, a short n-th
// coreWrite, the create, PrepareSave answering 0, -1 and 2, and FetchRow
// answering 0, -1 and 2 at each row. After every fault the result must be
// the one the contract gives, nothing stays allocated or open, and the
// releases come in their order: the input closed before the header block is
// freed, the output closed before ReleaseSave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/testcore/testcore.h"
#include "tests/unit/hostrec.h"
#include "tests/unit/seeds.h"

namespace {

using testcore::Op;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPaletteBefore = 0xC0FFEE11u;
constexpr const char* kIn = "in.xwd";
constexpr const char* kOut = "out.xwd";

std::string seedsDir() { return seeds::loadSeedsDir(); }

std::vector<std::pair<std::string, Bytes>> realFiles() { return seeds::realFiles(); }

int countOf(Op op) { return static_cast<int>(testcore::calls(op).size()); }

// Nothing held, nothing released twice.
void expectReleased(const std::string& what) {
    EXPECT_EQ(testcore::liveBlocks(), 0) << what << "\n" << testcore::dump();
    EXPECT_EQ(testcore::openHandles(), 0) << what << "\n" << testcore::dump();
    EXPECT_EQ(testcore::badFrees(), 0) << what;
    EXPECT_EQ(testcore::badCloses(), 0) << what;
}

// --- loads -------------------------------------------------------------------

struct LoadOutcome {
    int32_t rc;
    int rows;
    uint32_t palette;
};

LoadOutcome runLoad(const Bytes& file, const testcore::Faults& faults, int32_t stopAt = -1,
                    int32_t stopResult = 1) {
    testcore::reset();
    testcore::addFile(kIn, file);
    testcore::faults() = faults;
    hostrec::HostBitmap bitmap;
    bitmap.setPalette(kPaletteBefore);
    hostrec::LoadRequest req;
    req.setFileName(kIn);
    req.setBitmap(&bitmap);
    hostrec::RowCollector rows;
    rows.stopAtIndex = stopAt;
    rows.stopResult = stopResult;
    rows.attach(req);
    int32_t rc = hostrec::checkedLoad(req, bitmap);
    return {rc, static_cast<int>(rows.rows.size()), bitmap.palette()};
}

// The load's releases: the close, then the header block (the first block
// asked for) as the very last call; every other block before the close.
void expectLoadOrder(const std::string& what) {
    const std::vector<testcore::Call>& log = testcore::log();
    ASSERT_FALSE(log.empty()) << what;
    std::vector<testcore::Call> allocs = testcore::calls(Op::Alloc);
    bool haveHeader = !allocs.empty() && allocs[0].result != 0;
    size_t n = log.size();
    if (haveHeader) {
        ASSERT_GE(n, 2u) << what;
        EXPECT_EQ(log[n - 2].op, Op::Close) << what << "\n" << testcore::dump();
        EXPECT_EQ(log[n - 1].op, Op::Free) << what << "\n" << testcore::dump();
        EXPECT_EQ(log[n - 1].a, allocs[0].result) << what << ": the last free is not the header block";
    } else if (log[0].op == Op::Open && log[0].result >= 0) {
        EXPECT_EQ(log[n - 1].op, Op::Close) << what << "\n" << testcore::dump();
    }
}

// Where the colormap step of a clean load ends, as an index into its log: at
// the palette service, or, when none is called, at the last read before the
// pixel data. A fault up to there leaves the host's palette untouched; one
// after it, the palette the clean load gave.
size_t colormapStepEnd(const Bytes& file) {
    auto be = [&](size_t off, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | file.at(off + i);
        return uint64_t{v};
    };
    bool x11 = file.at(7) == 7;
    uint64_t pixels = x11 ? be(0, 4) + be(76, 4) * 12 : be(0, 4) + be(38, 2) * 8;
    const std::vector<testcore::Call>& log = testcore::log();
    size_t end = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        Op op = log[i].op;
        if (op == Op::GrayPalette || op == Op::ColorPalette || op == Op::TablePalette) return i;
        if (op == Op::Read && static_cast<uint64_t>(log[i].b) < pixels) end = i;
    }
    return end;
}

// Index in the log of the n-th call (1-based) of kind `op`.
size_t indexOfCall(const std::vector<testcore::Call>& log, Op op, int n) {
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].op == op && --n == 0) return i;
    return log.size();
}

TEST(Faults, EveryFaultOfEveryLoadOfRealToolFiles) {
    std::vector<std::pair<std::string, Bytes>> files = realFiles();
    ASSERT_GE(files.size(), 15u) << "real-tool files missing in " << seedsDir();
    int faults = 0;
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        LoadOutcome clean = runLoad(file, {});
        ASSERT_EQ(clean.rc, RESULT_OK) << testcore::dump();
        expectReleased(name + " clean");
        const int allocs = countOf(Op::Alloc);
        const std::vector<testcore::Call> reads = testcore::calls(Op::Read);
        const std::vector<testcore::Call> cleanLog = testcore::log();
        const size_t paletteSet = colormapStepEnd(file);
        auto paletteAfter = [&](Op op, int n) {
            return indexOfCall(cleanLog, op, n) <= paletteSet ? kPaletteBefore : clean.palette;
        };
        const bool paletteBuilt = clean.palette != 0 && clean.palette != kPaletteBefore;
        Op paletteOp = Op::Open;
        for (const testcore::Call& c : testcore::log())
            if (c.op == Op::GrayPalette || c.op == Op::ColorPalette || c.op == Op::TablePalette)
                paletteOp = c.op;
        ASSERT_GT(clean.rows, 0);

        for (int n = 1; n <= allocs; ++n, ++faults) {
            std::string what = name + ": coreAlloc " + std::to_string(n) + " fails";
            testcore::Faults f;
            f.failAllocAt = n;
            LoadOutcome o = runLoad(file, f);
            EXPECT_EQ(o.rc, RESULT_NO_MEMORY) << what;
            EXPECT_EQ(o.rows, 0) << what;
            EXPECT_EQ(o.palette, paletteAfter(Op::Alloc, n)) << what;
            expectReleased(what);
            expectLoadOrder(what);
        }
        // Reads 1 and 2 are the signature, 3 the fixed header: a fixed header
        // cut short behind a little-endian signature is no XWD file.
        const bool littleEndian = file[4] != 0;
        for (size_t n = 1; n <= reads.size(); ++n) {
            if (reads[n - 1].a == 0) continue;  // a read of nothing cannot come up short
            ++faults;
            std::string what = name + ": coreRead " + std::to_string(n) + " short";
            testcore::Faults f;
            f.shortReadAt = static_cast<int>(n);
            LoadOutcome o = runLoad(file, f);
            EXPECT_EQ(o.rc, littleEndian && n == 3 ? RESULT_BAD_FORMAT : RESULT_READ_FAILED)
                << what;
            EXPECT_LT(o.rows, clean.rows) << what;
            EXPECT_EQ(o.palette, paletteAfter(Op::Read, static_cast<int>(n))) << what;
            expectReleased(what);
            expectLoadOrder(what);
        }
        if (paletteOp != Op::Open) {
            ++faults;
            testcore::Faults f;
            f.failGray = paletteOp == Op::GrayPalette;
            f.failColor = paletteOp == Op::ColorPalette;
            f.failTable = paletteOp == Op::TablePalette;
            std::string what = name + ": " + testcore::opName(paletteOp) + " palette returns 0";
            LoadOutcome o = runLoad(file, f);
            EXPECT_EQ(o.rc, RESULT_BAD_FORMAT) << what;
            EXPECT_EQ(o.rows, 0) << what;
            EXPECT_EQ(o.palette, kPaletteBefore) << what;
            expectReleased(what);
            expectLoadOrder(what);
        } else {
            EXPECT_FALSE(paletteBuilt);
        }
        {
            ++faults;
            testcore::Faults f;
            f.failOpen = true;
            LoadOutcome o = runLoad(file, f);
            EXPECT_EQ(o.rc, RESULT_OPEN_FAILED);
            EXPECT_EQ(testcore::log().size(), 1u) << testcore::dump();
            expectReleased(name + ": open fails");
        }
        for (int row = 0; row < clean.rows; ++row)
            for (int32_t answer : {0, -1, 2}) {
                ++faults;
                std::string what = name + ": RowSink answers " + std::to_string(answer) +
                                   " at row " + std::to_string(row);
                LoadOutcome o = runLoad(file, {}, row, answer);
                EXPECT_EQ(o.rc, answer) << what;
                EXPECT_EQ(o.rows, row + 1) << what;
                EXPECT_EQ(o.palette, clean.palette) << what;
                expectReleased(what);
                expectLoadOrder(what);
            }
    }
    printf("[ faults   ] loads: %d faults injected over %zu real-tool files\n", faults,
           files.size());
}

// --- saves -------------------------------------------------------------------

struct SaveOutcome {
    int32_t rc;
    Bytes file;
    int prepares, releases, fetches;
    bool openAtRelease;  // the output file was still open when ReleaseSave came
};

int gOpenAtRelease = -1;
int32_t HOST_CALL releaseAfterClose(void* bitmap, void** conv, void* flags, void** row,
                                   void** colors) {
    gOpenAtRelease = testcore::openHandles();
    return hostrec::SaveHost::release(bitmap, conv, flags, row, colors);
}

struct SaveCase {
    int32_t format, bpp, orientation;
};

SaveOutcome runSave(const SaveCase& c, const testcore::Faults& faults, int32_t prepareResult = 1,
                    int32_t stopAt = -1, int32_t stopResult = 1) {
    testcore::reset();
    testcore::faults() = faults;
    hostrec::SaveHost h(kOut);
    h.req.setReleaseSave(&releaseAfterClose);
    h.req.setFormat(c.format);
    h.req.setBitsPerPixel(c.bpp);
    h.bitmap.setBitsPerPixel(24);
    h.bitmap.setOrientation(c.orientation);
    int32_t depth = c.bpp <= 8 ? c.bpp : c.format == FORMAT_XWD_X10 ? 8 : 32;
    const int32_t width = 7, height = 4;
    h.setImage(width, height, (width * depth + 31) / 32 * 4);
    for (size_t r = 0; r < h.source.size(); ++r)
        for (size_t j = 0; j < h.source[r].size(); ++j)
            h.source[r][j] = static_cast<uint8_t>(r * 41 + j * 13 + 1);
    for (uint32_t i = 0; i < 256; ++i)
        h.colors.setEntry(i, static_cast<uint8_t>(i), static_cast<uint8_t>(~i),
                          static_cast<uint8_t>(i * 5));
    h.prepareResult = prepareResult;
    h.fetchStopAtIndex = stopAt;
    h.fetchStopResult = stopResult;
    gOpenAtRelease = -1;
    int32_t rc = h.save();
    return {rc, testcore::file(kOut), static_cast<int>(h.prepares.size()),
            static_cast<int>(h.releases.size()), static_cast<int>(h.fetches.size()),
            gOpenAtRelease > 0};
}

void expectSaveEnd(const SaveOutcome& o, const std::string& what) {
    EXPECT_EQ(o.prepares, 1) << what;
    EXPECT_EQ(o.releases, 1) << what;
    EXPECT_FALSE(o.openAtRelease) << what << ": ReleaseSave came before the file was closed";
    expectReleased(what);
    const std::vector<testcore::Call>& log = testcore::log();
    if (!log.empty() && log[0].op == Op::Open && log[0].result >= 0) {
        EXPECT_EQ(log.back().op, Op::Close) << what << "\n" << testcore::dump();
    }
}

TEST(Faults, EveryFaultOfEverySaveAtEveryDepthInBothFormats) {
    int faults = 0, saves = 0;
    for (int32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10})
        for (int32_t bpp : {1, 4, 8, 16, 24, 32})
            for (int32_t orientation : {0, 2}) {
                SaveCase c{format, bpp, orientation};
                std::string name = std::string(format == FORMAT_XWD_X11 ? "X11" : "X10") + " " +
                                   std::to_string(bpp) + " bpp" + (orientation == 2 ? " bottom-up" : "");
                SCOPED_TRACE(name);
                ++saves;
                SaveOutcome clean = runSave(c, {});
                ASSERT_EQ(clean.rc, RESULT_OK) << testcore::dump();
                expectSaveEnd(clean, name + " clean");
                ASSERT_EQ(clean.fetches, 4);
                const int allocs = countOf(Op::Alloc);
                const std::vector<testcore::Call> writes = testcore::calls(Op::Write);
                // Where each row's bytes end in the clean file.
                std::vector<size_t> ends;
                size_t at = 0;
                for (const testcore::Call& w : writes) ends.push_back(at += static_cast<size_t>(w.a));
                ASSERT_EQ(at, clean.file.size());

                for (int n = 1; n <= allocs; ++n, ++faults) {
                    std::string what = name + ": coreAlloc " + std::to_string(n) + " fails";
                    testcore::Faults f;
                    f.failAllocAt = n;
                    SaveOutcome o = runSave(c, f);
                    EXPECT_EQ(o.rc, RESULT_NO_MEMORY) << what;
                    expectSaveEnd(o, what);
                }
                for (size_t n = 1; n <= writes.size(); ++n, ++faults) {
                    std::string what = name + ": coreWrite " + std::to_string(n) + " short";
                    testcore::Faults f;
                    f.shortWriteAt = static_cast<int>(n);
                    SaveOutcome o = runSave(c, f);
                    EXPECT_EQ(o.rc, RESULT_WRITE_FAILED) << what;
                    // What was written stays: everything before, and the short write's bytes.
                    size_t kept = ends[n - 1] - 1;
                    EXPECT_EQ(o.file, Bytes(clean.file.begin(), clean.file.begin() + kept)) << what;
                    EXPECT_EQ(countOf(Op::Write), static_cast<int>(n)) << what << ": wrote on";
                    expectSaveEnd(o, what);
                }
                {
                    ++faults;
                    testcore::Faults f;
                    f.failOpen = true;
                    SaveOutcome o = runSave(c, f);
                    EXPECT_EQ(o.rc, RESULT_CREATE_FAILED) << name;
                    EXPECT_EQ(o.fetches, 0) << name;
                    expectSaveEnd(o, name + ": create fails");
                }
                for (int32_t answer : {0, -1, 2}) {
                    ++faults;
                    std::string what = name + ": PrepareSave answers " + std::to_string(answer);
                    SaveOutcome o = runSave(c, {}, answer);
                    EXPECT_EQ(o.rc, answer < 1 ? answer : RESULT_OK) << what;
                    if (answer < 1) {
                        EXPECT_EQ(o.fetches, 0) << what;
                        EXPECT_EQ(countOf(Op::Open), 0) << what;
                    } else {
                        EXPECT_EQ(o.file, clean.file) << what;
                    }
                    expectSaveEnd(o, what);
                }
                // The header and the colormap come before the rows: the
                // writes before the last four.
                size_t head = ends[writes.size() - 5];
                size_t row = (clean.file.size() - head) / 4;
                for (int k = 0; k < 4; ++k)
                    for (int32_t answer : {0, -1, 2}) {
                        ++faults;
                        std::string what = name + ": FetchRow answers " + std::to_string(answer) +
                                           " at call " + std::to_string(k + 1);
                        int32_t index = orientation == 2 ? 3 - k : k;
                        SaveOutcome o = runSave(c, {}, 1, index, answer);
                        EXPECT_EQ(o.rc, answer < 1 ? answer : RESULT_OK) << what;
                        EXPECT_EQ(o.fetches, k + 1) << what;
                        EXPECT_EQ(o.file, Bytes(clean.file.begin(), clean.file.begin() + head + k * row))
                            << what;
                        expectSaveEnd(o, what);
                    }
            }
    printf("[ faults   ] saves: %d faults injected over %d saves (2 formats, 6 depths, 2 row orders)\n",
           faults, saves);
}

}  // namespace
