// Deflate blocks read back and written again, against zlib both ways: the
// symbols read from zlib's blocks must make its input again, and a block
// written from them must inflate to it.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "pictures/deflateblocks.h"

using namespace host;

namespace {

// Runs generated data through zlib's raw deflate, reads the blocks back as LZ77 symbols and
// expands those by hand, then writes them as one dynamic block for zlib to inflate. Streams are
// measured in bits, not bytes, because a deflate block may end inside a byte and the reader is
// told exactly where. The tally has to be filled before a block is written, since the block is
// coded from its counts. Further tests give the reader damaged input and the writer extreme
// counts. Fixed seeds make each run repeat the same data.
struct Deflated {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
};

// Raw deflate of data after dict, ending on the bit its last block ends on,
// as the PNG encoder's strips end.
Deflated deflateRaw(const std::vector<uint8_t>& dict, const std::vector<uint8_t>& data, int level,
                    int strategy) {
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate with a 32 KB window, without the zlib header and
    // checksum.
    EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy));
    // An empty vector may hand over a null pointer, which zlib rejects as a dictionary.
    if (!dict.empty()) {
        EXPECT_EQ(Z_OK, deflateSetDictionary(&z, dict.data(), static_cast<uInt>(dict.size())));
    }
    Deflated d;
    d.bytes.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = d.bytes.data();
    z.avail_out = static_cast<uInt>(d.bytes.size());
    // Z_BLOCK completes the block without aligning it to a byte and without marking it final, so
    // up to seven bits can stay inside zlib.
    EXPECT_EQ(Z_OK, deflate(&z, Z_BLOCK));
    unsigned pending = 0;
    int bits = 0;
    EXPECT_EQ(Z_OK, deflatePending(&z, &pending, &bits));
    size_t produced = d.bytes.size() - z.avail_out;
    // The sync flush serves only to push out the byte with the held bits. Whatever it writes after
    // that byte is dropped by the resize below.
    if (bits > 0) {
        EXPECT_EQ(Z_OK, deflate(&z, Z_SYNC_FLUSH));
        ++produced;
    }
    deflateEnd(&z);
    d.bytes.resize(produced);
    // With 10 whole bytes and 3 held bits, produced is 11 and bits is 10 * 8 + 3 = 83.
    d.bits = bits > 0 ? (produced - 1) * 8 + static_cast<unsigned>(bits) : produced * 8;
    return d;
}

// The bytes the symbols stand for, after dict.
std::vector<uint8_t> replay(const std::vector<uint8_t>& dict, const std::vector<uint32_t>& symbols) {
    std::vector<uint8_t> out = dict;
    for (uint32_t s : symbols) {
        const uint32_t length = lz77Length(s);
        if (length == 0) {
            out.push_back(static_cast<uint8_t>(s));
            continue;
        }
        const uint32_t distance = lz77Distance(s);
        // A match reaching back before the dictionary gives an empty result, which cannot equal
        // the tests' data of at least one byte.
        if (distance > out.size()) return {};
        // Copied byte by byte because a match may overlap its own output: distance 1 and length 4
        // after "a" append "aaaa".
        for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
    return std::vector<uint8_t>(out.begin() + static_cast<ptrdiff_t>(dict.size()), out.end());
}

// Inflates raw deflate after dict.
std::vector<uint8_t> inflateRaw(const std::vector<uint8_t>& dict, const std::vector<uint8_t>& in,
                                size_t expected) {
    z_stream z;
    memset(&z, 0, sizeof z);
    EXPECT_EQ(Z_OK, inflateInit2(&z, -15));
    if (!dict.empty()) {
        EXPECT_EQ(Z_OK, inflateSetDictionary(&z, dict.data(), static_cast<uInt>(dict.size())));
    }
    // The spare room lets a stream that makes slightly too much finish, so the surplus shows in
    // the size.
    std::vector<uint8_t> out(expected + 64);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // zlib reports the end only after a final block, so callers must append one to what they
    // wrote.
    if (rc != Z_STREAM_END) return {};
    out.resize(out.size() - z.avail_out);
    return out;
}

std::vector<uint8_t> sample(const std::string& kind, size_t n, std::mt19937* rnd) {
    std::vector<uint8_t> v(n);
    if (kind == "noise") {
        for (uint8_t& b : v) b = static_cast<uint8_t>((*rnd)());
    } else if (kind == "text") {
        static const char* words[] = {"deflate ", "block ", "strip ", "xterm ", "the ", "of ", "\n"};
        std::string s;
        while (s.size() < n) s += words[(*rnd)() % 7];
        // The last word may overshoot n; only the first n characters are kept.
        memcpy(v.data(), s.data(), n);
    } else if (kind == "runs") {
        for (size_t i = 0; i < n;) {
            const uint8_t b = static_cast<uint8_t>((*rnd)() % 4);
            for (size_t k = (*rnd)() % 600; k-- > 0 && i < n;) v[i++] = b;
        }
    } else {  // a gradient of rows, some noise on it
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i / 3000 + ((*rnd)() % 8 == 0));
    }
    return v;
}

}  // namespace

TEST(DeflateBlocks, ZlibsBlocksReadBackAndWriteAgain) {
    std::mt19937 rnd(7);
    const struct {
        int level, strategy;
    } settings[] = {{9, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED}, {9, Z_RLE}, {1, Z_DEFAULT_STRATEGY},
                    {9, Z_FIXED}, {9, Z_HUFFMAN_ONLY}};
    for (const char* kind : {"noise", "text", "runs", "gradient"}) {
        for (size_t size : {size_t{1}, size_t{700}, size_t{200000}}) {
            // A dictionary as large as the window, so that matches can reach back before the data.
            const std::vector<uint8_t> dict = sample(kind, 32768, &rnd);
            const std::vector<uint8_t> data = sample(kind, size, &rnd);
            for (const auto& st : settings) {
                SCOPED_TRACE(std::string(kind) + " " + std::to_string(size) + " bytes, level " +
                             std::to_string(st.level) + " strategy " + std::to_string(st.strategy));
                const Deflated d = deflateRaw(dict, data, st.level, st.strategy);
                DeflateRead read;
                ASSERT_TRUE(readDeflateBlocks(d.bytes.data(), d.bits, &read));
                EXPECT_TRUE(replay(dict, read.symbols) == data);
                // Noise does not compress, so zlib falls back to stored blocks here, and the
                // reader must report them.
                if (strcmp(kind, "noise") == 0 && size == 200000 && st.level == 1) {
                    EXPECT_TRUE(read.stored);
                }
                DeflateTally tally;
                tally.add(read.symbols);
                std::vector<uint8_t> out;
                BitSink sink(&out);
                writeDynamicBlock(&sink, tally, read.symbols);
                sink.flush();
                // Whole bytes are in out and the rest is still in the sink: 10 bytes and a carry
                // of 3 make 83 bits.
                const uint64_t written = out.size() * 8 + sink.carryBits();
                EXPECT_EQ(dynamicBlockBits(tally), written);
                // Closed by an empty final block with the fixed codes.
                sink.put(3, 3);
                // Seven zero bits are the end-of-block symbol in the fixed code.
                sink.put(0, 7);
                sink.flush();
                // Zero bits fill the last byte: a carry of 5 takes 3 more. A carry of 0 needs
                // none.
                if (sink.carryBits() > 0) sink.put(0, 8 - sink.carryBits());
                sink.flush();
                EXPECT_TRUE(inflateRaw(dict, out, data.size()) == data);
            }
        }
    }
}

TEST(DeflateBlocks, WhatIsNoRunOfBlocksIsRefused) {
    std::mt19937 rnd(3);
    const std::vector<uint8_t> data = sample("text", 5000, &rnd);
    const Deflated d = deflateRaw({}, data, 9, Z_DEFAULT_STRATEGY);
    DeflateRead read;
    // Cut short, or a bit past the end.
    EXPECT_FALSE(readDeflateBlocks(d.bytes.data(), d.bits - 1, &read));
    std::vector<uint8_t> longer = d.bytes;
    // Keeps the extra bit inside the buffer even when the blocks end on a byte boundary.
    longer.push_back(0);
    EXPECT_FALSE(readDeflateBlocks(longer.data(), d.bits + 1, &read));
    // A final block.
    std::vector<uint8_t> final = d.bytes;
    // The lowest bit of a block's first byte is its final flag.
    final[0] |= 1;
    EXPECT_FALSE(readDeflateBlocks(final.data(), d.bits, &read));
    // The reserved block type, and a stored block whose lengths disagree.
    const uint8_t reserved[] = {0x06, 0, 0, 0};
    // In 0x06 the final flag is 0 and the two type bits above it are both 1.
    EXPECT_FALSE(readDeflateBlocks(reserved, 32, &read));
    const uint8_t stored[] = {0x00, 0x01, 0x00, 0xFF, 0xFF, 'x'};
    // The length is 0x0001, so its complement would have to be 0xFFFE, not 0xFFFF.
    EXPECT_FALSE(readDeflateBlocks(stored, 48, &read));
}

TEST(DeflateBlocks, CodesOfSkewedCountsStayWithinFifteenBits) {
    // Literal k used 2^k times: an unbounded Huffman code gives the rarest
    // codes of 20 bits.
    std::vector<uint32_t> symbols;
    std::vector<uint8_t> bytes;
    // The counts double from 1 to 524,288, making 1,048,575 symbols in all.
    for (uint8_t literal = 0; literal < 20; ++literal)
        for (uint32_t i = 0; i < 1u << literal; ++i) {
            symbols.push_back(lz77Literal(literal));
            bytes.push_back(literal);
        }
    DeflateTally tally;
    tally.add(symbols);
    std::vector<uint8_t> out;
    BitSink sink(&out);
    // These symbols are all literals, so the block is also written without a single match.
    writeDynamicBlock(&sink, tally, symbols);
    sink.flush();
    EXPECT_EQ(dynamicBlockBits(tally), out.size() * 8 + sink.carryBits());
    sink.put(3, 3);
    sink.put(0, 7);
    sink.flush();
    if (sink.carryBits() > 0) sink.put(0, 8 - sink.carryBits());
    sink.flush();
    EXPECT_TRUE(inflateRaw({}, out, bytes.size()) == bytes);
    // Unbounded, the code spends two bits a symbol; the bound next to nothing more.
    EXPECT_LT(out.size() * 8, bytes.size() * 2.001 + 400);
}
