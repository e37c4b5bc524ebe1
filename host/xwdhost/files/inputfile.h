// Inputs the filter can seek in, whatever the user named.
//
// Names are UTF-8 throughout; under Windows they are opened with the
// wide-character calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "decompress.h"

namespace host {

// What the caller reads of an input: an XWD file alone (load, info), or any
// picture (save's input), which may need all of a compressed file.
enum class InputUse : uint8_t { Xwd, Picture };

// The file a user named, in a form the core can open and seek in. A regular
// file is handed over as it is; standard input ("-"), a pipe, a FIFO or a
// device is copied first: into memory up to kInputMemoryLimit bytes, beyond
// that into a temporary file, kInputCap bytes at most. A compressed file,
// known by its first bytes, is copied decompressed, and only as far as the
// module reads: to the end of the pixel data its header gives.
class InputFile {
public:
    static constexpr size_t kInputMemoryLimit = 8u << 20;
    static constexpr uint64_t kInputCap = 0x7FFFFFFF;  // XWDF_MAX_FILE_BYTES

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // False with the failure ("cannot open file: reason", about the name).
    // A compressed file of a kind this build does not read is refused ("a
    // bzip2-compressed file: decompress it first").
    bool open(const std::string& name, Failure* failure, InputUse use = InputUse::Xwd);
    // The name to give the core.
    const std::string& coreName() const { return coreName_; }
    // The name to show the user.
    const std::string& displayName() const { return display_; }
    // Whether the content was copied (it could not be read twice otherwise).
    bool copied() const { return copied_; }
    // Its bytes, as opened (a copy's: what was copied).
    uint64_t length() const { return length_; }
    // How the file was compressed (None for a plain file).
    Compression compression() const { return compression_; }
    // A compressed stream cut short or corrupt, in words ("gzip stream ends
    // early after 1,234 bytes"); empty when it ended whole or was not read to
    // its end. What was decompressed before is kept.
    const std::string& streamFault() const { return streamFault_; }
    // Every byte, for readers that parse a whole file.
    bool readAll(std::vector<uint8_t>* out, Failure* failure) const;
    // Up to the first `n` bytes (fewer for a shorter file); false when they
    // cannot be read.
    bool readHead(size_t n, std::vector<uint8_t>* out) const;

private:
    void release();
    bool copy(int fd, const uint8_t* first, size_t firstBytes, InputUse use, std::string* why,
              FailureKind* kind);
    std::string display_;
    std::string coreName_;
    std::vector<uint8_t> memory_;
    std::string tempPath_;
    bool registered_ = false;
    bool copied_ = false;
    uint64_t length_ = 0;
    Compression compression_ = Compression::None;
    std::string streamFault_;
};

}  // namespace host
