// Where a converted picture goes: the byte stream an output writer fills,
// and the load pipeline that streams the filter's rows into a writer.
//
// Who owns what: the command line opens the output (a temporary file beside
// the target, the target itself when it is no regular file, or standard
// output) and commits or abandons it; the writers only write bytes to it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "filtermodule.h"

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

enum class OutputKind { Png, Ppm, Pgm, Pbm, Pam, Bmp };

// Whether a writer of this kind needs a seekable stream (the command line
// then writes standard output through a temporary file).
bool outputNeedsSeek(OutputKind kind);

// Rows done of all, for a progress display; called from the row loop.
typedef void (*ProgressFn)(void* context, uint64_t done, uint64_t total);

struct ConvertOptions {
    // The PNG encoder's threads; 0 gives it one a processor.
    unsigned threads = 0;
    ProgressFn progress = nullptr;
    void* progressContext = nullptr;
};

struct Failure;
struct XwdInput;

// Loads the XWD file `in` through the filter and streams it into `out` as
// `kind`. False with the failure, about the input or (a write) the output;
// the caller names the file.
bool convertXwd(const FilterModule& filter, const XwdInput& in, OutputKind kind,
                OutputStream& out, const ConvertOptions& options, Failure* failure);

}  // namespace host
