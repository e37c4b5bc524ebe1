// The host's decompressors against the libraries' own compressors: streams
// one after another, read a byte at a time and a block at a time, cut at any
// point, followed by other bytes, over a source that fails.
#include <errno.h>
#include <string.h>

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/verdicttext.h"
#include "files/decompress.h"

using namespace host;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the decompressors by round trip: pack() compresses bytes with each library's own
// compressor, unpack() reads them back through Decompressor::make, and the tests compare the
// bytes, the end state and the count consumed. The source callback carries the contract: a
// positive count for bytes given, 0 at the end, -1 with errno set for a failed read. A read() of 0
// ends the loop whatever the cause, so end() is asked after it to tell a finished stream from a
// cut, corrupt or unreadable one.
Bytes pack(Compression c, const Bytes& in) {
    // Half as much again plus 1024 leaves room for headers and for input that does not shrink: 777
    // bytes get 2189. The one-shot calls below need all their output room at once.
    Bytes out(in.size() + in.size() / 2 + 1024);
    switch (c) {
    case Compression::Gzip: {
        z_stream z{};
        // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its
        // own format's.
        EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = const_cast<uint8_t*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // One call is enough because the whole input and enough output are given; with too little
        // room deflate would return Z_OK, not Z_STREAM_END.
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        break;
    }
    case Compression::Bzip2: {
        // n goes in as the room available and comes back as the compressed length.
        unsigned n = static_cast<unsigned>(out.size());
        EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                           reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                                           static_cast<unsigned>(in.size()), 9, 0, 0),
                  BZ_OK);
        out.resize(n);
        break;
    }
    case Compression::Xz: {
        // For liblzma n is a position in the output, so it must start at 0; the encoder moves it
        // to the end of what it wrote.
        size_t n = 0;
        EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &n,
                                          out.size()),
                  LZMA_OK);
        out.resize(n);
        break;
    }
    case Compression::Zstd: {
        size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
        // ZSTD_compress returns a size or an error code in the same size_t, and only ZSTD_isError
        // tells them apart.
        EXPECT_FALSE(ZSTD_isError(n));
        out.resize(n);
        break;
    }
    case Compression::None: break;
    }
    return out;
}

struct Result {
    Bytes bytes;
    Decompressor::End end;
    uint64_t consumed;
};

// Reads `packed` whole through a decompressor, `step` bytes a call, the
// source handing out at most `chunk` bytes a read.
Result unpack(Compression c, const Bytes& packed, size_t step, size_t chunk = 1u << 16,
              size_t failAt = SIZE_MAX) {
    size_t at = 0;
    auto d = Decompressor::make(c, [&](uint8_t* buf, size_t n) -> long {
        // The limit is tested when a read begins, so the bytes handed out may pass it: with failAt
        // 2500 and chunk 1000, the reads at 0, 1000 and 2000 succeed and the one at 3000 fails.
        if (at >= failAt) {
            errno = EIO;
            return -1;
        }
        // Once everything is handed out the last term is 0, so the callback returns 0, which means
        // the end of the source and not an error.
        size_t k = std::min({n, chunk, packed.size() - at});
        memcpy(buf, packed.data() + at, k);
        at += k;
        return static_cast<long>(k);
    });
    Result r;
    Bytes block(step);
    for (;;) {
        size_t n = d->read(block.data(), block.size());
        if (n == 0) break;
        r.bytes.insert(r.bytes.end(), block.begin(), block.begin() + n);
    }
    r.end = d->end();
    r.consumed = d->consumed();
    return r;
}

// Compressible, and not one repeated byte: 300 KB of short runs.
Bytes sample() {
    Bytes b;
    // A fixed seed gives the same bytes on every run. The top four bits set a run's length, 1 to
    // 16, and bits 16 to 23 its value: the first x is 3554416254, which gives 14 bytes of 0xdc.
    uint32_t x = 12345;
    while (b.size() < 300000) {
        x = x * 1103515245 + 12345;
        b.insert(b.end(), 1 + (x >> 28), static_cast<uint8_t>(x >> 16));
    }
    return b;
}

const Compression kKinds[] = {Compression::Gzip, Compression::Bzip2, Compression::Xz, Compression::Zstd};

}  // namespace

TEST(Decompress, KnownByFirstBytes) {
    const Bytes data = sample();
    for (Compression c : kKinds) {
        const Bytes p = pack(c, data);
        EXPECT_EQ(compressionOf(p.data(), p.size()), c) << compressionName(c);
        EXPECT_TRUE(compressionReadable(c));
    }
    EXPECT_EQ(compressionOf(data.data(), data.size()), Compression::None);
    // A big-endian XWD start, header size 100 and version 7: an uncompressed picture must not be
    // taken for a stream.
    const uint8_t xwd[8] = {0, 0, 0, 100, 0, 0, 0, 7};
    EXPECT_EQ(compressionOf(xwd, sizeof xwd), Compression::None);
}

TEST(Decompress, StreamsOneAfterAnotherInAnySteps) {
    const Bytes data = sample();
    for (Compression c : kKinds) {
        Bytes two = pack(c, data);
        // The second stream is much shorter than the first, so a reader that stops after one
        // stream, or repeats it, gives the wrong length.
        const Bytes second = pack(c, Bytes(data.begin(), data.begin() + 777));
        two.insert(two.end(), second.begin(), second.end());
        Bytes want = data;
        want.insert(want.end(), data.begin(), data.begin() + 777);
        // A byte a call: every call after the first leaves output behind.
        for (size_t step : {size_t{1}, size_t{4096}, size_t{1} << 16}) {
            for (size_t chunk : {size_t{1}, size_t{1000}, size_t{1} << 16}) {
                if (step == 1 && chunk == 1) continue;  // slow, and no different
                const Result r = unpack(c, two, step, chunk);
                EXPECT_EQ(r.end, Decompressor::End::Done) << compressionName(c) << " " << step << " " << chunk;
                EXPECT_TRUE(r.bytes == want) << compressionName(c) << " " << step << " " << chunk << ": "
                                             << r.bytes.size() << " bytes of " << want.size();
                EXPECT_EQ(r.consumed, two.size()) << compressionName(c);
            }
        }
    }
}

TEST(Decompress, ACutStreamEndsEarlyWithAPrefix) {
    const Bytes data = sample();
    for (Compression c : kKinds) {
        const Bytes p = pack(c, data);
        // Five bytes end inside the header, while size - 1 loses just the last byte of the
        // stream's ending. By then the whole data may have come out, and the end must still be
        // Cut.
        for (size_t cut : {size_t{5}, p.size() / 3, p.size() * 2 / 3, p.size() - 1}) {
            const Bytes part(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(cut));
            const Result r = unpack(c, part, 1u << 16);
            EXPECT_EQ(r.end, Decompressor::End::Cut) << compressionName(c) << " cut at " << cut;
            // This must stop the test, since the comparison below would run past the end of data
            // if more bytes came out than went in.
            ASSERT_LE(r.bytes.size(), data.size());
            EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), data.begin())) << compressionName(c);
            EXPECT_EQ(r.consumed, cut) << compressionName(c);
        }
        // unpack() does not hand back its decompressor, and streamFaultText needs one that has
        // reached its fault, so the stream is read again here by hand.
        const Bytes part(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(p.size() / 2));
        size_t at = 0;
        auto d = Decompressor::make(c, [&](uint8_t* buf, size_t n) -> long {
            size_t k = std::min(n, part.size() - at);
            memcpy(buf, part.data() + at, k);
            at += k;
            return static_cast<long>(k);
        });
        Bytes sink(1u << 16);
        while (d->read(sink.data(), sink.size()) > 0) {
        }
        // The number in the text counts compressed bytes taken from the source, not bytes
        // produced.
        EXPECT_EQ(streamFaultText(c, *d),
                  std::string(compressionName(c)) + " stream ends early after " + withThousands(part.size()) + " bytes");
    }
}

TEST(Decompress, BytesAfterTheLastStream) {
    const Bytes data = sample();
    const Bytes junk = {'n', 'o', ' ', 's', 't', 'r', 'e', 'a', 'm', ' ', 'h', 'e', 'r', 'e', 0, 0};
    for (Compression c : kKinds) {
        Bytes p = pack(c, data);
        p.insert(p.end(), junk.begin(), junk.end());
        const Result r = unpack(c, p, 1u << 16);
        EXPECT_TRUE(r.bytes == data) << compressionName(c);
        // gzip and bzip2 ignore them, as their tools do; xz and zstd refuse them, as theirs do.
        const bool ignored = c == Compression::Gzip || c == Compression::Bzip2;
        EXPECT_EQ(r.end, ignored ? Decompressor::End::Done : Decompressor::End::Corrupt) << compressionName(c);
    }
}

TEST(Decompress, ASourceThatFails) {
    const Bytes data = sample();
    for (Compression c : kKinds) {
        const Bytes p = pack(c, data);
        const Result r = unpack(c, p, 1u << 16, 1000, p.size() / 2);
        // A failed read must not look like a source that simply ended, which would be Cut.
        EXPECT_EQ(r.end, Decompressor::End::ReadFailed) << compressionName(c);
        EXPECT_LE(r.bytes.size(), data.size());
    }
}

TEST(Decompress, ACorruptStreamIsNamed) {
    // A deflate block of a type that does not exist, after a whole gzip header.
    const Bytes p = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xff};
    const Result r = unpack(Compression::Gzip, p, 1u << 16);
    // Deflate takes bits from the low end of a byte: 0xff gives a final-block bit of 1, then block
    // type 3, which the format reserves.
    EXPECT_EQ(r.end, Decompressor::End::Corrupt);
    size_t at = 0;
    auto d = Decompressor::make(Compression::Gzip, [&](uint8_t* buf, size_t n) -> long {
        size_t k = std::min(n, p.size() - at);
        memcpy(buf, p.data() + at, k);
        at += k;
        return static_cast<long>(k);
    });
    uint8_t b[64];
    while (d->read(b, sizeof b) > 0) {
    }
    // rfind with position 0 can match only at the start, so this tests the beginning of the text.
    EXPECT_EQ(streamFaultText(Compression::Gzip, *d).rfind("gzip stream is corrupt after ", 0), 0u)
        << streamFaultText(Compression::Gzip, *d);
    EXPECT_NE(streamFaultText(Compression::Gzip, *d).find("(invalid block type)"), std::string::npos)
        << streamFaultText(Compression::Gzip, *d);
}
