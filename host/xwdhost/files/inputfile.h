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

namespace host {

// The file a user named, in a form the core can open and seek in. A regular
// file is handed over as it is; standard input ("-"), a pipe, a FIFO or a
// device is copied first: into memory up to kInputMemoryLimit bytes, beyond
// that into a temporary file.
class InputFile {
public:
    static constexpr size_t kInputMemoryLimit = 8u << 20;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // False with the failure ("cannot open file: reason", about the name).
    bool open(const std::string& name, Failure* failure);
    // The name to give the core.
    const std::string& coreName() const { return coreName_; }
    // The name to show the user.
    const std::string& displayName() const { return display_; }
    // Whether the content was copied (it could not be read twice otherwise).
    bool copied() const { return copied_; }
    // Its bytes, as opened (a copy's: what was copied).
    uint64_t length() const { return length_; }
    // Every byte, for readers that parse a whole file.
    bool readAll(std::vector<uint8_t>* out, Failure* failure) const;
    // Up to the first `n` bytes (fewer for a shorter file); false when they
    // cannot be read.
    bool readHead(size_t n, std::vector<uint8_t>* out) const;

private:
    void release();
    std::string display_;
    std::string coreName_;
    std::vector<uint8_t> memory_;
    std::string tempPath_;
    bool registered_ = false;
    bool copied_ = false;
    uint64_t length_ = 0;
};

}  // namespace host
