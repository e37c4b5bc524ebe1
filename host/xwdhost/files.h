// Files in and out of the command line: inputs the filter can seek in, and
// outputs that replace their target only once every byte is written.
//
// Names are UTF-8 throughout; under Windows they are opened with the
// wide-character calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "output.h"

namespace host {


// The system's text for an errno value, e.g. "No such file or directory".
std::string systemReason(int err);
// The text for an error the core reports (coreTakeWriteError): errno, or
// under Windows a system error code.
std::string coreErrorReason(int32_t err);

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

    // False with the line to print ("NAME: cannot open file: reason").
    bool open(const std::string& name, std::string* errorLine);
    // The name to give the core.
    const std::string& coreName() const { return coreName_; }
    // The name to show the user.
    const std::string& displayName() const { return display_; }
    // Whether the content was copied (it could not be read twice otherwise).
    bool copied() const { return copied_; }
    // Every byte, for readers that parse a whole file.
    bool readAll(std::vector<uint8_t>* out, std::string* error) const;
    // Up to the first `n` bytes (fewer for a shorter file); false when they
    // cannot be read.
    bool readHead(size_t n, std::vector<uint8_t>* out) const;
    // `line` with the core's name replaced by the user's.
    std::string shown(const std::string& line) const;

private:
    void release();
    std::string display_;
    std::string coreName_;
    std::vector<uint8_t> memory_;
    std::string tempPath_;
    bool registered_ = false;
    bool copied_ = false;
};

// An output that never leaves a partial file behind. A regular file (or one
// that does not exist yet) is written to a temporary file beside it, which
// replaces it on commit with the old file's permissions; a symbolic link is
// followed and its target replaced. An existing output that is no regular
// file (a device, a FIFO, a terminal) is written in place. Standard output
// ("-") is written directly, or through a temporary file when the writer must
// seek. Until commit succeeds the target is left as it was.
class FileOutput : public OutputStream {
public:
    FileOutput() = default;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    ~FileOutput() override;

    // Opens `target` for writing through this stream. False with the line to
    // print.
    bool open(const std::string& target, bool needSeek, std::string* errorLine);
    // For a writer that creates its file by name itself: afterwards
    // writeName() is the name to create and truncate.
    bool openByName(const std::string& target, std::string* errorLine);
    const std::string& writeName() const { return writeName_; }

    // Puts the output in place. False with the line to print; the target is
    // then as it was before (a device or standard output may hold a part).
    bool commit(std::string* errorLine);
    // Drops what was written: the temporary file goes, the target stays.
    void abandon();

    bool write(const void* data, size_t size) override;
    bool seekable() const override;
    bool seekTo(uint64_t offset) override;
    std::string reason() const override { return reason_; }

private:
    enum class Mode { None, Temp, InPlace, Stdout, StdoutTemp };
    bool prepare(const std::string& target, bool byName, bool needSeek, std::string* errorLine);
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

// What makes a file itself: its device and inode (Windows: volume and file
// index), whatever links or spelling lead there.
struct FileId {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileId& o) const { return device == o.device && index == o.index; }
};
// False when `path` names nothing that can be opened.
bool fileIdOf(const std::string& path, FileId* id);
// True when `path` names an existing directory.
bool isDirectory(const std::string& path);
// Whether the standard error stream is a terminal.
bool stderrIsTerminal();
// Standard input and output carry bytes, not text, and a console shows
// UTF-8 (Windows).
void setUpStdio();
// An interrupt (Ctrl-C, a closed pipe, a signal) removes the temporary
// files that exist then before the process ends. A signal ignored when the
// program starts stays ignored.
void removeTemporaryFilesOnInterrupt();

}  // namespace host
