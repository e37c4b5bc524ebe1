// Where a converted picture goes: the byte stream an output writer fills.
//
// Who owns what: the command line opens the output (a temporary file beside
// the target, the target itself when it is no regular file, or standard
// output) and commits or abandons it; the writers only write bytes to it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>


namespace host {

class OutputStream {
public:
    virtual ~OutputStream() = default;
    // False when not every byte reached the stream; the stream keeps the
    // first failure's reason (reason()), and every later write fails too.
    virtual bool write(const void* data, size_t size) = 0;
    // Whether seekTo works: a file does, a pipe or a terminal does not.
    virtual bool seekable() const = 0;
    // Moves the write position to `offset` from the start.
    virtual bool seekTo(uint64_t offset) = 0;
    // The system's reason for the first failure, e.g. "No space left on device".
    virtual std::string reason() const = 0;
};

}  // namespace host
