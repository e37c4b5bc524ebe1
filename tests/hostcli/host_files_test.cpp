// The command line's inputs and outputs, its picture readers and its row
// quantizer, against real files, FIFOs and devices.
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/fileoutput.h"
#include "files/inputfile.h"
#include "files/platform.h"
#include "files/tempslots.h"
#include "pictures/picture.h"
#include "cli/jobs.h"
#include "pictures/picturekind.h"
#include "pictures/quantize.h"
#include "vxcore.h"

using namespace host;

namespace {

// Tries the host's file, picture and job code on real folders, FIFOs, /dev/full and threads.
// TempDir gives a test a folder of its own; writeFile and readFile work on the disk directly,
// while readThroughCore goes through the core's handles and so also reaches names that exist only
// in its memory. The output tests follow one path: open, write, then commit or abandon, and then
// look at what the folder holds. The picture tests decode bytes built in the test and compare
// plain RGB strings, and the last ones check worker planning, report order and file signatures.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/hostfiles.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // Locals are destroyed in reverse order, so an InputFile or FileOutput declared after the
    // TempDir is finished with its files before the folder goes. A removal that fails does not
    // fail the test.
    ~TempDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // -A lists hidden names too, so a temporary file shows up in the count even if its name
        // starts with a dot.
        std::string cmd = "ls -A '" + path_ + "'";
        FILE* p = popen(cmd.c_str(), "r");
        char line[512];
        while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            names.push_back(s);
        }
        if (p != nullptr) pclose(p);
        return names;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    // The stream is flushed and closed when f goes out of scope, so the bytes are in the file by
    // the time the function returns.
    f << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string readThroughCore(const std::string& name) {
    int32_t h = coreOpen(name.c_str(), 0x8000, 0x100);
    // A marker instead of an empty string, so that a failed open is also noticed where the
    // expected content is empty, as in the FIFO test's first size.
    if (h < 0) return "<no open>";
    std::string s;
    char buf[4096];
    int32_t n;
    while ((n = coreRead(h, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    coreClose(h);
    return s;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // i * 131 alone repeats every 256 bytes; i / 977 shifts it by one every 977, so misplaced
    // blocks show. Bytes 0 and 256 are both 0, but byte 1024 is 1.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return s;
}

// --- the core's memory files ---------------------------------------------

TEST(CoreMemoryFiles, ServeReadsUnderTheirNameOnly) {
    static const char kData[] = "0123456789";
    std::string name = std::string(VX_MEMORY_PREFIX) + "t1";
    ASSERT_EQ(coreAddMemoryFile(name.c_str(), kData, 10), 1);
    EXPECT_EQ(coreAddMemoryFile(name.c_str(), kData, 10), -1) << "a name is registered once";
    EXPECT_EQ(coreAddMemoryFile("plain-name", kData, 10), -1) << "the prefix is required";

    int32_t h = coreOpen(name.c_str(), 0x8000, 0x100);
    ASSERT_GE(h, 0);
    char buf[16] = {};
    // From offset 6 of 10 bytes 4 are left, so a read of 8 returns 4 and the next one 0, which is
    // the end and not an error.
    EXPECT_EQ(coreSeek(h, 6, 0), 6);
    EXPECT_EQ(coreRead(h, buf, 8), 4) << "a read past the end is short";
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(coreRead(h, buf, 8), 0);
    EXPECT_EQ(coreWrite(h, "x", 1), 0) << "memory files are read only";
    EXPECT_EQ(coreClose(h), 0);
    EXPECT_LT(coreOpen(name.c_str(), 0x8302, 0x80), 0) << "opening to write is refused";

    // Removal comes after the handle is closed. It takes the name away, so opening it fails and a
    // second removal returns -1.
    EXPECT_EQ(coreRemoveMemoryFile(name.c_str()), 1);
    EXPECT_LT(coreOpen(name.c_str(), 0x8000, 0x100), 0);
    EXPECT_EQ(coreRemoveMemoryFile(name.c_str()), -1);
}

// A gathered write that fails surfaces only at the close, and only to the
// thread that wrote it: a job beside it that wrote fine hears nothing.
TEST(CoreLostWrites, AreChargedToTheWritingThreadAlone) {
    TempDir dir;
    const std::string bad = dir / "readonly.bin", good = dir / "good.bin";
    writeFile(bad, "existing");
    // Fixes the order between the threads: the good file is closed only after the bad one's close
    // has failed, which is when a count shared by the process would be charged to the wrong
    // thread.
    std::promise<void> failed;
    std::shared_future<void> failedSeen = failed.get_future().share();
    // The starting values differ from the expected ones, so a result that a thread did not store
    // cannot pass.
    uint32_t badLost = 99, goodLost = 99;
    int32_t badError = 0, goodError = 99;
    std::thread failing([&] {
        // Opened to read, so the gathered block cannot reach the file.
        int32_t h = coreOpen(bad.c_str(), 0x8000, 0x100);
        EXPECT_EQ(coreWrite(h, "0123456789", 10), 10) << "the write is only gathered";
        EXPECT_EQ(coreClose(h), -1);
        // Both are asked on the thread that wrote and before it ends, because the loss is kept per
        // thread.
        badLost = coreLostWrites();
        badError = coreTakeWriteError();
        failed.set_value();
    });
    std::thread writing([&] {
        int32_t h = coreOpen(good.c_str(), 0x8302, 0x180);
        EXPECT_EQ(coreWrite(h, "abc", 3), 3);
        failedSeen.wait();  // the other thread's write has failed by now
        EXPECT_EQ(coreClose(h), 0);
        goodLost = coreLostWrites();
        goodError = coreTakeWriteError();
    });
    // The results are plain variables written by the threads; joining both first is what makes
    // them readable here without a lock.
    failing.join();
    writing.join();
    EXPECT_EQ(badLost, 1u);
    // EBADF is what the system's write gives for a descriptor opened only for reading.
    EXPECT_EQ(badError, EBADF);
    EXPECT_EQ(goodLost, 0u);
    EXPECT_EQ(goodError, 0);
    EXPECT_EQ(readFile(good), "abc");
    EXPECT_EQ(readFile(bad), "existing");
    EXPECT_EQ(coreLostWrites(), 0u) << "nor is the thread that started them charged";
}

// --- inputs ----------------------------------------------------------------

TEST(InputFile, RegularFileIsHandedOverByName) {
    TempDir dir;
    writeFile(dir / "a.xwd", "abc");
    InputFile in;
    Failure error;
    ASSERT_TRUE(in.open(dir / "a.xwd", &error)) << failureLine(error);
    EXPECT_FALSE(in.copied());
    EXPECT_EQ(in.coreName(), dir / "a.xwd");
}

TEST(InputFile, OpenFailuresGiveTheSystemsReason) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string line;
    } cases[] = {
        {dir / "missing.xwd", dir / "missing.xwd" + ": cannot open file: No such file or directory"},
        {dir.path(), dir.path() + ": cannot open file: Is a directory"},
    };
    // The whole line is compared: path, action, reason. On Linux a plain open() for reading
    // accepts a directory, yet InputFile::open has to fail for one, with the reason the system
    // gives.
    for (const Case& c : cases) {
        InputFile in;
        Failure error;
        EXPECT_FALSE(in.open(c.name, &error));
        EXPECT_EQ(failureLine(error), c.line);
    }
}

// A FIFO fed by a thread: copied into memory while small, into a temporary
// file past the limit, the same bytes either way; the copy goes with the
// InputFile.
TEST(InputFile, FifoIsCopiedIntoMemoryOrATemporaryFile) {
    for (size_t size : {size_t{0}, size_t{5000}, InputFile::kInputMemoryLimit + 70000}) {
        TempDir dir;
        std::string fifo = dir / "pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string bytes = pattern(size);
        // The writer needs its own thread: opening a FIFO to write blocks until a reader opens it,
        // and the reader in turn waits for bytes until the writer closes.
        std::thread writer([&] {
            int fd = open(fifo.c_str(), O_WRONLY);
            size_t done = 0;
            while (fd >= 0 && done < bytes.size()) {
                // A write to a pipe may take fewer bytes than asked, so done moves by what was
                // taken and the loop sends the rest.
                ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            if (fd >= 0) close(fd);
        });
        std::string copyName;
        {
            InputFile in;
            Failure error;
            bool ok = in.open(fifo, &error);
            // Joined before the ASSERT, which returns from the test when it fails: destroying a
            // thread that is still joinable ends the whole program.
            writer.join();
            ASSERT_TRUE(ok) << failureLine(error);
            EXPECT_TRUE(in.copied());
            copyName = in.coreName();
            // The core's name tells where the copy is: with the memory prefix it is a memory file,
            // otherwise a file on disk.
            const bool inMemory = copyName.compare(0, strlen(VX_MEMORY_PREFIX), VX_MEMORY_PREFIX) == 0;
            EXPECT_EQ(inMemory, size <= InputFile::kInputMemoryLimit) << size;
            EXPECT_EQ(readThroughCore(copyName), bytes) << size;
            // A FIFO's bytes are gone once read, so a second identical read shows that the name
            // leads to the copy and not to the pipe.
            EXPECT_EQ(readThroughCore(copyName), bytes) << "read a second time, " << size;
            std::vector<uint8_t> all;
            ASSERT_TRUE(in.readAll(&all, &error)) << failureLine(error);
            EXPECT_EQ(std::string(all.begin(), all.end()), bytes);
        }
        // copyName is a string of its own outside the inner block, so the name can still be tried
        // after the InputFile is destroyed.
        EXPECT_LT(coreOpen(copyName.c_str(), 0x8000, 0x100), 0) << "the copy outlived its InputFile";
    }
}

// --- outputs ---------------------------------------------------------------

TEST(FileOutput, CommitReplacesAndAbandonKeepsTheOldFile) {
    TempDir dir;
    const std::string target = dir / "out.ppm";
    for (bool commit : {false, true}) {
        writeFile(target, "old");
        // 0640 is neither the 0600 that mkstemp gives a new file nor the 0644 that a common umask
        // leaves, so finding it at the end shows that the old file's mode was kept.
        chmod(target.c_str(), 0640);
        {
            FileOutput out;
            Failure error;
            ASSERT_TRUE(out.open(target, false, &error)) << failureLine(error);
            ASSERT_TRUE(out.write("new bytes", 9));
            EXPECT_EQ(readFile(target), "old") << "the target changes only at the commit";
            EXPECT_EQ(dir.entries().size(), 2u) << "a temporary file beside the target";
            if (commit) {
                ASSERT_TRUE(out.commit(&error)) << failureLine(error);
            }
        }  // an uncommitted output is abandoned
        EXPECT_EQ(readFile(target), commit ? "new bytes" : "old");
        // Whether committed or abandoned, the temporary file must be gone, and only the target's
        // name remains.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.ppm"});
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

TEST(FileOutput, SeeksInItsTemporaryFile) {
    TempDir dir;
    FileOutput out;
    Failure error;
    ASSERT_TRUE(out.open(dir / "o.bmp", true, &error)) << failureLine(error);
    EXPECT_TRUE(out.seekable());
    ASSERT_TRUE(out.write("abcdef", 6));
    ASSERT_TRUE(out.seekTo(2));
    ASSERT_TRUE(out.write("XY", 2));
    ASSERT_TRUE(out.commit(&error)) << failureLine(error);
    // Writing two bytes at offset 2 replaces "cd" and leaves the position at 4; the commit must
    // still keep all six bytes and not cut the file there.
    EXPECT_EQ(readFile(dir / "o.bmp"), "abXYef");
}

TEST(FileOutput, ByNameGivesATemporaryNameThatTheCommitPutsInPlace) {
    TempDir dir;
    writeFile(dir / "s.xwd", "old");
    FileOutput out;
    Failure error;
    ASSERT_TRUE(out.openByName(dir / "s.xwd", &error)) << failureLine(error);
    const std::string temp = out.writeName();
    EXPECT_NE(temp, dir / "s.xwd");
    // A file in the target's folder is on the same file system, where a rename can put it in place
    // in one step.
    EXPECT_EQ(temp.compare(0, dir.path().size(), dir.path()), 0) << "beside the target: " << temp;
    int32_t h = coreOpen(temp.c_str(), 0x8302, 0x80);
    ASSERT_GE(h, 0);
    EXPECT_EQ(coreWrite(h, "saved", 5), 5);
    // The close has to come before the commit: the core gathers small writes, and these bytes may
    // not reach the file until then.
    EXPECT_EQ(coreClose(h), 0);
    ASSERT_TRUE(out.commit(&error)) << failureLine(error);
    EXPECT_EQ(readFile(dir / "s.xwd"), "saved");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.xwd"});
}

// /dev/full takes no byte: written in place (a device), the failure comes
// with the system's reason, and every later write fails too.
TEST(FileOutput, DeviceIsWrittenInPlaceAndItsFailureReported) {
    FileOutput out;
    Failure error;
    ASSERT_TRUE(out.open("/dev/full", false, &error)) << failureLine(error);
    EXPECT_FALSE(out.seekable());
    // A full mebibyte makes the write itself fail; the three bytes of the next test are only
    // gathered, and their failure shows up later.
    const std::string block = pattern(1 << 20);
    EXPECT_FALSE(out.write(block.data(), block.size()));
    EXPECT_EQ(out.reason(), "No space left on device");
    EXPECT_FALSE(out.write("x", 1));
    // The commit must fail as well and give the reason of the first failed write, even though the
    // later write had no new one.
    EXPECT_FALSE(out.commit(&error));
    EXPECT_EQ(failureLine(error), "/dev/full: write failed: No space left on device");
}

TEST(FileOutput, SmallWritesThatFailAtTheCommitAreReported) {
    FileOutput out;
    Failure error;
    ASSERT_TRUE(out.open("/dev/full", false, &error)) << failureLine(error);
    EXPECT_TRUE(out.write("abc", 3)) << "gathered, not yet written";
    // The commit is where the gathered bytes are first sent, so a caller that ignored its result
    // would miss the loss.
    EXPECT_FALSE(out.commit(&error));
    EXPECT_EQ(failureLine(error), "/dev/full: write failed: No space left on device");
}

// --- picture readers ---------------------------------------------------------

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string rgbOf(const RgbPicture& im) {
    std::string s;
    for (uint32_t y = 0; y < im.height; ++y) s.append(reinterpret_cast<const char*>(im.row(y)), im.width * 3);
    return s;
}

TEST(ImageReaders, PamOfEveryTupleTypeLaysAlphaOnTheBackground) {
    ReadOptions grayBg;
    // Three different values (0x0a, 0x14, 0x1e), so that swapped channels in the background show
    // up in the expected pixels.
    grayBg.background[0] = 10, grayBg.background[1] = 20, grayBg.background[2] = 30;
    struct Case {
        const char* what;
        std::string file;
        std::string rgb;  // two pixels
    } cases[] = {
        {"RGB", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
                    std::string("\x01\x02\x03\xfa\xfb\xfc", 6),
         std::string("\x01\x02\x03\xfa\xfb\xfc", 6)},
        {"gray", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x40\x80",
         "\x40\x40\x40\x80\x80\x80"},
        {"black and white", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n") +
                                std::string("\x00\x01", 2),
         std::string("\x00\x00\x00\xff\xff\xff", 6)},
        {"gray alpha", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") +
                           std::string("\x40\xff\x80\x00", 4),
         std::string("\x40\x40\x40\x0a\x14\x1e", 6)},
        {"RGB alpha, 16 bits a sample",
         std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535 # deep\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
             std::string("\x01\x00\x02\x00\x03\x00\xff\xff" "\xff\xff\xff\xff\xff\xff\x00\x00", 16),
         std::string("\x01\x02\x03\x0a\x14\x1e", 6)},
    };
    // Alpha 0 leaves just the background: gray 0x80 becomes 0a 14 1e, while 0x40 with alpha 0xff
    // stays 40 40 40. Samples of 16 bits are big-endian and scaled by their maxval: 0x0100 is 256
    // * 255 / 65535, about 0.996, and must come out as 1, so cutting off the fraction would be
    // wrong.
    for (const Case& c : cases) {
        RgbPicture im;
        std::string error;
        bool ok = decodePicture(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), grayBg, &im, &error);
        ASSERT_TRUE(ok) << c.what << ": " << error;
        EXPECT_EQ(im.width, 2u);
        EXPECT_EQ(rgbOf(im), c.rgb) << c.what;
    }
}

TEST(ImageReaders, MalformedPamIsRefusedWithAReason) {
    // The cases of depth 5, maxval 70000 and the unknown keyword carry a full raster (10, 12 and 6
    // bytes), so it is the header that has to be refused and not a lack of data.
    const char* bad[] = {
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n",                      // no ENDHDR
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n0123456789",   // depth 5
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc",          // raster short
        "P7\nWIDTH 0\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n",             // empty
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 70000\nENDHDR\n0123456789ab",  // maxval
        "P7\nWIDTH 2\nHEIGHT 1\nCOLOURS 3\nDEPTH 3\nMAXVAL 255\nENDHDR\n012345",  // keyword
        "P7\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n012345",                // no WIDTH
        "P7\nWIDTH 99999999999\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n",  // beyond 32 bits
    };
    for (const char* b : bad) {
        RgbPicture im;
        std::string error;
        // strlen measures the file, so a case added here must not contain a zero byte.
        EXPECT_FALSE(decodePicture(reinterpret_cast<const uint8_t*>(b), strlen(b), ReadOptions(), &im, &error)) << b;
        EXPECT_FALSE(error.empty()) << b;
    }
}

// A raw PPM or RGB PAM handed over whole becomes the picture in place; the
// picture is the one the copying reader makes.
TEST(ImageReaders, WholeFileDecodesAsTheCopyingReaderDoes) {
    const std::string raster = pattern(5 * 3 * 3);
    const std::string files[] = {
        "P6\n# c\n5 3\n255\n" + raster,
        "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + raster,
        "P6 5 3 200\n" + raster,  // another maxval: scaled, not adopted
        "P5 5 3 255\n" + raster.substr(0, 15),
    };
    for (const std::string& f : files) {
        RgbPicture copied, adopted;
        std::string error;
        ASSERT_TRUE(decodePicture(reinterpret_cast<const uint8_t*>(f.data()), f.size(), ReadOptions(), &copied, &error))
            << error;
        // This overload takes the vector itself, here a temporary, while the one above takes a
        // pointer and a size. The two only have to agree, also on samples above the maxval: byte
        // 25 of the raster is 203, over the third file's 200.
        ASSERT_TRUE(decodePicture(bytesOf(f), ReadOptions(), &adopted, &error)) << error;
        EXPECT_EQ(adopted.width, 5u);
        EXPECT_EQ(adopted.height, 3u);
        EXPECT_EQ(rgbOf(adopted), rgbOf(copied)) << f.substr(0, 2);
    }
}

// --- row quantizer -----------------------------------------------------------

// Colours that fit are kept exactly; too many are diffused, which keeps the
// picture's mean colour. Rows must come top first.
TEST(RowQuantizer, KeepsFittingColoursAndTheMeanOfOthers) {
    struct Case {
        uint32_t colors;
        uint32_t depth;
        bool gray;
        bool exact;
    } cases[] = {{5, 4, false, true},  {16, 4, false, true}, {300, 8, false, false},
                 {40, 4, false, false}, {200, 1, true, false}, {256, 8, true, true}};
    for (const Case& c : cases) {
        RgbPicture pic;
        ASSERT_TRUE(pic.resize(64, 48));
        double want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
        for (uint32_t y = 0; y < pic.height; ++y)
            for (uint32_t x = 0; x < pic.width; ++x) {
                uint32_t v = (x * 7 + y * 13) % c.colors;
                uint8_t* p = pic.row(y) + 3 * x;
                // The casts keep the low eight bits, and v / 2 keeps v and v + 256 apart: 0 gives
                // (0, 3, 0) and 256 gives (0, 3, 128). Without it the 300-colour case would have
                // only 256 colours and fit depth 8.
                p[0] = static_cast<uint8_t>(c.gray ? v : v * 37);
                p[1] = c.gray ? p[0] : static_cast<uint8_t>(v * 11 + 3);
                p[2] = c.gray ? p[0] : static_cast<uint8_t>(v / 2);
                for (int k = 0; k < 3; ++k) want[k] += p[k];
            }
        RowQuantizer rows;
        rows.prepare(pic, c.depth);
        EXPECT_EQ(rows.exact(), c.exact) << c.colors << " colours at depth " << c.depth;
        ASSERT_LE(rows.palette().size(), size_t{1} << c.depth);
        std::vector<uint8_t> index(pic.width);
        // The refused call must also leave the state as it was, since the loop below starts at row
        // 0 and expects it to work. Order matters because diffusion passes a row's error on to the
        // next.
        EXPECT_FALSE(rows.row(1, index.data())) << "row 1 before row 0";
        for (uint32_t y = 0; y < pic.height; ++y) {
            ASSERT_TRUE(rows.row(y, index.data()));
            for (uint32_t x = 0; x < pic.width; ++x) {
                // Stops the test before the palette is read with an index outside it.
                ASSERT_LT(index[x], rows.palette().size());
                const auto& q = rows.palette()[index[x]];
                const uint8_t* p = pic.row(y) + 3 * x;
                if (c.exact) {
                    ASSERT_TRUE(q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) << x << "," << y;
                }
                for (int k = 0; k < 3; ++k) got[k] += q[k];
            }
        }
        EXPECT_FALSE(rows.row(pic.height, index.data()));
        const double n = pic.width * pic.height;
        // Single pixels may be far off, as when 200 grays go to depth 1, so only the mean over all
        // 3072 pixels is held, to within 4 levels of 255.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k] / n, want[k] / n, 4.0) << "channel " << k << ", " << c.colors << " colours";
    }
}

}  // namespace

// --- batches side by side -----------------------------------------------------

TEST(PlanWorkers, FillsTheProcessorsAndCutsThreadsBeforeJobs) {
    struct Case {
        size_t inputs;
        unsigned jobs, threads, processors;  // asked (0: not given), and there
        bool clamped;
        unsigned wantJobs, wantThreads;
    } cases[] = {
        {1, 0, 0, 15, false, 1, 15},   // one file: every processor as threads
        {64, 0, 0, 15, false, 15, 1},  // a batch: a job a processor
        {3, 0, 0, 15, false, 3, 5},    // fewer inputs: the rest as threads
        {64, 4, 0, 15, false, 4, 3},   // -j 4 alone
        {64, 0, 2, 15, false, 7, 2},   // --threads 2 alone
        {64, 5, 3, 15, false, 5, 3},   // exactly the processors
        {2, 8, 1, 15, false, 2, 1},    // -j beyond the inputs runs what there is
        {64, 4, 4, 15, true, 4, 3},    // 16 > 15: the threads go down first
        {64, 2, 8, 2, true, 2, 1},     // ... to one
        {64, 16, 0, 15, true, 15, 1},  // then the jobs
        {64, 20, 3, 15, true, 15, 1},  // both
        {1, 1, 20, 15, true, 1, 15},   // one file, too many threads
        {1, 0, 16, 15, true, 1, 15},
        {64, 0, 0, 1, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " inputs, -j " + std::to_string(c.jobs) + " --threads " +
                     std::to_string(c.threads) + " on " + std::to_string(c.processors));
        WorkerPlan plan;
        std::string note;
        // Where the request is too big, 4 jobs of 4 threads on 15 processors become 4 jobs of 15 /
        // 4 = 3 threads. A note is expected only when the request exceeds the processors; cutting
        // 8 jobs to 2 inputs gives none.
        planWorkers(c.inputs, c.jobs, c.threads, c.processors, &plan, &note);
        EXPECT_EQ(c.clamped, !note.empty()) << note;
        if (c.clamped) {
            EXPECT_NE(std::string::npos, note.find("this process has " + std::to_string(c.processors))) << note;
        }
        EXPECT_EQ(c.wantJobs, plan.jobs);
        EXPECT_EQ(c.wantThreads, plan.threads);
        // The product may stay below the processors, as 7 jobs of 2 threads on 15 do, but must not
        // pass them.
        EXPECT_LE(plan.jobs * plan.threads, c.processors);
    }
}

// Later jobs finish first; the reports still come in input order, a job that
// throws counts as failed, and every job runs once.
TEST(RunInOrder, ReportsInInputOrderWhateverFinishesFirst) {
    constexpr size_t kJobs = 24;
    std::vector<std::atomic<int>> runs(kJobs);
    char tmpl[] = "/tmp/hostjobsXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Flushed before descriptor 2 is redirected, so that earlier text does not end up in the
    // captured file.
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    bool ok = runInOrder(kJobs, 6, [&](size_t i, JobReport* r) {
        ++runs[i];
        // The waits make later jobs overtake earlier ones: job 0 sleeps 9 ms (24 % 7 is 3), job 1
        // sleeps 6, job 2 sleeps 3 and job 3 not at all.
        std::this_thread::sleep_for(std::chrono::milliseconds((kJobs - i) % 7 * 3));
        // 5 % 4 is also 1, so the throw must come first: the report for job 5 is then the
        // out-of-memory line and not "job 5 failed".
        if (i == 5) throw std::bad_alloc();
        if (i % 4 == 1) r->fail("job " + std::to_string(i) + " failed");
    });
    // Flushed again while descriptor 2 still points at the file, then put back before any check,
    // so that the test's own messages go to the real stderr.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    const std::string said = readFile(tmpl);
    unlink(tmpl);
    EXPECT_FALSE(ok);
    for (size_t i = 0; i < kJobs; ++i) EXPECT_EQ(1, runs[i].load()) << i;
    std::string want;
    for (size_t i = 0; i < kJobs; ++i) {
        if (i == 5) want += "xwdhost: out of memory\n";
        else if (i % 4 == 1) want += "job " + std::to_string(i) + " failed\n";
    }
    EXPECT_EQ(want, said);
    // More workers than jobs is allowed, and with no failed job the result is true.
    EXPECT_TRUE(runInOrder(3, 8, [](size_t, JobReport*) {}));
}

// A picture's first bytes name its kind; no XWD file's do, in either byte
// order, even where header_size spells the start of a signature.
TEST(PictureKind, SignaturesAndXwdHeadersThatResembleThem) {
    auto kind = [](std::vector<uint8_t> head) {
        // Short heads are filled with zeros to 18 bytes, the size of a TGA header, so the short
        // signatures are tested as the start of a longer file.
        head.resize(std::max<size_t>(head.size(), 18), 0);
        const char* k = pictureKind(head.data(), head.size());
        return std::string(k != nullptr ? k : "-");
    };
    // This lambda and be32 capture nothing, which lets them convert to the plain function pointer
    // that xwd takes.
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                                    uint8_t(v >> 24)};
    };
    auto be32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                    uint8_t(v)};
    };
    // An X11 header's first 18 bytes: header_size, version 7, ZPixmap,
    // depth 24, and the top half of the width.
    auto xwd = [](std::vector<uint8_t> (*put)(uint32_t), uint32_t headerSize) {
        std::vector<uint8_t> h;
        for (uint32_t v : {headerSize, 7u, 2u, 24u, 640u}) {
            std::vector<uint8_t> b = put(v);
            h.insert(h.end(), b.begin(), b.end());
        }
        return h;
    };
    // The letters alone do not decide: 'B', 'M' and two zeros are expected to give no kind below,
    // so the header fields after them matter.
    std::vector<uint8_t> bmp = {'B', 'M', 0x36, 0x53, 7, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0};
    std::vector<uint8_t> tga(18, 0);
    // TGA has no signature at its start, so it is known by plausible fields: image type in byte 2,
    // width at 12, height at 14 and bits per pixel at 16.
    tga[2] = 2, tga[12] = 40, tga[14] = 30, tga[16] = 24;
    const struct {
        std::vector<uint8_t> head;
        const char* want;
    } cases[] = {
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "PNG"},
        {bmp, "BMP"},
        {{'P', '1', '\n'}, "PBM"}, {{'P', '5', ' '}, "PGM"}, {{'P', '6', '\n'}, "PPM"},
        {{'P', '7', '\n'}, "PAM"},
        {{0xff, 0xd8, 0xff, 0xe0}, "JPEG"}, {{'G', 'I', 'F', '8', '9', 'a'}, "GIF"},
        {{'8', 'B', 'P', 'S'}, "PSD"}, {{'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'}, "HDR"},
        {tga, "TGA"},
        {{'P', '8', '\n'}, "-"}, {{'B', 'M', 0, 0}, "-"},
        // header_size 0x4d42 ("BM"), 0x3150 ("P1"), 0xd8ff (JPEG's start)
        // stored little-endian; 0x265 stored big-endian makes byte 2 a TGA
        // image type.
        {xwd(le32, 0x4d42), "-"}, {xwd(le32, 0x3150), "-"}, {xwd(le32, 0xd8ff), "-"},
        {xwd(be32, 0x265), "-"}, {xwd(le32, 0x10065), "-"},
    };
    // The last case, 0x10065 stored little-endian, is the bytes 65 00 01 00, so byte 2 is 1, again
    // a TGA image type.
    for (const auto& c : cases) EXPECT_EQ(kind(c.head), c.want) << c.want;

    // Every XWD file of the fuzz seeds, real tools' and generated ones.
    size_t files = 0;
    std::string dir = XWD_LOAD_SEEDS;
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<uint8_t> head(kPictureHeadBytes, 0);
        in.read(reinterpret_cast<char*>(head.data()), head.size());
        // A seed shorter than the head is cut to the bytes really read, so pictureKind gets its
        // true length here and no padding.
        head.resize(static_cast<size_t>(in.gcount()));
        const char* k = pictureKind(head.data(), head.size());
        // The message is built only when the check fails, so k is not null when it is printed.
        EXPECT_EQ(k, nullptr) << e->d_name << " taken for " << k;
        ++files;
    }
    closedir(d);
    // Without a minimum, an empty or wrong folder would pass with nothing checked.
    EXPECT_GT(files, 10u);
}
