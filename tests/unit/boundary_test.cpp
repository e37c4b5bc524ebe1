// The exported entry points: the signature test, fltLoad's release of what it
// took on each way out, and fltSave's checks and callback protocol.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "filter/xwdfilter.h"
#include "tests/testcore/testcore.h"
#include "tests/unit/fixtures.h"
#include "tests/unit/hostrec.h"

using testcore::Op;

namespace {

// Drives the exported entry points against the in-memory core and checks what they return, what
// they leave in the host's records and which core calls they make. A test resets the core, sets
// faults if it needs them, runs one entry point through runInfo, runLoad, runSave or a host
// object, then reads the call log and the live counts. That state is global, so the fixture clears
// it on both sides of a test, and loops over cases clear it again for each case. The order
// matters: reset also wipes faults, files and the log.
class Boundary : public ::testing::Test {
protected:
    void SetUp() override { testcore::reset(); }
    void TearDown() override { testcore::reset(); }
};

// Takes ints so that the tables can mix character literals with values such as 0xFF, which a list
// of plain chars might refuse as narrowing.
std::vector<uint8_t> bytesOf(std::initializer_list<int> b) {
    return std::vector<uint8_t>(b.begin(), b.end());
}

// A file that starts with `first` and is padded with zeros to 100 bytes, so
// either fixed header reads completely.
std::vector<uint8_t> padded(std::vector<uint8_t> first) {
    // Input of 100 bytes or more passes unchanged; nothing is ever cut off.
    if (first.size() < 100) first.resize(100, 0);
    return first;
}

// The same, padded instead with the rest of a valid fixed header stored
// little-endian: a little-endian signature is taken only with one.
std::vector<uint8_t> paddedLittleEndian(std::vector<uint8_t> first, bool x11) {
    std::vector<uint8_t> h = x11 ? fixtures::littleEndianCopy(fixtures::x11Header(), 100)
                                 : fixtures::littleEndianCopy(fixtures::x10Header(), 40);
    // Lays the case's own bytes over the start of the valid header, so they decide the signature
    // while the fields behind them stay sound. The X10 header is 40 bytes long here and is then
    // filled up to 100 like the others.
    std::copy(first.begin(), first.end(), h.begin());
    return padded(h);
}

struct InfoRun {
    int32_t rc;
    hostrec::ImageInfo info;
};

// Runs fltInfo on an open host handle. The record is filled with 0xAA first, so a caller can tell
// a field that was written from one left alone. The handle is left open on purpose, as fltInfo
// must not close it; the next reset clears it.
InfoRun runInfo(const std::vector<uint8_t>& file) {
    testcore::addFile("in.xwd", file);
    int32_t h = testcore::openForHost("in.xwd");
    hostrec::InfoRequest req;
    InfoRun run;
    run.info.fill(0xAA);
    req.setFile(h);
    req.setInfo(&run.info);
    run.rc = hostrec::checkedInfo(req, run.info);
    return run;
}

// Loads the bytes under the name in.xwd with a fresh bitmap. Pass a collector to look at the rows
// or stop the load; without one, a local collector takes them and they are dropped.
int32_t runLoad(const std::vector<uint8_t>& file, hostrec::RowCollector* rows = nullptr) {
    testcore::addFile("in.xwd", file);
    hostrec::HostBitmap bitmap;
    hostrec::LoadRequest req;
    hostrec::RowCollector local;
    req.setFileName("in.xwd");
    req.setBitmap(&bitmap);
    (rows != nullptr ? rows : &local)->attach(req);
    return hostrec::checkedLoad(req, bitmap);
}

// Finds the first log entry of one kind, matched by handle or by its argument a. When there is
// none it returns the log's size, which callers must rule out before they compare positions.
size_t indexOf(Op op, int64_t arg, bool byHandle) {
    const auto& log = testcore::log();
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].op == op && (byHandle ? log[i].handle == arg : log[i].a == arg)) return i;
    return log.size();
}

// What every way out of fltLoad past the open leaves behind: nothing live, the
// one file opened for reading and closed, and the header block, if one was
// taken, freed after the close.
void expectLoadReleased(uint32_t headerBlockSize) {
    using namespace testcore;
    // A count of live blocks alone would miss a block freed twice or a handle closed twice, so the
    // bad frees and closes are checked as well.
    EXPECT_EQ(liveBlocks(), 0);
    EXPECT_EQ(openHandles(), 0);
    EXPECT_EQ(badFrees(), 0);
    EXPECT_EQ(badCloses(), 0);
    auto opens = calls(Op::Open);
    // Stops here if the count is wrong, because the next lines read the first element.
    ASSERT_EQ(opens.size(), 1u) << dump();
    EXPECT_EQ(opens[0].a, 0x8000);
    EXPECT_EQ(opens[0].b, 0x100);
    auto closes = calls(Op::Close);
    ASSERT_EQ(closes.size(), 1u) << dump();
    EXPECT_EQ(closes[0].handle, opens[0].result);
    auto allocs = calls(Op::Alloc);
    // Size 0 means the load ended before a header block was asked for, so not a single allocation
    // is allowed.
    if (headerBlockSize == 0) {
        EXPECT_TRUE(allocs.empty()) << dump();
        return;
    }
    ASSERT_FALSE(allocs.empty()) << dump();
    // The header block must be the first allocation; blocks taken later are covered by the live
    // count above.
    EXPECT_EQ(allocs[0].a, headerBlockSize);
    if (allocs[0].result == 0) return;  // the failed allocation has nothing to free
    size_t closeAt = indexOf(Op::Close, closes[0].handle, true);
    size_t freeAt = indexOf(Op::Free, allocs[0].result, false);
    // Without this check, a missing free would give the log's size as its position and pass the
    // order test below.
    ASSERT_LT(freeAt, log().size()) << "header block never freed\n" << dump();
    EXPECT_LT(closeAt, freeAt) << "header block freed before the file was closed\n" << dump();
}

}  // namespace

// ---------------------------------------------------------------------------
// Signature test

struct SignatureCase {
    const char* what;
    std::vector<uint8_t> first8;
    int32_t format;  // FORMAT_XWD_X11, FORMAT_XWD_X10, or 0 for no XWD file
    // -1 means the same as format. It can't be 0, since 0 already says that the bytes name no XWD
    // file.
    int32_t signature = -1;  // what the eight bytes alone name, where that differs
};

// Sends each case through fltInfo and then fltLoad, and checks that both reach the same decision.
// The load shows its choice through the size of the header block it takes, even when it goes on to
// refuse the file.
TEST_F(Boundary, SignatureTestTable) {
    // By these cases, version 7 needs a header size of at least 100 and version 6 at least 40,
    // with the size read as an unsigned 32-bit number: 0, 0, 1, 0x63 is 355, and 0xFF, 0, 0, 0 is
    // large, not negative. The big-endian reading comes first. A little-endian match has further
    // conditions, so a size of 65,636 passes and 65,637 does not.
    const SignatureCase cases[] = {
        {"X11, header_size 100", bytesOf({0, 0, 0, 0x64, 0, 0, 0, 7}), FORMAT_XWD_X11},
        {"X10, header_size 40", bytesOf({0, 0, 0, 0x28, 0, 0, 0, 6}), FORMAT_XWD_X10},
        {"100 with version 6 is X10", bytesOf({0, 0, 0, 0x64, 0, 0, 0, 6}), FORMAT_XWD_X10},
        // header_size is taken whole: window names of 155 bytes and more.
        {"header_size 256", bytesOf({0, 0, 1, 0, 0, 0, 0, 7}), FORMAT_XWD_X11},
        {"header_size 355", bytesOf({0, 0, 1, 0x63, 0, 0, 0, 7}), FORMAT_XWD_X11},
        {"header_size 512", bytesOf({0, 0, 2, 0, 0, 0, 0, 7}), FORMAT_XWD_X11},
        {"X10 header_size 256", bytesOf({0, 0, 1, 0, 0, 0, 0, 6}), FORMAT_XWD_X10},
        {"X10 header_size 0x0127", bytesOf({0, 0, 1, 0x27, 0, 0, 0, 6}), FORMAT_XWD_X10},
        {"48 with version 7 fails", bytesOf({0, 0, 0, 0x30, 0, 0, 0, 7}), 0},
        {"upper bytes high", bytesOf({0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 7}), FORMAT_XWD_X11},
        {"low byte under 100, upper bytes high", bytesOf({0xFF, 0, 0, 0, 0, 0, 0, 7}),
         FORMAT_XWD_X11},
        {"byte 3 is unsigned", bytesOf({0, 0, 0, 0x80, 0, 0, 0, 7}), FORMAT_XWD_X11},
        {"byte 3 at 255", bytesOf({0, 0, 0, 0xFF, 0, 0, 0, 6}), FORMAT_XWD_X10},
        {"99 with version 7 fails", bytesOf({0, 0, 0, 0x63, 0, 0, 0, 7}), 0},
        {"39 with version 6 fails", bytesOf({0, 0, 0, 0x27, 0, 0, 0, 6}), 0},
        {"40 with version 7 fails", bytesOf({0, 0, 0, 0x28, 0, 0, 0, 7}), 0},
        {"version with byte 4 set", bytesOf({0, 0, 0, 0x64, 1, 0, 0, 7}), 0},
        {"version with byte 6 set", bytesOf({0, 0, 0, 0x64, 0, 0, 1, 7}), 0},
        // Stored little-endian: tried only when the big-endian reading fails.
        {"little-endian X11", bytesOf({0x64, 0, 0, 0, 7, 0, 0, 0}), FORMAT_XWD_X11},
        {"little-endian X10", bytesOf({0x28, 0, 0, 0, 6, 0, 0, 0}), FORMAT_XWD_X10},
        {"little-endian header_size 256", bytesOf({0, 1, 0, 0, 7, 0, 0, 0}), FORMAT_XWD_X11},
        {"little-endian header_size 100 + 65536", bytesOf({0x64, 0, 1, 0, 7, 0, 0, 0}),
         FORMAT_XWD_X11},
        {"little-endian header_size 100 + 65537", bytesOf({0x65, 0, 1, 0, 7, 0, 0, 0}), 0,
         FORMAT_XWD_X11},
        {"little-endian 100 with version 6 is X10", bytesOf({0x64, 0, 0, 0, 6, 0, 0, 0}),
         FORMAT_XWD_X10},
        {"little-endian 99 with version 7 fails", bytesOf({0x63, 0, 0, 0, 7, 0, 0, 0}), 0},
        {"little-endian 39 with version 6 fails", bytesOf({0x27, 0, 0, 0, 6, 0, 0, 0}), 0},
        {"little-endian version with byte 5 set", bytesOf({0x64, 0, 0, 0, 7, 1, 0, 0}), 0},
        {"big-endian wins where both pass", bytesOf({0x64, 0, 0, 0x64, 0, 0, 0, 7}),
         FORMAT_XWD_X11},
        {"big-endian size, little-endian version", bytesOf({0, 0, 0, 0x64, 7, 0, 0, 0}), 0,
         FORMAT_XWD_X11},
        // 480,054 bytes: read little-endian, bytes 4 to 7 are version 7.
        {"BMP of 400 x 400 pixels", bytesOf({'B', 'M', 0x36, 0x53, 7, 0, 0, 0}), 0,
         FORMAT_XWD_X11},
        {"big-endian size 0, little-endian version", bytesOf({0, 0, 0, 0, 7, 0, 0, 0}), 0},
        {"version 8", bytesOf({0, 0, 0, 0x64, 0, 0, 0, 8}), 0},
        {"all zero", bytesOf({0, 0, 0, 0, 0, 0, 0, 0}), 0},
        {"PNG", bytesOf({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}), 0},
        {"BMP", bytesOf({'B', 'M', 0x36, 0x10, 0, 0, 0, 0}), 0},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.what);
        testcore::reset();
        // Where the little-endian reading is the one tried last, the rest of
        // the fixed header must hold up too.
        const uint8_t leVersion = c.first8[4];
        // Picks the cases whose version could be little-endian, judged by byte 4 being 6 or 7 and
        // byte 7 being 0. For 0x64, 0, 0, 0, 7, 0, 0, 0 this holds and a whole X11 header is put
        // behind the bytes; for 0, 0, 0, 0x64, 0, 0, 0, 7 it doesn't, and zeros follow.
        const bool leTail = (leVersion == 6 || leVersion == 7) && c.first8[7] == 0;
        const std::vector<uint8_t> file =
            leTail ? paddedLittleEndian(c.first8, leVersion == 7) : padded(c.first8);
        InfoRun info = runInfo(file);
        if (c.format == 0) {
            EXPECT_EQ(info.rc, RESULT_BAD_FORMAT);
            // On refusal the host's record must come back byte for byte as it was, so it is
            // compared with a second one holding the same fill.
            hostrec::ImageInfo untouched;
            untouched.fill(0xAA);
            EXPECT_EQ(memcmp(info.info.bytes, untouched.bytes, sizeof untouched.bytes), 0);
        } else {
            EXPECT_EQ(info.rc, RESULT_OK);
            EXPECT_EQ(info.info.format(), c.format);
        }
        // The signature test itself: position 0, then two reads of 4 bytes.
        const auto& log = testcore::log();
        // The next lines index the first three log entries. Opening the file for the host adds no
        // entry, so the log starts with fltInfo's own seek.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0].op, Op::Seek);
        EXPECT_EQ(log[0].a, 0);
        EXPECT_EQ(log[0].b, 0);
        EXPECT_EQ(log[1].op, Op::Read);
        EXPECT_EQ(log[1].a, 4);
        EXPECT_EQ(log[2].op, Op::Read);
        EXPECT_EQ(log[2].a, 4);
        EXPECT_TRUE(testcore::calls(Op::Close).empty()) << "fltInfo closed the host's file";
        EXPECT_TRUE(testcore::calls(Op::Open).empty());

        // fltLoad decides the same way: the header block has the variant's size.
        testcore::reset();
        int32_t rc = runLoad(file);
        // Zero padding fails readHeader too; a whole header stored
        // little-endian is taken, and what follows it decides.
        if (leTail && c.format != 0)
            EXPECT_NE(rc, RESULT_BAD_FORMAT);
        else
            EXPECT_EQ(rc, RESULT_BAD_FORMAT);
        // Some files pass the signature but fail on the rest of the header. The BMP of 480,054
        // bytes is such a case: its format is 0, yet its first eight bytes name X11, so a block of
        // 100 bytes is expected although the load is refused.
        int32_t named = c.signature != -1 ? c.signature : c.format;
        uint32_t block = named == FORMAT_XWD_X11 ? 100 : named == FORMAT_XWD_X10 ? 40 : 0;
        expectLoadReleased(block);
    }
}

// 0 to 7 bytes, or either of the two reads coming back short: a read
// failure, not a format failure, from both entry points.
TEST_F(Boundary, ShortSignatureIsReadFailure) {
    // Cuts a valid header to each length, or keeps it whole and shortens one read. Length 5 passes
    // the first read of 4 bytes and gets 1 byte in the second; the case 100 with short read 1 gets
    // 3 bytes of 4 although the data is there.
    const std::vector<uint8_t> x11 = fixtures::x11Header();
    struct Case {
        size_t length;
        int shortReadAt;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0},
                 {100, 1}, {100, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " short read " << c.shortReadAt);
        std::vector<uint8_t> file(x11.begin(), x11.begin() + c.length);

        testcore::reset();
        // Set after the reset, which would wipe it, and set again for the load, because the reset
        // in between also restarts the count of reads.
        testcore::faults().shortReadAt = c.shortReadAt;
        InfoRun info = runInfo(file);
        EXPECT_EQ(info.rc, RESULT_READ_FAILED);
        hostrec::ImageInfo untouched;
        untouched.fill(0xAA);
        EXPECT_EQ(memcmp(info.info.bytes, untouched.bytes, sizeof untouched.bytes), 0);

        testcore::reset();
        testcore::faults().shortReadAt = c.shortReadAt;
        EXPECT_EQ(runLoad(file), RESULT_READ_FAILED);
        // The signature is read before a header block is allocated, so a failure here must show no
        // allocation at all.
        expectLoadReleased(0);
    }
}

// fltInfo positions the file itself and leaves it open where the header read
// ended.
TEST_F(Boundary, InfoRewindsAndLeavesHostFileOpen) {
    testcore::addFile("in.xwd", fixtures::x11Header());
    int32_t h = testcore::openForHost("in.xwd");
    hostrec::InfoRequest req;
    hostrec::ImageInfo info;
    req.setFile(h);
    req.setInfo(&info);
    // The host has read a little before handing the file over.
    testcore::seekForHost(h, 50);
    EXPECT_EQ(hostrec::checkedInfo(req, info), RESULT_OK);
    EXPECT_EQ(info.format(), FORMAT_XWD_X11);
    EXPECT_EQ(info.width(), 4u);
    EXPECT_EQ(testcore::openHandles(), 1);
    // The handle stood at 50 before the call. Ending at 100, the length of the fixed X11 header,
    // shows that reading began at the start of the file and not where the host had stopped.
    EXPECT_EQ(testcore::position(h), 100);
    // Compares counts instead of asking for none, so fltInfo may use blocks of its own as long as
    // it frees them.
    EXPECT_EQ(testcore::calls(Op::Alloc).size(), testcore::calls(Op::Free).size());
}

// ---------------------------------------------------------------------------
// fltLoad up to the header check

TEST_F(Boundary, LoadWithoutFileNameCallsNoCoreService) {
    // The request gets a bitmap and a row sink but no file name. The empty log shows that the name
    // is checked before the first core call.
    hostrec::HostBitmap bitmap;
    hostrec::LoadRequest req;
    hostrec::RowCollector rows;
    req.setBitmap(&bitmap);
    rows.attach(req);
    EXPECT_EQ(hostrec::checkedLoad(req, bitmap), RESULT_NO_FILENAME);
    EXPECT_TRUE(testcore::log().empty()) << testcore::dump();
    EXPECT_TRUE(rows.rows.empty());
}

TEST_F(Boundary, LoadOpenFailure) {
    // Reaches the failure in two ways: once no file was added, once the file exists and the core
    // refuses to open it. Both must look the same to the host.
    for (bool injected : {false, true}) {
        SCOPED_TRACE(injected ? "open fault" : "no such file");
        testcore::reset();
        if (injected) {
            testcore::addFile("in.xwd", fixtures::x11Header());
            testcore::faults().failOpen = true;
        }
        hostrec::HostBitmap bitmap;
        hostrec::LoadRequest req;
        hostrec::RowCollector rows;
        req.setFileName("in.xwd");
        req.setBitmap(&bitmap);
        rows.attach(req);
        EXPECT_EQ(hostrec::checkedLoad(req, bitmap), RESULT_OPEN_FAILED);
        // The failed open must be the only call, which rules out a close of the invalid handle and
        // an allocation made before the open.
        ASSERT_EQ(testcore::log().size(), 1u) << testcore::dump();
        EXPECT_EQ(testcore::log()[0].op, Op::Open);
        EXPECT_EQ(testcore::log()[0].name, "in.xwd");
        EXPECT_EQ(testcore::log()[0].a, 0x8000);
        EXPECT_EQ(testcore::log()[0].b, 0x100);
        EXPECT_TRUE(rows.rows.empty());
    }
}

// Every way out between the open and the reader, each releasing what it took.
TEST_F(Boundary, LoadFailurePathsRelease) {
    std::vector<uint8_t> x11 = fixtures::x11Header();
    std::vector<uint8_t> x10 = fixtures::x10Header();
    std::vector<uint8_t> badPad = x11;
    // Each entry of the list gives an offset, a length in bytes and the new value, so this changes
    // one field and leaves the header valid otherwise.
    fixtures::apply(badPad, {{40, 4, 24}});  // bitmap_pad 24
    std::vector<uint8_t> x11Format7 = x11;
    fixtures::apply(x11Format7, {{8, 4, 7}});  // pixmap_format 7
    std::vector<uint8_t> x10Planes9 = x10;
    fixtures::apply(x10Planes9, {{12, 4, 9}});  // display_planes 9
    std::vector<uint8_t> foreign = padded(bytesOf({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

    // block is the size of the header block that the load asks for before it fails, or 0 if it
    // fails earlier. The truncated files are one byte short, 99 of 100 and 39 of 40, so they pass
    // the signature and fail on the header read.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int failAllocAt;
        int32_t result;
        uint32_t block;
    } cases[] = {
        {"foreign file", foreign, 0, RESULT_BAD_FORMAT, 0},
        {"X11 header block not allocated", x11, 1, RESULT_NO_MEMORY, 100},
        {"X10 header block not allocated", x10, 1, RESULT_NO_MEMORY, 40},
        {"X11 header truncated", std::vector<uint8_t>(x11.begin(), x11.begin() + 99), 0,
         RESULT_READ_FAILED, 100},
        {"X10 header truncated", std::vector<uint8_t>(x10.begin(), x10.begin() + 39), 0,
         RESULT_READ_FAILED, 40},
        {"X11 header refused", badPad, 0, RESULT_BAD_FORMAT, 100},
        {"X11 pixmap_format 7 refused", x11Format7, 0, RESULT_BAD_FORMAT, 100},
        {"X10 header refused", x10Planes9, 0, RESULT_BAD_FORMAT, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testcore::reset();
        // 0 injects nothing. 1 fails the first allocation, the header block; expectLoadReleased
        // then checks the size asked for and expects no free.
        testcore::faults().failAllocAt = c.failAllocAt;
        hostrec::RowCollector rows;
        EXPECT_EQ(runLoad(c.file, &rows), c.result);
        EXPECT_TRUE(rows.rows.empty());
        expectLoadReleased(c.block);
        // A palette made before the header was accepted would have no owner once the load fails,
        // so none of the three palette services may have been called.
        EXPECT_TRUE(testcore::calls(Op::GrayPalette).empty());
        EXPECT_TRUE(testcore::calls(Op::ColorPalette).empty());
        EXPECT_TRUE(testcore::calls(Op::TablePalette).empty());
    }
}

// fltInfo describes a big-endian header as it stands, so it describes what
// fltLoad then refuses; stored little-endian, the same header fails the
// load's header checks in fltInfo already.
TEST_F(Boundary, InfoDescribesWhatLoadRefuses) {
    std::vector<uint8_t> file = fixtures::x11Header();
    fixtures::apply(file, {{8, 4, 7}});  // pixmap_format 7
    InfoRun info = runInfo(file);
    EXPECT_EQ(info.rc, RESULT_OK);
    EXPECT_EQ(info.info.format(), FORMAT_XWD_X11);
    testcore::reset();
    EXPECT_EQ(runLoad(file), RESULT_BAD_FORMAT);

    const std::vector<uint8_t> little = fixtures::littleEndianCopy(file, 100);
    testcore::reset();
    info = runInfo(little);
    EXPECT_EQ(info.rc, RESULT_BAD_FORMAT);
    hostrec::ImageInfo untouched;
    untouched.fill(0xAA);
    EXPECT_EQ(memcmp(info.info.bytes, untouched.bytes, sizeof untouched.bytes), 0);
    testcore::reset();
    EXPECT_EQ(runLoad(little), RESULT_BAD_FORMAT);
}

// Needs the X11 reader: a RowSink result other than 1 comes back unchanged,
// after the file is closed and the header block freed.
TEST_F(Boundary, LoadPassesRowSinkResultAfterRelease) {
    // Builds the smallest file that delivers rows: 100 bytes of header, no colours and 3 * 4 bytes
    // of pixels, 112 in all.
    std::vector<uint8_t> file = fixtures::x11Header();
    fixtures::apply(file, {{76, 4, 0}});   // ncolors 0: pixel data follows the header
    file.resize(100 + 3 * 4, 0x11);        // 3 rows of 4 bytes
    // The values cover zero, negative and above 1. Here 2 comes back as 2, unlike in fltSave,
    // where the same result from FetchRow ends as a success.
    for (int32_t stop : {0, 2, -1}) {
        SCOPED_TRACE(stop);
        testcore::reset();
        hostrec::RowCollector rows;
        rows.keepBytes = 4;
        rows.stopAtIndex = 1;
        rows.stopResult = stop;
        EXPECT_EQ(runLoad(file, &rows), stop);
        // The sink stops at index 1, so rows 0 and 1 arrive and the third must not.
        EXPECT_EQ(rows.rows.size(), 2u);
        EXPECT_EQ(testcore::liveBlocks(), 0);
        EXPECT_EQ(testcore::openHandles(), 0);
        EXPECT_EQ(testcore::badFrees(), 0);
        auto allocs = testcore::calls(Op::Alloc);
        ASSERT_FALSE(allocs.empty());
        EXPECT_EQ(allocs[0].a, 100);
        // A live count of 0 can't show the order of the two steps, so their positions in the log
        // are compared.
        EXPECT_LT(indexOf(Op::Close, testcore::calls(Op::Close).at(0).handle, true),
                  indexOf(Op::Free, allocs[0].result, false))
            << testcore::dump();
    }
}

// ---------------------------------------------------------------------------
// fltSave

// One table of depths for both variants.
TEST_F(Boundary, SaveRefusesUnsupportedBitmapDepth) {
    for (int32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10}) {
        for (int32_t bpp : {2, 0, 33, 3, 7, 12, 15, -1, 64, 0x7FFFFFFF}) {
            SCOPED_TRACE(testing::Message() << format << " " << bpp);
            testcore::reset();
            hostrec::SaveHost host;
            host.bitmap.setBitsPerPixel(bpp);
            host.req.setFormat(format);
            host.req.setBitsPerPixel(8);
            host.req.setFlags(0x00A50000u);
            host.setImage(4, 2, 4);
            hostrec::SaveRequest before = host.req;
            EXPECT_EQ(host.save(), RESULT_BAD_BPP);
            EXPECT_EQ(memcmp(before.bytes, host.req.bytes, sizeof before.bytes), 0);
            EXPECT_EQ(host.events, "");
            EXPECT_TRUE(testcore::log().empty()) << testcore::dump();
        }
    }
}

// A format id of neither variant: success with bit 0x1000 set, and nothing
// called, no row fetched of a bitmap that has rows, whatever the supported
// bitmap depth.
TEST_F(Boundary, SaveUnknownFormatOnlySetsFlag) {
    for (int32_t format : {0, 131, 134, -133, 1}) {
        for (int32_t bpp : {1, 4, 8, 16, 24, 32}) {
            for (uint32_t flags : {0u, 0xFFFFEFFFu, 0x1000u}) {
                SCOPED_TRACE(testing::Message() << format << " " << bpp << " " << flags);
                testcore::reset();
                hostrec::SaveHost host;
                host.bitmap.setBitsPerPixel(bpp);
                host.req.setFormat(format);
                host.req.setBitsPerPixel(bpp);
                host.req.setFlags(flags);
                host.setImage(4, 2, 4);
                hostrec::SaveRequest expected = host.req;
                expected.setFlags(flags | 0x1000u);
                EXPECT_EQ(host.save(), RESULT_OK);
                EXPECT_EQ(memcmp(expected.bytes, host.req.bytes, sizeof expected.bytes), 0);
                EXPECT_EQ(host.events, "");
                EXPECT_TRUE(testcore::log().empty()) << testcore::dump();
            }
        }
    }
}

// The depth asked of PrepareSave, and the arguments of PrepareSave and
// ReleaseSave. PrepareSave refuses, so no writer runs.
TEST_F(Boundary, SaveAsksPrepareSaveForDepth) {
    // Depths up to 8 are passed on as they are, including 2, 0 and negative ones; above 8, X10
    // asks for 8 and X11 for 32. So 9 gives 8 or 32, and INT32_MIN stays as it is.
    struct Case {
        int32_t format, bpp, depth;
    } cases[] = {
        {FORMAT_XWD_X10, 24, 8},  {FORMAT_XWD_X11, 24, 32}, {FORMAT_XWD_X10, 4, 4},
        {FORMAT_XWD_X11, 4, 4},   {FORMAT_XWD_X10, 1, 1},   {FORMAT_XWD_X11, 1, 1},
        {FORMAT_XWD_X10, 8, 8},   {FORMAT_XWD_X11, 8, 8},   {FORMAT_XWD_X10, 16, 8},
        {FORMAT_XWD_X11, 16, 32}, {FORMAT_XWD_X10, 32, 8},  {FORMAT_XWD_X11, 32, 32},
        {FORMAT_XWD_X11, 2, 2},   {FORMAT_XWD_X10, 0, 0},   {FORMAT_XWD_X11, 9, 32},
        {FORMAT_XWD_X10, 9, 8},   {FORMAT_XWD_X11, -5, -5}, {FORMAT_XWD_X10, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " bpp " << c.bpp);
        testcore::reset();
        hostrec::SaveHost host;
        host.bitmap.setBitsPerPixel(24);
        host.req.setFormat(c.format);
        host.req.setBitsPerPixel(c.bpp);
        host.req.setFlags(0x40u);
        host.req.setConvArgs(0xC0FFEE01u, 0xC0FFEE02u);
        // Refusing here keeps the test to the two callbacks and lets odd depths be tried without a
        // writer having to handle them.
        host.prepareResult = 0;
        EXPECT_EQ(host.save(), 0);
        ASSERT_EQ(host.prepares.size(), 1u);
        const auto& p = host.prepares[0];
        EXPECT_EQ(p.depth, c.depth);
        EXPECT_EQ(p.bitmap, host.bitmap.ptr());
        // The callback gets the address of the request's flags field, not a copy, so what it
        // writes there lands in the request. The value seen through it is 0x40 with 0x1000 added,
        // 0x1040.
        EXPECT_EQ(p.flags, host.req.flagsAddress());
        EXPECT_EQ(p.flagsValue, 0x1040u);  // bit 0x1000 set before the call
        EXPECT_EQ(p.one, 1);
        EXPECT_EQ(p.convArg1, 0xC0FFEE01u);
        EXPECT_EQ(p.convArg2, 0xC0FFEE02u);
        EXPECT_NE(p.convSlot, nullptr);
        EXPECT_NE(p.rowSlot, nullptr);
        EXPECT_NE(p.colorSlot, nullptr);
        // The slots must be three separate places; if two shared an address, what PrepareSave put
        // into one would overwrite the other.
        EXPECT_NE(static_cast<void*>(p.convSlot), static_cast<void*>(p.rowSlot));
        EXPECT_NE(static_cast<void*>(p.rowSlot), static_cast<void*>(p.colorSlot));
        EXPECT_NE(static_cast<void*>(p.convSlot), static_cast<void*>(p.colorSlot));
        ASSERT_EQ(host.releases.size(), 1u);
        const auto& r = host.releases[0];
        EXPECT_EQ(r.bitmap, host.bitmap.ptr());
        // ReleaseSave must get the very slots that PrepareSave was given, as the host frees what
        // it finds through them.
        EXPECT_EQ(r.convSlot, p.convSlot);
        EXPECT_EQ(r.flags, host.req.flagsAddress());
        EXPECT_EQ(r.rowSlot, p.rowSlot);
        EXPECT_EQ(r.colorSlot, p.colorSlot);
        EXPECT_EQ(host.events, "PR");
        EXPECT_TRUE(testcore::log().empty()) << testcore::dump();
    }
}

// A PrepareSave result below 1 comes back unchanged after one ReleaseSave.
TEST_F(Boundary, SavePrepareFailureReleasesOnce) {
    // The results cover zero, small negative values and the lowest 32-bit number, so a changed
    // sign or a fixed error code in their place would show.
    for (int32_t result : {0, -1, -27, INT32_MIN}) {
        for (int32_t format : {FORMAT_XWD_X10, FORMAT_XWD_X11}) {
            SCOPED_TRACE(testing::Message() << result << " " << format);
            testcore::reset();
            hostrec::SaveHost host;
            host.req.setFormat(format);
            host.req.setBitsPerPixel(8);
            host.setImage(4, 2, 4);
            host.prepareResult = result;
            EXPECT_EQ(host.save(), result);
            // ReleaseSave is due even though PrepareSave failed, since the host may have taken
            // part of its memory by then. The empty log shows that no output file was opened.
            EXPECT_EQ(host.events, "PR");
            EXPECT_TRUE(testcore::log().empty()) << testcore::dump();
        }
    }
}

namespace {

// Runs a whole save of a 4 x 3, 8-bit image through the writer.
struct SaveRun {
    int32_t rc;
    std::string events;
    std::vector<int32_t> fetched;
};

// Builds the host, saves to out.xwd and copies out what the tests need before the host goes out of
// scope. With the default of -1 no row stops the save. The bitmap keeps the host's default depth,
// and bpp sets the depth asked for in the request.
SaveRun runSave(int32_t format, int32_t prepareResult, int32_t fetchStopAt = -1,
                int32_t fetchStopResult = 1, int32_t bpp = 8) {
    hostrec::SaveHost host("out.xwd");
    host.req.setFormat(format);
    host.req.setBitsPerPixel(bpp);
    host.setImage(4, 3, 4);
    // Gives each pixel its own value, 16 * y + x, so row 2, column 3 holds 35.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) host.source[y][x] = static_cast<uint8_t>(16 * y + x);
    // Sets all three colours of an entry to its index, a plain grey ramp.
    for (uint32_t i = 0; i < 256; ++i)
        host.colors.setEntry(i, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    host.prepareResult = prepareResult;
    host.fetchStopAtIndex = fetchStopAt;
    host.fetchStopResult = fetchStopResult;
    SaveRun run;
    run.rc = host.save();
    run.events = host.events;
    for (const auto& f : host.fetches) run.fetched.push_back(f.index);
    return run;
}

}  // namespace

// Needs the writers: a PrepareSave result of 1 or more counts as prepared, the
// rows are fetched and written, and ReleaseSave follows once.
TEST_F(Boundary, SavePrepareResultAboveOneCountsAsPrepared) {
    // The contract is 1 or more, not exactly 1, so 3 and 5 must lead to the same calls as 1.
    for (int32_t result : {1, 3, 5}) {
        for (int32_t format : {FORMAT_XWD_X10, FORMAT_XWD_X11}) {
            SCOPED_TRACE(testing::Message() << result << " " << format);
            testcore::reset();
            SaveRun run = runSave(format, result);
            EXPECT_EQ(run.rc, RESULT_OK);
            // One fetch for each of the three rows between a single prepare and a single release.
            EXPECT_EQ(run.events, "PFFFR");
            EXPECT_TRUE(testcore::exists("out.xwd"));
            uint32_t header = format == FORMAT_XWD_X11 ? 100 : 40;
            // A lower bound, because more data such as colours may stand between header and
            // pixels: at least 112 bytes for X11 and 52 for X10.
            EXPECT_GE(testcore::file("out.xwd").size(), header + 3 * 4u);
            auto opens = testcore::calls(Op::Open);
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].a, 0x8302);
            EXPECT_EQ(opens[0].b, 0x80);
            EXPECT_EQ(testcore::openHandles(), 0);
            EXPECT_EQ(testcore::liveBlocks(), 0);
            EXPECT_EQ(testcore::badFrees(), 0);
        }
    }
}

// Needs the writers: how the writer's result reaches the host, always after
// one ReleaseSave.
TEST_F(Boundary, SaveWriterResultAfterRelease) {
    // The stop index is a row number, and -1 means no stop. Stopping at row 1 allows two fetches,
    // hence PFFR, and at row 0 one, hence PFR. Results below 1 come back unchanged, while 2 is
    // turned into RESULT_OK. Depth 2 gets through PrepareSave and is refused before a row is
    // fetched.
    struct Case {
        const char* what;
        int32_t fetchStopAt, fetchStopResult, bpp, result;
        const char* events;
    } cases[] = {
        {"FetchRow 0 stops the save", 1, 0, 8, 0, "PFFR"},
        {"FetchRow -3 stops the save", 0, -3, 8, -3, "PFR"},
        {"FetchRow 2 ends it as a success", 1, 2, 8, RESULT_OK, "PFFR"},
        {"depth 2 refused by the header writer", -1, 1, 2, RESULT_BAD_BPP, "PR"},
    };
    for (const Case& c : cases) {
        for (int32_t format : {FORMAT_XWD_X10, FORMAT_XWD_X11}) {
            SCOPED_TRACE(testing::Message() << c.what << " " << format);
            testcore::reset();
            SaveRun run = runSave(format, 1, c.fetchStopAt, c.fetchStopResult, c.bpp);
            EXPECT_EQ(run.rc, c.result);
            EXPECT_EQ(run.events, c.events);
            // The writer must clean up after a stop in mid-image just as after a full save, so
            // file and blocks are checked for each case.
            EXPECT_EQ(testcore::openHandles(), 0);
            EXPECT_EQ(testcore::liveBlocks(), 0);
        }
    }
}

TEST_F(Boundary, DllMainAlwaysOne) {
    // The four reasons Windows defines are 0 to 3; 99 shows that an unknown one gets the same
    // answer. Null arguments are enough, and the core must stay untouched.
    for (uint32_t reason : {0u, 1u, 2u, 3u, 99u}) EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
    EXPECT_TRUE(testcore::log().empty());
}
