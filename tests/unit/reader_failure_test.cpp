// Every way a load can end early: short reads, each allocation failing, a
// RowSink that stops, truncated files and headers pushed to their extremes.
#include <gtest/gtest.h>

#include "tests/unit/reader_support.h"
#include "tests/unit/sweep.h"

namespace {

using testcore::Op;
using namespace readertest;
using Bytes = std::vector<uint8_t>;

class ReaderFailure : public ::testing::Test {
protected:
    void SetUp() override { testcore::reset(); }
};

using sweep::Sample;
using sweep::samples;

TEST_F(ReaderFailure, SamplesLoad) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        testcore::reset();
        Load load;
        load.keepBytes = s.hostBytes;
        EXPECT_EQ(load.run(s.file), RESULT_OK);
        EXPECT_EQ(load.rows.size(), 3u);
        EXPECT_EQ(s.file.size(), s.dataOffset + 3 * s.rowBytes);
        EXPECT_TRUE(clean());
    }
}

// Cut inside row r: rows before it arrive, then RESULT_READ_FAILED; cut
// inside the colormap or header: no row at all.
TEST_F(ReaderFailure, EveryTruncation) {
    for (const Sample& s : samples()) {
        for (size_t len = 0; len < s.file.size(); ++len) {
            SCOPED_TRACE(std::string(s.name) + " cut at " + std::to_string(len));
            testcore::reset();
            Load load;
            load.keepBytes = s.hostBytes;
            int32_t rc = load.run(Bytes(s.file.begin(), s.file.begin() + len));
            EXPECT_EQ(rc, RESULT_READ_FAILED);
            size_t whole = 0;
            if (s.planes == 0) {
                whole = len < s.dataOffset ? 0 : (len - s.dataOffset) / s.rowBytes;
            } else {
                // Row r is whole once its row of the last plane is in.
                uint32_t planeBytes = s.rowBytes / s.planes;
                for (uint32_t r = 0; r < 3; ++r)
                    whole += s.dataOffset + ((s.planes - 1) * 3 + r + 1) * planeBytes <= len;
            }
            EXPECT_EQ(load.rows.size(), whole);
            if (len < s.dataOffset) {
                EXPECT_EQ(load.palette(), Load::PRESET_PALETTE);
            }
            EXPECT_TRUE(clean());
        }
    }
}

// The n-th allocation fails, for every n the load makes: RESULT_NO_MEMORY,
// nothing delivered, nothing left.
TEST_F(ReaderFailure, EachAllocationFails) {
    for (const Sample& s : samples()) {
        testcore::reset();
        {
            Load load;
            ASSERT_EQ(load.run(s.file), RESULT_OK) << s.name;
        }
        const size_t allocs = testcore::calls(Op::Alloc).size();
        for (size_t n = 1; n <= allocs; ++n) {
            SCOPED_TRACE(std::string(s.name) + " allocation " + std::to_string(n));
            testcore::reset();
            testcore::faults().failAllocAt = static_cast<int>(n);
            Load load;
            EXPECT_EQ(load.run(s.file), RESULT_NO_MEMORY);
            EXPECT_TRUE(load.rows.empty());
            EXPECT_TRUE(clean()) << testcore::dump();
        }
    }
}

// A short read of each read call the load makes past the header.
TEST_F(ReaderFailure, EachReadComesShort) {
    for (const Sample& s : samples()) {
        testcore::reset();
        {
            Load load;
            ASSERT_EQ(load.run(s.file), RESULT_OK);
        }
        std::vector<testcore::Call> reads = testcore::calls(Op::Read);
        for (size_t n = 1; n <= reads.size(); ++n) {
            SCOPED_TRACE(std::string(s.name) + " read " + std::to_string(n));
            testcore::reset();
            testcore::faults().shortReadAt = static_cast<int>(n);
            Load load;
            EXPECT_EQ(load.run(s.file), RESULT_READ_FAILED);
            // Rows delivered are exactly those whose reads all completed.
            size_t rowsBefore = 0;
            for (const SinkRow& r : load.rows) {
                size_t readsBefore = 0;
                for (size_t i = 0; i < r.logSize; ++i)
                    readsBefore += testcore::log()[i].op == Op::Read;
                EXPECT_LT(readsBefore, n);
                ++rowsBefore;
            }
            EXPECT_LE(rowsBefore, 3u);
            EXPECT_TRUE(clean());
        }
    }
}

// A RowSink result other than 1 ends the load at once and comes back as it is.
TEST_F(ReaderFailure, RowSinkStops) {
    const int32_t results[] = {0, 2, -1, -7, 0x7fffffff, static_cast<int32_t>(0x80000000)};
    for (const Sample& s : samples()) {
        for (int32_t stopAt = 0; stopAt < 3; ++stopAt) {
            for (int32_t result : results) {
                SCOPED_TRACE(std::string(s.name) + " row " + std::to_string(stopAt) +
                             " result " + std::to_string(result));
                testcore::reset();
                Load load;
                load.stopAtIndex = stopAt;
                load.stopResult = result;
                EXPECT_EQ(load.run(s.file), result);
                ASSERT_EQ(load.rows.size(), static_cast<size_t>(stopAt + 1));
                // After the refused row: releases only.
                const std::vector<testcore::Call>& log = testcore::log();
                for (size_t i = load.rows.back().logSize; i < log.size(); ++i)
                    EXPECT_TRUE(log[i].op == Op::Free || log[i].op == Op::Close)
                        << testcore::opName(log[i].op);
                EXPECT_NE(load.palette(), Load::PRESET_PALETTE);
                EXPECT_TRUE(clean());
            }
        }
    }
}

// Header fields pushed to extremes: a result code, no row beyond what was
// read, every row readable at the size the description announces, nothing
// left behind.
TEST_F(ReaderFailure, MalformedHeaders) {
    const uint32_t values[] = {0, 1, 2, 3, 8, 15, 16, 24, 32, 255, 256,
                               0x7fffffff, 0x80000000, 0xffffffff};
    std::vector<Sample> base = samples();
    size_t loads = 0, loaded = 0;
    for (const Sample& s : base) {
        bool x10 = s.file[7] == 6;
        const uint32_t fields = x10 ? 13 : 25;
        for (uint32_t field = 0; field < fields; ++field) {
            for (uint32_t value : values) {
                Bytes file = s.file;
                uint32_t off = field < 7 || !x10 ? 4 * field : 28 + 2 * (field - 7);
                if (x10 && field >= 7) {
                    hostrec::putBE16(file, off, static_cast<uint16_t>(value));
                } else {
                    hostrec::putBE32(file, off, value);
                }
                SCOPED_TRACE(std::string(s.name) + " field at " + std::to_string(off) + " = " +
                             std::to_string(value));
                testcore::reset();
                // The row the host would read, from the header as it stands.
                auto be32 = [&](uint32_t o) {
                    return uint32_t{file[o]} << 24 | uint32_t{file[o + 1]} << 16 |
                           uint32_t{file[o + 2]} << 8 | file[o + 3];
                };
                uint64_t width = x10 ? be32(20) : be32(16);
                uint64_t bpp = x10 ? be32(12) : (be32(12) <= 8 ? be32(12) : 32);
                uint64_t announced = (width * bpp + 7) / 8;
                Load load;
                load.keepBytes = announced > (1u << 20) ? 0 : static_cast<uint32_t>(announced);
                int32_t rc = load.run(file);
                ++loads;
                loaded += rc == RESULT_OK;
                EXPECT_TRUE(rc == RESULT_OK || rc == RESULT_NO_MEMORY ||
                            rc == RESULT_READ_FAILED || rc == RESULT_BAD_FORMAT)
                    << rc;
                if (announced > (1u << 20)) {
                    EXPECT_TRUE(load.rows.empty());
                }
                // The reader reads each byte past the fixed header at most
                // once, so its rows cannot come from beyond the file.
                uint64_t readBytes = 0;
                const std::vector<testcore::Call>& log = testcore::log();
                size_t at = readerStart();
                for (size_t r = 0; r < load.rows.size(); ++r) {
                    EXPECT_EQ(load.rows[r].index, static_cast<int32_t>(r));
                    for (; at < load.rows[r].logSize; ++at)
                        if (log[at].op == Op::Read) readBytes += static_cast<uint64_t>(log[at].result);
                }
                EXPECT_LE(readBytes, file.size() - (x10 ? 40 : 100));
                EXPECT_LE(load.rows.size(), 3u);
                EXPECT_TRUE(clean());
            }
        }
    }
    // The loop reaches the pixel readers, not only the header check.
    EXPECT_GT(loaded, loads / 4);
}

}  // namespace
