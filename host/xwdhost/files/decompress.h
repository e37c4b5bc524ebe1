// Compressed inputs: known by their first bytes, never by their names, and
// read back a block at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

namespace host {

enum class Compression : uint8_t { None, Gzip, Bzip2, Xz, Zstd };

// Enough of a file's first bytes to tell every kind.
constexpr size_t kCompressionMagicBytes = 6;

Compression compressionOf(const uint8_t* head, size_t n);
// "gzip", "bzip2", "xz", "zstd"; nullptr for None.
const char* compressionName(Compression c);
// Whether this build reads the kind (the Windows build: gzip alone).
bool compressionReadable(Compression c);

// The compressed bytes come from `source`: up to n bytes into buf, 0 at the
// end, below 0 on a failed read (errno set).
using ByteSource = std::function<long(uint8_t* buf, size_t n)>;

class Decompressor {
public:
    enum class End : uint8_t {
        More,        // read again
        Done,        // the last stream ended where the data did
        Cut,         // the data ended inside a stream
        Corrupt,     // the library refused the data
        ReadFailed,  // the source failed (errno kept in sourceError())
    };

    // nullptr for a kind this build does not read.
    static std::unique_ptr<Decompressor> make(Compression c, ByteSource source);
    virtual ~Decompressor() = default;

    // Up to n decompressed bytes; 0 once ended (end() says how).
    virtual size_t read(uint8_t* out, size_t n) = 0;
    End end() const { return end_; }
    // The compressed bytes taken from the source so far.
    uint64_t consumed() const { return consumed_; }
    // Corrupt: the library's word for it.
    const std::string& why() const { return why_; }
    int sourceError() const { return sourceError_; }

protected:
    explicit Decompressor(ByteSource source) : source_(std::move(source)) {}
    // Refills `buf` from the source; false at its end or on a failure (end_ set then).
    bool refill();
    bool sourceEnded() const { return sourceEnded_; }
    // The library refused the data.
    void fail(const char* why) {
        end_ = End::Corrupt;
        why_ = why;
    }
    uint8_t buf_[1u << 16];
    size_t have_ = 0;     // bytes of buf_ from the last refill
    uint64_t taken_ = 0;  // bytes the refills have brought in
    End end_ = End::More;
    uint64_t consumed_ = 0;
    std::string why_;

private:
    ByteSource source_;
    bool sourceEnded_ = false;
    int sourceError_ = 0;
};

// "gzip stream ends early after 1,234 bytes", "xz stream is corrupt after
// 56 bytes (compressed data is corrupt)": what a Cut or Corrupt end says.
std::string streamFaultText(Compression c, const Decompressor& d);

}  // namespace host
