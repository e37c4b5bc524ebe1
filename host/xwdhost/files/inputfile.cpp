#include "inputfile.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform.h"
#include "vxcore.h"
#include "wildcards.h"

namespace host {

namespace {

std::atomic<unsigned> gMemoryNames{0};

Failure inputFailure(const std::string& name, std::string text) {
    return Failure::of(FailureKind::System, Subject::Input, std::move(text)).about(name);
}

}  // namespace

InputFile::~InputFile() { release(); }

void InputFile::release() {
    if (registered_) coreRemoveMemoryFile(coreName_.c_str());
    registered_ = false;
    if (!tempPath_.empty()) removePath(tempPath_);
    tempPath_.clear();
    memory_.clear();
}

bool InputFile::open(const std::string& name, Failure* failure) {
    release();
    const bool stdinput = name == "-";
    display_ = stdinput ? "standard input" : name;
    copied_ = false;
    length_ = 0;
    if (matchedNoFile(name)) {
        *failure = inputFailure(display_, "no file matches");
        return false;
    }
    int fd = stdinput ? 0 : openFile(name, O_RDONLY, 0);
    if (fd < 0) {
        int err = errno;
        // Windows refuses to open a folder as a file with "Permission denied".
        if (err == EACCES && isDirectory(name)) err = EISDIR;
        *failure = inputFailure(display_, "cannot open file: " + systemReason(err));
        return false;
    }
    FileInfo info;
    if (!statFd(fd, &info)) {
        int err = errno;
        if (!stdinput) closeFile(fd);
        *failure = inputFailure(display_, "cannot open file: " + systemReason(err));
        return false;
    }
    if (info.directory) {
        if (!stdinput) closeFile(fd);
        *failure = inputFailure(display_, "cannot open file: " + systemReason(EISDIR));
        return false;
    }
    if (info.regular && !stdinput) {
        closeFile(fd);
        coreName_ = name;
        length_ = info.size;
        return true;
    }
    // Read it all once: into memory while it is small, then into a file.
    copied_ = true;
    std::vector<uint8_t> block(kCopyBlock);
    int tempFd = -1;
    bool ok = true;
    std::string why;
    for (;;) {
        long n = readFd(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            why = "read failed: " + systemReason(errno);
            break;
        }
        if (n == 0) break;
        length_ += static_cast<uint64_t>(n);
        if (tempFd < 0 && memory_.size() + static_cast<size_t>(n) > kInputMemoryLimit) {
            tempFd = createUnique(tempFolder(), "xwdhost-input", &tempPath_);
            if (tempFd < 0) {
                ok = false;
                why = "cannot copy the input to a temporary file: " + systemReason(errno);
                break;
            }
            if (!writeAll(tempFd, memory_.data(), memory_.size())) {
                ok = false;
                why = "cannot copy the input to a temporary file: " + writeFailure();
                break;
            }
            std::vector<uint8_t>().swap(memory_);
        }
        if (tempFd >= 0) {
            if (!writeAll(tempFd, block.data(), static_cast<size_t>(n))) {
                ok = false;
                why = "cannot copy the input to a temporary file: " + writeFailure();
                break;
            }
        } else {
            memory_.insert(memory_.end(), block.data(), block.data() + n);
        }
    }
    if (!stdinput) closeFile(fd);
    if (tempFd >= 0 && closeFile(tempFd) != 0 && ok) {
        ok = false;
        why = "cannot copy the input to a temporary file: " + systemReason(errno);
    }
    if (!ok) {
        release();
        *failure = inputFailure(display_, why);
        return false;
    }
    if (tempFd >= 0) {
        coreName_ = tempPath_;
        return true;
    }
    memory_.reserve(1);  // a valid address even when empty
    coreName_ = std::string(VX_MEMORY_PREFIX) + std::to_string(++gMemoryNames);
    if (coreAddMemoryFile(coreName_.c_str(), memory_.data(), static_cast<uint32_t>(memory_.size())) != 1) {
        release();
        *failure = Failure::of(FailureKind::Host, Subject::Input, "cannot open file: too many inputs held in memory").about(display_);
        return false;
    }
    registered_ = true;
    return true;
}

bool InputFile::readHead(size_t n, std::vector<uint8_t>* out) const {
    if (registered_) {
        out->assign(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(n, memory_.size())));
        return true;
    }
    int fd = openFile(coreName_, O_RDONLY, 0);
    if (fd < 0) return false;
    out->assign(n, 0);
    size_t have = 0;
    while (have < n) {
        long got = readFd(fd, out->data() + have, n - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    closeFile(fd);
    out->resize(have);
    return true;
}

bool InputFile::readAll(std::vector<uint8_t>* out, Failure* failure) const {
    if (registered_) {
        *out = memory_;
        return true;
    }
    int fd = openFile(coreName_, O_RDONLY, 0);
    if (fd < 0) {
        *failure = inputFailure(display_, "cannot open file: " + systemReason(errno));
        return false;
    }
    // Read straight into a block of the file's size: growing one as the
    // bytes come would hold two for a moment.
    FileInfo info;
    size_t want = statFd(fd, &info) && info.regular ? static_cast<size_t>(info.size) : 0;
    out->clear();
    out->resize(want + kCopyBlock);
    size_t have = 0;
    for (;;) {
        if (out->size() - have < kCopyBlock) out->resize(out->size() + out->size() / 2 + kCopyBlock);
        long n = readFd(fd, out->data() + have, out->size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *failure = inputFailure(display_, "read failed: " + systemReason(errno));
            closeFile(fd);
            return false;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    closeFile(fd);
    out->resize(have);
    return true;
}

}  // namespace host
