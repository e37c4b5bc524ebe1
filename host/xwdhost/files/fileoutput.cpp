/*
 * Collects output in a buffer and delivers it by the mode that prepare() chooses. It goes straight
 * to standard output or an existing target, or into a temporary file that commit() copies to
 * standard output or moves over the target. A caller opens, writes, seeks if seekable() allows it,
 * and ends with commit(). Without a successful commit, abandon() removes the temporary file or
 * empties the one being overwritten, and the destructor calls it too. The first error sticks, so
 * later writes fail and commit() reports it.
 */
#include "fileoutput.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <utility>

#include "platform.h"

namespace host {

namespace {

constexpr size_t kWriteBuffer = 1u << 18;

Failure outputFailure(const std::string& name, std::string text) {
    return Failure::of(FailureKind::System, Subject::Output, std::move(text)).about(name);
}

}  // namespace

FileOutput::~FileOutput() { abandon(); }

bool FileOutput::open(const std::string& target, bool needSeek, Failure* failure, bool inPlace) {
    return prepare(target, false, needSeek, inPlace, failure);
}

bool FileOutput::openByName(const std::string& target, Failure* failure) {
    return prepare(target, true, true, false, failure);
}

bool FileOutput::prepare(const std::string& target, bool byName, bool needSeek, bool inPlace,
                         Failure* failure) {
    // Drops whatever an earlier open left unfinished, so one object can serve several outputs in
    // turn.
    abandon();
    target_ = target;
    byName_ = byName;
    failed_ = false;
    reason_.clear();
    pending_ = 0;
    const std::string shownName = target == "-" ? std::string("standard output") : target;
    if (target == "-") {
        // Standard output may be a pipe, which can neither seek nor be opened by name, so either
        // need is met with a temporary file.
        if (!needSeek && !byName) {
            mode_ = Mode::Stdout;
            fd_ = 1;
        } else {
            fd_ = createUnique(tempFolder(), "xwdhost-output", &writeName_);
            if (fd_ < 0) {
                *failure = outputFailure(shownName, "cannot create a temporary file: " + systemReason(errno));
                return false;
            }
            mode_ = Mode::StdoutTemp;
        }
    } else {
        finalPath_ = followLinks(target);
        FileInfo info;
        hadTarget_ = statPath(finalPath_, &info);
        if (hadTarget_ && info.directory) {
            *failure = outputFailure(shownName, "cannot create output file: " + systemReason(EISDIR));
            return false;
        }
        if (hadTarget_ && !info.regular) {
            // A device or a FIFO: nothing to replace, only to write to.
            if (byName) {
                // Nothing is opened: fd_ stays -1, and the mode tells commit() that there is no
                // file to move or remove.
                writeName_ = finalPath_;
                mode_ = Mode::InPlace;
                return true;
            }
            fd_ = openFile(finalPath_, O_WRONLY, 0);
            if (fd_ < 0) {
                *failure = outputFailure(shownName, "cannot create output file: " + systemReason(errno));
                return false;
            }
            mode_ = Mode::InPlace;
            writeName_ = finalPath_;
        } else if (inPlace && !byName) {
            // O_TRUNC empties the target at once, so its former content is gone even if nothing is
            // ever written.
            fd_ = openFile(finalPath_, O_RDWR | O_CREAT | O_TRUNC, 0666);
            if (fd_ < 0) {
                *failure = outputFailure(shownName, "cannot create output file: " + systemReason(errno));
                return false;
            }
            mode_ = Mode::Overwrite;
            writeName_ = finalPath_;
        } else {
            // The mode is remembered for commit(), which passes it to keepMode() before the new
            // file takes the old one's place.
            targetMode_ = hadTarget_ ? info.mode : 0;
            // Created in the target's own folder, because a rename can replace a file in one step
            // only within a file system.
            fd_ = createUnique(folderOf(finalPath_), baseOf(finalPath_), &writeName_);
            if (fd_ < 0) {
                *failure = outputFailure(shownName, "cannot create output file: " + systemReason(errno));
                return false;
            }
            mode_ = Mode::Temp;
        }
    }
    if (byName && fd_ >= 0) {
        // The writer opens the file itself; only the name is kept.
        if (closeFile(fd_) != 0) {
            // Cleared first so that abandon() does not close the descriptor a second time; it
            // still removes the temporary file.
            fd_ = -1;
            *failure = outputFailure(shownName, "cannot create output file: " + systemReason(errno));
            abandon();
            return false;
        }
        fd_ = -1;
    }
    if (!byName) buffer_.resize(kWriteBuffer);
    return true;
}

bool FileOutput::fail(int err) {
    // Keeps the reason of the first failure, as later ones are often only its consequences.
    if (!failed_) reason_ = systemReason(err);
    failed_ = true;
    return false;
}

bool FileOutput::failWrite() {
    if (!failed_) reason_ = writeFailure();
    failed_ = true;
    return false;
}

bool FileOutput::flush() {
    if (failed_) return false;
    if (pending_ == 0) return true;
    size_t n = pending_;
    pending_ = 0;
    if (!writeAll(fd_, buffer_.data(), n)) return failWrite();
    return true;
}

bool FileOutput::write(const void* data, size_t size) {
    if (failed_) return false;
    if (fd_ < 0) {
        if (!failed_) reason_ = "the output is not open";
        failed_ = true;
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The buffer holds 262,144 bytes. With 200,000 waiting, a write of 100,000 flushes them and is
    // then copied in. A block at least as large as the buffer is written directly, after the flush
    // so that the order holds.
    if (pending_ + size > buffer_.size()) {
        if (!flush()) return false;
        if (size >= buffer_.size()) {
            if (!writeAll(fd_, p, size)) return failWrite();
            return true;
        }
    }
    memcpy(buffer_.data() + pending_, p, size);
    pending_ += size;
    return true;
}

bool FileOutput::seekable() const {
    return mode_ == Mode::Temp || mode_ == Mode::Overwrite || mode_ == Mode::StdoutTemp;
}

bool FileOutput::seekTo(uint64_t offset) {
    if (!seekable()) {
        if (!failed_) reason_ = "the output cannot seek";
        failed_ = true;
        return false;
    }
    // Buffered bytes belong at the old position and must be written before the descriptor moves.
    if (!flush()) return false;
    if (!seekFd(fd_, offset)) return fail(errno);
    return true;
}

bool FileOutput::closeFd() {
    if (fd_ < 0) return true;
    int fd = fd_;
    // Forgotten before the close, so a failed close is not repeated. Descriptor 1 belongs to the
    // process and is left open.
    fd_ = -1;
    if (fd == 1) return true;
    return closeFile(fd) == 0;
}

bool FileOutput::commit(Failure* failure) {
    const std::string shownName = target_ == "-" ? std::string("standard output") : target_;
    if (mode_ == Mode::None) {
        *failure = Failure::of(FailureKind::Host, Subject::Output, "the output is not open").about(shownName);
        return false;
    }
    // The order matters from here on: the buffer is written, the permissions are set, the file is
    // closed, and only then does it replace the target.
    bool ok = byName_ || flush();
    if (ok && mode_ == Mode::Temp && !keepMode(fd_, writeName_, hadTarget_, targetMode_)) {
        ok = false;
        reason_ = "cannot set its permissions: " + systemReason(errno);
    }
    if (ok && mode_ == Mode::StdoutTemp) {
        // Standard output gets the finished file.
        int fd = fd_;
        // A file written by name has no descriptor here, so it is opened for reading; otherwise
        // the one already open is rewound.
        if (fd < 0) fd = openFile(writeName_, O_RDONLY, 0);
        if (fd < 0 || !seekFd(fd, 0)) {
            ok = fail(errno);
        } else {
            std::vector<uint8_t> block(kCopyBlock);
            for (;;) {
                long n = readFd(fd, block.data(), block.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    ok = fail(errno);
                    break;
                }
                if (n == 0) break;
                if (!writeAll(1, block.data(), static_cast<size_t>(n))) {
                    ok = failWrite();
                    break;
                }
            }
        }
        // Closes only a descriptor opened just above; the object's own is left to closeFd().
        if (fd_ < 0 && fd >= 0) closeFile(fd);
    }
    // closeFd() runs even after a failure. Some systems report a lost write only on closing, so an
    // error here must stop the replacement.
    if (!closeFd() && ok) ok = fail(errno);
    if (ok && mode_ == Mode::Temp) {
        std::string why;
        if (!replaceFile(writeName_, finalPath_, &why)) {
            ok = false;
            reason_ = "cannot replace it: " + why;
        }
    }
    if (!ok) {
        *failure = outputFailure(shownName, "write failed: " + reason_);
        // In Temp mode only the temporary file is removed, so a target that existed before keeps
        // its old content.
        abandon();
        return false;
    }
    if (mode_ == Mode::StdoutTemp) removePath(writeName_);
    // With the mode at None the destructor finds nothing to undo, and a second commit() fails as
    // not open.
    mode_ = Mode::None;
    writeName_.clear();
    return true;
}

void FileOutput::abandon() {
    // No part of a picture is left for the reader of a file written in place.
    if (mode_ == Mode::Overwrite && fd_ >= 0) truncateFd(fd_, 0);
    closeFd();
    if ((mode_ == Mode::Temp || mode_ == Mode::StdoutTemp) && !writeName_.empty())
        removePath(writeName_);
    mode_ = Mode::None;
    writeName_.clear();
    pending_ = 0;
}

}  // namespace host

