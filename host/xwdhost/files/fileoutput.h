// Outputs that replace their target only once every byte is written.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "pictures/outputstream.h"

namespace host {

// An output that never leaves a partial file behind. A regular file (or one
// that does not exist yet) is written to a temporary file beside it, which
// replaces it on commit with the old file's permissions; a symbolic link is
// followed and its target replaced. An existing output that is no regular
// file (a device, a FIFO, a terminal) is written in place. Standard output
// ("-") is written directly, or through a temporary file when the writer must
// seek. Until commit succeeds the target is left as it was, except in place:
// there a regular file is itself emptied and written, for a reader that
// holds it open and would never see a file renamed over it, and emptied
// again on a failure.
class FileOutput : public OutputStream {
public:
    FileOutput() = default;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    ~FileOutput() override;

    // Opens `target` for writing through this stream. False with the
    // failure, about the output's name.
    bool open(const std::string& target, bool needSeek, Failure* failure, bool inPlace = false);
    // For a writer that creates its file by name itself: afterwards
    // writeName() is the name to create and truncate.
    bool openByName(const std::string& target, Failure* failure);
    const std::string& writeName() const { return writeName_; }

    // Puts the output in place. False with the failure; the target is
    // then as it was before (a device or standard output may hold a part).
    bool commit(Failure* failure);
    // Drops what was written: the temporary file goes, the target stays.
    void abandon();

    bool write(const void* data, size_t size) override;
    bool seekable() const override;
    bool seekTo(uint64_t offset) override;
    std::string reason() const override { return reason_; }

private:
    enum class Mode { None, Temp, InPlace, Overwrite, Stdout, StdoutTemp };
    bool prepare(const std::string& target, bool byName, bool needSeek, bool inPlace, Failure* failure);
    bool flush();
    bool fail(int err);
    bool failWrite();
    bool closeFd();

    Mode mode_ = Mode::None;
    std::string target_;     // as the user named it
    std::string finalPath_;  // where the output lands (a link's target)
    std::string writeName_;  // the file being written
    int fd_ = -1;
    bool byName_ = false;
    bool hadTarget_ = false;
    uint32_t targetMode_ = 0;
    std::vector<uint8_t> buffer_;
    size_t pending_ = 0;
    bool failed_ = false;
    std::string reason_;
};

}  // namespace host
