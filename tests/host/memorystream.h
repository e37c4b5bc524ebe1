// An output stream in memory that can be told to fill up at a given byte.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "pictures/outputstream.h"

namespace hosttest {

constexpr char kNoSpace[] = "No space left on device";

// Bytes at the write position, growing as needed; fails once `failAt` bytes
// would be passed, keeping what fitted, as a full disk does.
class MemoryStream : public host::OutputStream {
public:
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    bool canSeek = true;
    uint64_t failAt = uint64_t{1} << 30;  // a memory disk of 1 GiB: a 32-bit process holds no more
    std::string why;

    bool write(const void* data, size_t size) override {
        if (!why.empty()) return false;
        size_t fits = size;
        if (pos + size > failAt) fits = pos >= failAt ? 0 : static_cast<size_t>(failAt - pos);
        if (fits > 0 && bytes.size() < pos + fits) bytes.resize(pos + fits);
        if (fits > 0) memcpy(bytes.data() + pos, data, fits);
        pos += fits;
        if (fits == size) return true;
        why = kNoSpace;
        return false;
    }
    bool seekable() const override { return canSeek; }
    bool seekTo(uint64_t offset) override {
        if (!canSeek) {
            why = "Illegal seek";
            return false;
        }
        if (!why.empty()) return false;
        pos = offset;
        return true;
    }
    std::string reason() const override { return why; }
};

}  // namespace hosttest
