// Every way out of a save: its result, the file it leaves, the callbacks it
// made, and that the output file is closed and ReleaseSave runs exactly once.
#include <stdint.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "filter/xwdfilter.h"
#include "tests/testcore/testcore.h"
#include "tests/unit/hostrec.h"
#include "tests/unit/writer_support.h"
#include "filter/boundary.h"
#include "writer/writer.h"

using namespace writertest;
using testcore::Op;

namespace {

// Drives a save through each listed way of stopping and compares what is left behind: result code,
// file length, callbacks and core calls. A table entry changes a host that prepare has already
// filled, save() runs it, and the recorded fetches, prepares, releases and events are checked
// against the entry. Later tests look at the bytes kept after a stop, call the two writers without
// the surrounding save, and try a width too large for the header. Faults, files and the call log
// live in a shared core, so the looping tests reset it on each pass.
const std::vector<uint8_t> kOldFile = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// Expected file length in parts: header (H), colormap (C) and rows (R) of an
// 8-bit save, less `cut` bytes. keepsOld: the file is not opened at all.
struct Length {
    // The first three are multipliers, so one entry serves both formats. {1, 1, 3, 0} means 101 +
    // 3072 + 12 = 3185 bytes for X11 and 40 + 2048 + 12 = 2100 for X10.
    int h, c, r, cut;
    bool keepsOld;
};
// The zeros are not read, as keepsOld is tested before the length is worked out.
constexpr Length kOld{0, 0, 0, 0, true};

struct Case {
    const char* what;
    // Runs after reset and prepare, so it can override a prepared value or arm a fault in the
    // core.
    std::function<void(hostrec::SaveHost&)> setup;
    int32_t result;
    Length length;
    // Counts the call that stops the save as well: a stop on the second row means 2 fetches but
    // only one row written.
    size_t fetches;
    // Counts attempts, so a failing open is 1 here although it yields no handle.
    size_t opens;
    int writes;  // coreWrite calls made
};

// Writes are numbered from 1: header, colormap, then the three rows as 3 to 5. A short write at 3
// therefore leaves header, colormap and the first row less one byte, 101 + 3072 + 4 - 1 = 3176
// bytes for X11. PrepareSave and FetchRow results of 0 or below come back unchanged, while those
// above 1 end as RESULT_OK.
const Case kCases[] = {
    {"PrepareSave 0", [](hostrec::SaveHost& h) { h.prepareResult = 0; }, 0, kOld, 0, 0, 0},
    {"PrepareSave -1", [](hostrec::SaveHost& h) { h.prepareResult = -1; }, -1, kOld, 0, 0, 0},
    {"PrepareSave 3", [](hostrec::SaveHost& h) { h.prepareResult = 3; }, RESULT_OK,
     {1, 1, 3, 0, false}, 3, 1, 5},
    {"PrepareSave 5", [](hostrec::SaveHost& h) { h.prepareResult = 5; }, RESULT_OK,
     {1, 1, 3, 0, false}, 3, 1, 5},
    {"bits per pixel 2", [](hostrec::SaveHost& h) { h.req.setBitsPerPixel(2); },
     RESULT_BAD_BPP, kOld, 0, 0, 0},
    {"bits per pixel 0", [](hostrec::SaveHost& h) { h.req.setBitsPerPixel(0); },
     RESULT_BAD_BPP, kOld, 0, 0, 0},
    {"bits per pixel 33", [](hostrec::SaveHost& h) { h.req.setBitsPerPixel(33); },
     RESULT_BAD_BPP, kOld, 0, 0, 0},
    {"bits per pixel -1", [](hostrec::SaveHost& h) { h.req.setBitsPerPixel(-1); },
     RESULT_BAD_BPP, kOld, 0, 0, 0},
    {"open fails", [](hostrec::SaveHost&) { testcore::faults().failOpen = true; },
     RESULT_CREATE_FAILED, kOld, 0, 1, 0},
    // The header block ends in the window name's NUL (X11), so a write one
    // byte short loses exactly that byte.
    {"header write short", [](hostrec::SaveHost&) { testcore::faults().shortWriteAt = 1; },
     RESULT_WRITE_FAILED, {1, 0, 0, 1, false}, 0, 1, 1},
    {"colormap write short", [](hostrec::SaveHost&) { testcore::faults().shortWriteAt = 2; },
     RESULT_WRITE_FAILED, {1, 1, 0, 1, false}, 0, 1, 2},
    {"first row write short", [](hostrec::SaveHost&) { testcore::faults().shortWriteAt = 3; },
     RESULT_WRITE_FAILED, {1, 1, 1, 1, false}, 1, 1, 3},
    {"last row write short", [](hostrec::SaveHost&) { testcore::faults().shortWriteAt = 5; },
     RESULT_WRITE_FAILED, {1, 1, 3, 1, false}, 3, 1, 5},
    {"FetchRow 0 on the second row",
     [](hostrec::SaveHost& h) { h.fetchStopAtIndex = 1; h.fetchStopResult = 0; },
     0, {1, 1, 1, 0, false}, 2, 1, 3},
    {"FetchRow 2 on the second row",
     [](hostrec::SaveHost& h) { h.fetchStopAtIndex = 1; h.fetchStopResult = 2; },
     RESULT_OK, {1, 1, 1, 0, false}, 2, 1, 3},
    {"FetchRow -7 on the first row",
     [](hostrec::SaveHost& h) { h.fetchStopAtIndex = 0; h.fetchStopResult = -7; },
     -7, {1, 1, 0, 0, false}, 1, 1, 2},
    {"height 0", [](hostrec::SaveHost& h) { h.bitmap.setHeight(0); h.conv.setHeight(0); },
     RESULT_OK, {1, 1, 0, 0, false}, 0, 1, 2},
};

TEST_F(WriterTest, EveryWayOut) {
    for (int32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10}) {
        // The X11 header has one byte more than its 100 fixed ones, the NUL of the empty name; the
        // X10 header is 40 bytes with no name.
        const size_t header = format == FORMAT_XWD_X11 ? 101 : 40;
        const size_t colormap = format == FORMAT_XWD_X11 ? 256 * 12 : 256 * 8;
        const size_t row = 4;
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "format " << format << ": " << c.what);
            testcore::reset();
            // Known old content lets the test tell a file that was left alone from one that was
            // opened and cut to nothing.
            testcore::addFile(kOut, kOldFile);
            hostrec::SaveHost h(kOut);
            prepare(h, format, 8, 4, 3, 4);
            c.setup(h);

            int32_t rc = h.save();

            EXPECT_EQ(rc, c.result);
            const std::vector<uint8_t>& f = out();
            if (c.length.keepsOld) {
                EXPECT_EQ(f, kOldFile);
            } else {
                EXPECT_EQ(f.size(), c.length.h * header + c.length.c * colormap +
                                        c.length.r * row - c.length.cut);
            }
            EXPECT_EQ(h.fetches.size(), c.fetches);
            EXPECT_EQ(testcore::calls(Op::Open).size(), c.opens);
            EXPECT_EQ(static_cast<int>(testcore::calls(Op::Write).size()), c.writes);
            // Closed once when opened; never closed when the open failed.
            size_t handlesGot = 0;
            // The comparison adds 1 for a valid handle and 0 for a failed open, so the expected
            // number of closes follows from the opens themselves.
            for (const testcore::Call& o : testcore::calls(Op::Open)) handlesGot += o.result >= 0;
            EXPECT_EQ(testcore::calls(Op::Close).size(), handlesGot);
            EXPECT_EQ(testcore::openHandles(), 0);

            // These two stop the test on failure because element 0 of both lists is read below.
            // The release is expected even when PrepareSave itself refused.
            ASSERT_EQ(h.prepares.size(), 1u);
            ASSERT_EQ(h.releases.size(), 1u);
            EXPECT_EQ(h.events.back(), 'R');
            EXPECT_EQ(h.events.front(), 'P');
            const auto& p = h.prepares[0];
            const auto& r = h.releases[0];
            EXPECT_EQ(r.bitmap, h.bitmap.ptr());
            // The release has to get back the same slots that PrepareSave was given, otherwise the
            // host could not free what it stored there.
            EXPECT_EQ(r.convSlot, p.convSlot);
            EXPECT_EQ(r.flags, h.req.flagsAddress());
            EXPECT_EQ(r.rowSlot, p.rowSlot);
            EXPECT_EQ(r.colorSlot, p.colorSlot);
        }
    }
}

// A stopped save keeps every row written before the stop, intact.
TEST_F(WriterTest, StoppedSaveKeepsTheRowsBeforeTheStop) {
    for (int32_t result : {0, 2}) {
        for (int32_t orientation : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "result " << result << " orientation "
                                            << orientation);
            testcore::reset();
            hostrec::SaveHost h(kOut);
            prepare(h, FORMAT_XWD_X11, 4, 8, 4, 4);
            h.bitmap.setOrientation(orientation);
            // With four rows, orientation 2 fetches 3, 2, 1, 0 and the others 0, 1, 2, 3, so the
            // second fetch asks for index 2 or 1.
            size_t second = orientation == 2 ? 2 : 1;  // bitmap index fetched second
            h.fetchStopAtIndex = static_cast<int32_t>(second);
            h.fetchStopResult = result;
            EXPECT_EQ(h.save(), result == 0 ? 0 : RESULT_OK);
            const std::vector<uint8_t>& f = out();
            // Eight pixels of 4 bits make a 4-byte row, and one such row follows the header and
            // colormap.
            ASSERT_EQ(f.size(), firstRowX11(4) + 4);
            EXPECT_EQ(slice(f, firstRowX11(4), 4), h.source[orientation == 2 ? 3 : 0]);
        }
    }
}

// Called without fltSave in front: the writer sets the flag bit itself, and
// turns a FetchRow stop above 1 into exactly RESULT_OK.
TEST_F(WriterTest, WritersOnTheirOwn) {
    struct Case {
        const char* name;
        int32_t (*save)(const SaveJob&);
        int32_t format;
    };
    const Case cases[] = {{"saveX11", saveX11, FORMAT_XWD_X11},
                          {"saveX10", saveX10, FORMAT_XWD_X10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcore::reset();
        hostrec::SaveHost h(kOut);
        prepare(h, c.format, 8, 4, 3, 4);
        // The writer is expected to add 0x1000 to this: 0x21 becomes 0x1021, both in the call to
        // FetchRow and in the request itself.
        h.req.setFlags(0x21);
        h.fetchStopAtIndex = 1;
        h.fetchStopResult = 7;
        SaveJob job = readSaveJob(h.req.ptr(), h.conv.ptr(), h.rowBuffer.data(), h.colors.ptr());
        EXPECT_EQ(c.save(job), RESULT_OK);
        ASSERT_EQ(h.fetches.size(), 2u);
        EXPECT_EQ(h.fetches[0].flags, 0x1021);
        EXPECT_EQ(h.req.flags(), 0x1021u);
        // Two fetches with no P or R: preparing and releasing belong to the save around the
        // writers, not to the writers.
        EXPECT_EQ(h.events, "FF");
    }
}

// A 32-bit row of more than 2^32 bytes cannot be described: nothing is written.
TEST_F(WriterTest, X11WidthWhoseRowsDoNotFitIsRefused) {
    hostrec::SaveHost h(kOut);
    prepare(h, FORMAT_XWD_X11, 32, 0, 0, 4);
    // 0x40000000 pixels of 4 bytes make 0x100000000, one more than 32 bits can hold; cut to 32
    // bits it would read as 0. The width is set after prepare, which is given no rows or columns.
    h.conv.setWidth(0x40000000);
    EXPECT_EQ(h.save(), RESULT_BAD_ARGUMENT);
    EXPECT_TRUE(out().empty());
    EXPECT_TRUE(h.fetches.empty());
    // The refusal comes after PrepareSave, so the host still gets its one release.
    EXPECT_EQ(h.releases.size(), 1u);
}

}  // namespace
