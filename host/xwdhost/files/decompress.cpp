/*
 * Recognises compressed data by its first bytes and decodes it through one Decompressor subclass
 * for each library. A caller picks the kind with compressionOf(), gets a reader from make(), calls
 * read() until it returns 0 and then asks end() for the reason. Inside, read() draws blocks
 * through refill() into the shared buf_ and runs the library until some output appears or end_
 * leaves More. Input not yet used stays in buf_ between calls, so nothing may refill it before the
 * library has taken it all.
 */
#include "decompress.h"

#include <errno.h>
#include <string.h>

#include <zlib.h>
#if defined(XWD_HAVE_BZIP2)
#include <bzlib.h>
#endif
#if defined(XWD_HAVE_XZ)
#include <lzma.h>
#endif
#if defined(XWD_HAVE_ZSTD)
#include <zstd.h>
#endif

#include "base/verdicttext.h"

namespace host {

// Each test checks n before it looks at the bytes, so a very short file is simply None.
Compression compressionOf(const uint8_t* h, size_t n) {
    // gzip: ID1 ID2 and deflate, the one method it defines.
    if (n >= 3 && h[0] == 0x1f && h[1] == 0x8b && h[2] == 8) return Compression::Gzip;
    if (n >= 4 && h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9')
        return Compression::Bzip2;
    // The literal is split because `7` is a hexadecimal digit and would otherwise be read as part
    // of the \xfd escape. memcmp is needed since the signature ends in a zero byte.
    if (n >= 6 && memcmp(h, "\xfd" "7zXZ\0", 6) == 0) return Compression::Xz;
    if (n >= 4 && h[0] == 0x28 && h[1] == 0xb5 && h[2] == 0x2f && h[3] == 0xfd) return Compression::Zstd;
    return Compression::None;
}

const char* compressionName(Compression c) {
    switch (c) {
    case Compression::None: return nullptr;
    case Compression::Gzip: return "gzip";
    case Compression::Bzip2: return "bzip2";
    case Compression::Xz: return "xz";
    case Compression::Zstd: return "zstd";
    }
    return nullptr;
}

bool Decompressor::refill() {
    // Once the source has ended or failed it is not called again, however often a reader asks.
    if (sourceEnded_) return false;
    for (;;) {
        long n = source_(buf_, sizeof buf_);
        // A read interrupted by a signal is tried again and does not count as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sourceError_ = errno;
            // end_ is changed for a failure but not for a plain end, which is why the readers test
            // for End::More after a false return before they choose Done or Cut.
            end_ = End::ReadFailed;
            sourceEnded_ = true;
            return false;
        }
        if (n == 0) {
            sourceEnded_ = true;
            have_ = 0;
            return false;
        }
        have_ = static_cast<size_t>(n);
        taken_ += have_;
        return true;
    }
}

namespace {

// Every stream of a file, one after another, as the tools read them; bytes
// after the last stream that start no other are ignored, as gzip and bzip2
// ignore them. A call that fills its output may leave more behind, to be
// had before the next input.
class GzipReader final : public Decompressor {
public:
    explicit GzipReader(ByteSource s) : Decompressor(std::move(s)) {
        memset(&z_, 0, sizeof z_);
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer, and MAX_WBITS
        // admits the largest window.
        ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
        // fail() moves end_ off More, so read() returns before it touches a stream that was never
        // set up.
        if (!ok_) fail("out of memory");
    }
    ~GzipReader() override {
        if (ok_) inflateEnd(&z_);
    }
    size_t read(uint8_t* out, size_t n) override {
        if (end_ != End::More) return 0;
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(n);
        // Runs only while nothing has been produced, so a call may return fewer than n bytes; for
        // a nonzero n, a return of 0 means that end_ is set.
        while (z_.avail_out == n) {
            // New input is fetched only when the old is used up and the last call did not fill the
            // output. If the source ends here, the data stopped inside a member.
            if (z_.avail_in == 0 && !pending_ && !take()) {
                if (end_ == End::More) end_ = End::Cut;
                break;
            }
            int rc = inflate(&z_, Z_NO_FLUSH);
            // Input still waiting in buf_ is not counted: 65,536 bytes taken with 10 left over
            // give 65,526.
            consumed_ = taken_ - z_.avail_in;
            pending_ = z_.avail_out == 0;
            if (rc == Z_STREAM_END) {
                pending_ = false;
                // Data ending exactly at a member's end is the one clean finish; otherwise the
                // next member begins in the bytes at hand.
                if (z_.avail_in == 0 && !take()) {
                    if (end_ == End::More) end_ = End::Done;
                    break;
                }
                // Keeps the input and output positions but sets total_out back to 0, on which the
                // test for a false start below relies.
                inflateReset(&z_);
                newMember_ = true;
                continue;
            }
            // With pending_ set and no input left, zlib answers Z_BUF_ERROR if it held nothing
            // back. That is harmless: pending_ is false by now, and the next round refills.
            if (rc == Z_OK || (rc == Z_BUF_ERROR && z_.avail_in == 0)) {
                if (z_.total_out > 0) newMember_ = false;
                continue;
            }
            // newMember_ is set only after a whole member has been decoded, so the same error at
            // the very start of a file is reported as corrupt data.
            if (rc == Z_DATA_ERROR && newMember_ && z_.total_out == 0) {
                end_ = End::Done;  // no member starts here
                break;
            }
            fail(z_.msg != nullptr ? z_.msg : rc == Z_MEM_ERROR ? "out of memory" : "invalid data");
            break;
        }
        return n - z_.avail_out;
    }

private:
    bool take() {
        if (!refill()) return false;
        z_.next_in = buf_;
        z_.avail_in = static_cast<uInt>(have_);
        return true;
    }
    z_stream z_;
    bool ok_ = false;
    bool pending_ = false;
    bool newMember_ = false;
};

#if defined(XWD_HAVE_BZIP2)
// Follows the same steps as GzipReader. libbzip2 has no call to reset a decoder, so start() ends
// the old one and sets up another for each further stream.
class Bzip2Reader final : public Decompressor {
public:
    explicit Bzip2Reader(ByteSource s) : Decompressor(std::move(s)) {
        memset(&b_, 0, sizeof b_);
        start();
    }
    ~Bzip2Reader() override {
        if (ok_) BZ2_bzDecompressEnd(&b_);
    }
    size_t read(uint8_t* out, size_t n) override {
        if (end_ != End::More) return 0;
        b_.next_out = reinterpret_cast<char*>(out);
        b_.avail_out = static_cast<unsigned>(n);
        while (b_.avail_out == n) {
            if (b_.avail_in == 0 && !pending_ && !take()) {
                if (end_ == End::More) end_ = End::Cut;
                break;
            }
            int rc = BZ2_bzDecompress(&b_);
            consumed_ = taken_ - b_.avail_in;
            pending_ = b_.avail_out == 0;
            if (rc == BZ_STREAM_END) {
                pending_ = false;
                if (b_.avail_in == 0 && !take()) {
                    if (end_ == End::More) end_ = End::Done;
                    break;
                }
                // The bytes left in buf_ carry over into the new decoder, as they may already hold
                // the start of the next stream.
                if (!start()) break;
                newStream_ = true;
                continue;
            }
            if (rc == BZ_OK) {
                // libbzip2 keeps its 64-bit count in two halves, and both must be zero for a
                // stream that has produced nothing.
                if (b_.total_out_lo32 > 0 || b_.total_out_hi32 > 0) newStream_ = false;
                continue;
            }
            // The library gives this code when the opening signature is wrong. After a finished
            // stream it means trailing bytes; on the first stream it falls through to fail().
            if (rc == BZ_DATA_ERROR_MAGIC && newStream_) {
                end_ = End::Done;  // no stream starts here
                break;
            }
            fail(rc == BZ_MEM_ERROR ? "out of memory" : "invalid data");
            break;
        }
        return n - b_.avail_out;
    }

private:
    // A new stream's state, keeping the buffers' places.
    bool start() {
        // The memset below wipes these four fields along with the decoder's state, so they are
        // saved and put back. read() compares avail_out with n and would miscount without them.
        char* in = b_.next_in;
        unsigned inLeft = b_.avail_in;
        char* outAt = b_.next_out;
        unsigned outLeft = b_.avail_out;
        if (ok_) BZ2_bzDecompressEnd(&b_);
        memset(&b_, 0, sizeof b_);
        ok_ = BZ2_bzDecompressInit(&b_, 0, 0) == BZ_OK;
        if (!ok_) {
            fail("out of memory");
            return false;
        }
        b_.next_in = in;
        b_.avail_in = inLeft;
        b_.next_out = outAt;
        b_.avail_out = outLeft;
        return true;
    }
    bool take() {
        if (!refill()) return false;
        b_.next_in = reinterpret_cast<char*>(buf_);
        b_.avail_in = static_cast<unsigned>(have_);
        return true;
    }
    bz_stream b_;
    bool ok_ = false;
    bool pending_ = false;
    bool newStream_ = false;
};
#endif

#if defined(XWD_HAVE_XZ)
class XzReader final : public Decompressor {
public:
    // A dictionary above this is no file xz -9 makes, and would not fit a
    // 32-bit process beside the rest.
    static constexpr uint64_t kMemoryLimit = 1u << 30;

    explicit XzReader(ByteSource s) : Decompressor(std::move(s)) {
        // LZMA_CONCATENATED lets liblzma pass from one stream to the next by itself, so this
        // reader needs no restart. In return the library must be told when the input is over,
        // which LZMA_FINISH does.
        ok_ = lzma_stream_decoder(&x_, kMemoryLimit, LZMA_CONCATENATED) == LZMA_OK;
        if (!ok_) fail("out of memory");
    }
    // lzma_end() accepts a stream that is only initialised, so ok_ need not be checked.
    ~XzReader() override { lzma_end(&x_); }
    size_t read(uint8_t* out, size_t n) override {
        if (end_ != End::More) return 0;
        x_.next_out = out;
        x_.avail_out = n;
        while (x_.avail_out == n) {
            if (x_.avail_in == 0 && !finishing_ && !take()) {
                // Only a failed read has changed end_ at this point; a plain end of the source
                // goes on to the finishing calls, which also deliver output the library still
                // holds.
                if (end_ != End::More) break;
                finishing_ = true;
            }
            lzma_ret rc = lzma_code(&x_, finishing_ ? LZMA_FINISH : LZMA_RUN);
            consumed_ = taken_ - x_.avail_in;
            if (rc == LZMA_STREAM_END) {
                end_ = End::Done;
                break;
            }
            if (rc == LZMA_OK) continue;
            // No further progress is possible although all the input has been given, so the data
            // broke off inside a stream.
            if (rc == LZMA_BUF_ERROR && finishing_) {
                end_ = End::Cut;
                break;
            }
            fail(rc == LZMA_MEM_ERROR        ? "out of memory"
                 : rc == LZMA_MEMLIMIT_ERROR ? "it needs more than 1 GiB of memory"
                 : rc == LZMA_OPTIONS_ERROR  ? "unsupported options"
                 : rc == LZMA_FORMAT_ERROR   ? "not in the xz format"
                                             : "compressed data is corrupt");
            break;
        }
        return n - x_.avail_out;
    }

private:
    bool take() {
        if (!refill()) return false;
        x_.next_in = buf_;
        x_.avail_in = have_;
        return true;
    }
    lzma_stream x_ = LZMA_STREAM_INIT;
    bool ok_ = false;
    bool finishing_ = false;
};
#endif

#if defined(XWD_HAVE_ZSTD)
class ZstdReader final : public Decompressor {
public:
    explicit ZstdReader(ByteSource s) : Decompressor(std::move(s)), d_(ZSTD_createDStream()) {
        if (d_ == nullptr) fail("out of memory");
    }
    // ZSTD_freeDStream() accepts null, which covers a failed creation.
    ~ZstdReader() override { ZSTD_freeDStream(d_); }
    size_t read(uint8_t* out, size_t n) override {
        if (end_ != End::More) return 0;
        ZSTD_outBuffer o = {out, n, 0};
        while (o.pos == 0) {
            if (in_.pos == in_.size && !pending_ && !take()) {
                // Running out of data is a proper end only if the last call that moved any bytes
                // completed a frame; an empty source therefore counts as Cut.
                if (end_ == End::More) end_ = frameDone_ ? End::Done : End::Cut;
                break;
            }
            // Kept to tell whether the call used input. After a full output buffer an extra call
            // may move nothing and return a nonzero hint, which must not undo frameDone_.
            const size_t inBefore = in_.pos;
            size_t rc = ZSTD_decompressStream(d_, &o, &in_);
            consumed_ = taken_ - (in_.size - in_.pos);
            if (ZSTD_isError(rc)) {
                fail(ZSTD_getErrorName(rc));
                break;
            }
            // 0: a frame decoded and flushed whole. A call that moved
            // nothing says nothing of it (it hints at the next frame).
            if (o.pos > 0 || in_.pos > inBefore) frameDone_ = rc == 0;
            // A full output buffer may mean that more is held back, so the next call goes to the
            // library before any refill.
            pending_ = o.pos == o.size;
        }
        return o.pos;
    }

private:
    bool take() {
        if (!refill()) return false;
        in_ = {buf_, have_, 0};
        return true;
    }
    ZSTD_DStream* d_;
    ZSTD_inBuffer in_ = {nullptr, 0, 0};
    bool frameDone_ = false;
    bool pending_ = false;
};
#endif

}  // namespace

// The conditions here must match those in make(). None is readable because it needs no decoder,
// yet make() returns nullptr for it.
bool compressionReadable(Compression c) {
    switch (c) {
    case Compression::None: return true;
    case Compression::Gzip: return true;
#if defined(XWD_HAVE_BZIP2)
    case Compression::Bzip2: return true;
#endif
#if defined(XWD_HAVE_XZ)
    case Compression::Xz: return true;
#endif
#if defined(XWD_HAVE_ZSTD)
    case Compression::Zstd: return true;
#endif
    default: return false;
    }
}

std::unique_ptr<Decompressor> Decompressor::make(Compression c, ByteSource source) {
    switch (c) {
    case Compression::Gzip: return std::make_unique<GzipReader>(std::move(source));
#if defined(XWD_HAVE_BZIP2)
    case Compression::Bzip2: return std::make_unique<Bzip2Reader>(std::move(source));
#endif
#if defined(XWD_HAVE_XZ)
    case Compression::Xz: return std::make_unique<XzReader>(std::move(source));
#endif
#if defined(XWD_HAVE_ZSTD)
    case Compression::Zstd: return std::make_unique<ZstdReader>(std::move(source));
#endif
    default: return nullptr;
    }
}

std::string streamFaultText(Compression c, const Decompressor& d) {
    // `c` must not be None, whose name is a null pointer and cannot become a string.
    const std::string kind = compressionName(c);
    const std::string after = " after " + withThousands(d.consumed()) + " bytes";
    if (d.end() == Decompressor::End::Cut) return kind + " stream ends early" + after;
    return kind + " stream is corrupt" + after + " (" + d.why() + ")";
}

}  // namespace host
