// The system layer under the command line's files: descriptors opened by
// UTF-8 name (wide-character calls under Windows), file facts, temporary
// names beside a target, and the system's wording of a failure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace host {

constexpr size_t kCopyBlock = 1u << 16;

struct FileInfo {
    bool regular = false;
    bool directory = false;
    uint32_t mode = 0;
    uint64_t size = 0;
};

#if defined(_WIN32)
std::string windowsReason(unsigned long code);
#endif
int openFile(const std::string& p, int flags, int mode);
// Devices and pipes (Windows: NUL, CON) count as neither regular nor folder.
bool statPath(const std::string& p, FileInfo* info);
bool statFd(int fd, FileInfo* info);
// Removes `p`, and its slot if it is a temporary file.
int removePath(const std::string& p);
long readFd(int fd, void* buf, size_t n);
long writeFd(int fd, const void* buf, size_t n);
bool seekFd(int fd, uint64_t off);
// Cuts the file to `size` bytes.
bool truncateFd(int fd, uint64_t size);
int closeFile(int fd);
// The folder part of `p` with its separator, or "".
std::string folderOf(const std::string& p);
std::string baseOf(const std::string& p);
// The system's folder for temporary files, with its separator.
std::string tempFolder();
// The file a chain of symbolic links ends at (which may not exist yet).
// Under Windows a link is not followed: the name is replaced as it stands.
std::string followLinks(const std::string& p);
// A new file's name beside `folder`; the fd is open for writing.
// It is in a slot until removed or put in place.
int createUnique(const std::string& folder, const std::string& base, std::string* path);
// Puts `from` in the place of `to`; false with the system's reason.
bool replaceFile(const std::string& from, const std::string& to, std::string* reason);
// Linux: the replacement gets the old file's permissions, a new file those
// the umask leaves. Windows: nothing to keep.
bool keepMode(int fd, const std::string& path, bool had, uint32_t mode);
// Writes all of `size` bytes; false with errno set and writeFailure().
bool writeAll(int fd, const uint8_t* p, size_t size);
// The system's reason for the last failed write. Under Windows the C
// runtime's errno loses it (a full disk may read "Invalid argument").
const std::string& writeFailure();

// The system's text for an errno value, e.g. "No such file or directory".
std::string systemReason(int err);
// The text for an error the core reports (coreTakeWriteError): errno, or
// under Windows a system error code.
std::string coreErrorReason(int32_t err);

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
// Makes the folder `path` and the parents it lacks; true when it is a folder
// afterwards, false with the reason ("exists and is not a directory" for
// anything else of that name).
bool makeDirectories(const std::string& path, std::string* reason);
// Whether the standard error stream is a terminal.
bool stderrIsTerminal();
// Standard input and output carry bytes, not text, and a console shows
// UTF-8 (Windows).
void setUpStdio();

}  // namespace host
