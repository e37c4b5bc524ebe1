/*
 * Turns a name into something the core can open by name and seek in. open() looks at the file and
 * its first bytes, then takes one of three ways: a plain regular file keeps its own name, while
 * other input goes through copy() and ends either as a registered memory file or as a temporary
 * file. coreName_, registered_ and tempPath_ record which way was taken, and readHead() and
 * readAll() choose their source by them. They are therefore meant to be called after an open()
 * that succeeded. release() undoes the registration and the temporary file, and runs on reopening,
 * on a failed copy and on destruction.
 */
#include "inputfile.h"

#include <errno.h>
#include <fcntl.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/readextent.h"
#include "base/verdicttext.h"
#include "pictures/picturekind.h"
#include "platform.h"
#include "vxcore.h"
#include "wildcards.h"

namespace host {

namespace {

// Shared by every InputFile and atomic, so two inputs opened on different threads cannot get the
// same memory name.
std::atomic<unsigned> gMemoryNames{0};

Failure inputFailure(const std::string& name, std::string text) {
    return Failure::of(FailureKind::System, Subject::Input, std::move(text)).about(name);
}

}  // namespace

InputFile::~InputFile() { release(); }

// The name is withdrawn from the core before the bytes it was registered with are cleared. A
// second call does nothing more, since the flag and the path are reset here.
void InputFile::release() {
    if (registered_) coreRemoveMemoryFile(coreName_.c_str());
    registered_ = false;
    if (!tempPath_.empty()) removePath(tempPath_);
    tempPath_.clear();
    memory_.clear();
}

bool InputFile::open(const std::string& name, Failure* failure, InputUse use) {
    release();
    const bool stdinput = name == "-";
    display_ = stdinput ? "standard input" : name;
    copied_ = false;
    length_ = 0;
    compression_ = Compression::None;
    streamFault_.clear();
    if (matchedNoFile(name)) {
        *failure = inputFailure(display_, "no file matches");
        return false;
    }
    int fd = stdinput ? 0 : openFile(name, O_RDONLY, 0);
    if (fd < 0) {
        // Saved at once: isDirectory() makes system calls of its own, which may change errno.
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
    // A POSIX system opens a folder for reading without complaint, so it is turned away here with
    // the words a failed open would give.
    if (info.directory) {
        if (!stdinput) closeFile(fd);
        *failure = inputFailure(display_, "cannot open file: " + systemReason(EISDIR));
        return false;
    }
    // The first bytes tell a compressed file. A read that fails here leaves
    // a regular file to the core, which says so as it does for any file.
    uint8_t first[kCompressionMagicBytes];
    size_t firstBytes = 0;
    int readError = 0;
    // A pipe may hand over fewer bytes than asked for, so reading goes on until the array is full,
    // the input ends or a read fails.
    while (firstBytes < sizeof first) {
        long n = readFd(fd, first + firstBytes, sizeof first - firstBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        firstBytes += static_cast<size_t>(n);
    }
    // The count goes along because a shorter file leaves the rest of the array unset.
    compression_ = compressionOf(first, firstBytes);
    if (!compressionReadable(compression_)) {
        if (!stdinput) closeFile(fd);
        *failure = Failure::of(FailureKind::File, Subject::Input,
                               std::string(compression_ == Compression::Xz ? "an " : "a ") +
                                   compressionName(compression_) + "-compressed file: decompress it first")
                       .about(display_);
        return false;
    }
    // The bytes read so far can be dropped here, as the core opens the file anew by name. Standard
    // input is copied even when it is redirected from a regular file, because "-" is no name to
    // reopen.
    if (info.regular && !stdinput && compression_ == Compression::None) {
        closeFile(fd);
        coreName_ = name;
        length_ = info.size;
        return true;
    }
    // Read it once: into memory while it is small, then into a file.
    copied_ = true;
    std::string why;
    FailureKind kind = FailureKind::System;
    bool ok = readError == 0;
    if (!ok) why = "read failed: " + systemReason(readError);
    if (ok) ok = copy(fd, first, firstBytes, use, &why, &kind);
    if (!stdinput) closeFile(fd);
    if (!ok) {
        // A copy that failed midway may have left a temporary file, which goes here.
        release();
        *failure = Failure::of(kind, Subject::Input, why).about(display_);
        return false;
    }
    if (!tempPath_.empty()) {
        coreName_ = tempPath_;
        return true;
    }
    memory_.reserve(1);  // a valid address even when empty
    coreName_ = std::string(VX_MEMORY_PREFIX) + std::to_string(++gMemoryNames);
    // The cast loses nothing: copy() moves anything above kInputMemoryLimit to a file. memory_
    // stays unchanged from here until release() has taken the name back.
    if (coreAddMemoryFile(coreName_.c_str(), memory_.data(), static_cast<uint32_t>(memory_.size())) != 1) {
        release();
        *failure = Failure::of(FailureKind::Host, Subject::Input, "cannot open file: too many inputs held in memory").about(display_);
        return false;
    }
    // Set only after the core accepted the name, so release() does not remove one that was never
    // added.
    registered_ = true;
    return true;
}

// Takes bytes from source, plain or through a decompressor, and stores them with put(), which also
// counts them in length_. On failure it sets the reason and leaves the clearing up to open(),
// which calls release(). The kind changes to File only when the input is too long; the other
// failures keep the caller's System.
bool InputFile::copy(int fd, const uint8_t* first, size_t firstBytes, InputUse use, std::string* why,
                     FailureKind* kind) {
    int tempFd = -1;
    auto put = [&](const uint8_t* p, size_t n) -> bool {
        // The move to a file happens before the limit is passed. With 8,388,000 bytes held and
        // 1,000 more to come, the sum exceeds 8,388,608, so the held bytes are written out first
        // and the new ones follow them in order.
        if (tempFd < 0 && tempPath_.empty() && memory_.size() + n > kInputMemoryLimit) {
            tempFd = createUnique(tempFolder(), "xwdhost-input", &tempPath_);
            if (tempFd < 0) {
                *why = "cannot copy the input to a temporary file: " + systemReason(errno);
                return false;
            }
            if (!writeAll(tempFd, memory_.data(), memory_.size())) {
                *why = "cannot copy the input to a temporary file: " + writeFailure();
                return false;
            }
            // Swapping with an empty vector gives the memory back; clear() would keep the
            // capacity.
            std::vector<uint8_t>().swap(memory_);
        }
        if (tempFd >= 0) {
            if (!writeAll(tempFd, p, n)) {
                *why = "cannot copy the input to a temporary file: " + writeFailure();
                return false;
            }
        } else {
            memory_.insert(memory_.end(), p, p + n);
        }
        length_ += n;
        return true;
    };
    // The bytes already read, then the rest.
    size_t firstTaken = 0;
    // Plays back the bytes open() took to recognise the file before reading on, since a pipe
    // cannot be rewound. It may return less than asked for, as a read may.
    ByteSource source = [&](uint8_t* buf, size_t n) -> long {
        if (firstTaken < firstBytes) {
            const size_t k = std::min(n, firstBytes - firstTaken);
            memcpy(buf, first + firstTaken, k);
            firstTaken += k;
            return static_cast<long>(k);
        }
        return readFd(fd, buf, n);
    };
    const std::string capText = std::string(compression_ != Compression::None ? "decompressed, more" : "more") +
                                " than the module's limit of " + withThousands(kInputCap) +
                                " bytes; the read stopped there";
    std::vector<uint8_t> block(kCopyBlock);
    bool ok = true;
    if (compression_ == Compression::None) {
        for (;;) {
            long n = source(block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *why = "read failed: " + systemReason(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            if (length_ + static_cast<uint64_t>(n) > kInputCap) {
                *why = capText;
                *kind = FailureKind::File;
                ok = false;
                break;
            }
            if (!(ok = put(block.data(), static_cast<size_t>(n)))) break;
        }
    } else {
        std::unique_ptr<Decompressor> d = Decompressor::make(compression_, source);
        // The fixed header and the longest window name: what the module and
        // info read of a file that is refused before its data.
        constexpr size_t kHeadBytes = 100 + 65536;
        // One byte above the cap, so that a stream that is too long can show it by delivering that
        // byte.
        uint64_t limit = kInputCap + 1;
        bool judged = false;
        // Decides from the head how far to decompress: to the planned end for an XWD file, on to
        // the cap for another known picture when the caller takes any, and otherwise no further
        // than the head. It reads and trims memory_, so it has to run while the head is still held
        // there.
        auto judge = [&] {
            judged = true;
            const size_t n = std::min(memory_.size(), kHeadBytes);
            const ReadExtent e = readExtentOf(memory_.data(), n);
            if (e.kind == ReadExtent::Planned)
                limit = std::min<uint64_t>(e.end, kInputCap);
            else if (e.kind == ReadExtent::NotXwd && use == InputUse::Picture &&
                     pictureKind(memory_.data(), n) != nullptr)
                limit = kInputCap + 1;
            else
                limit = kHeadBytes;
            // The block that completed the head may have gone past the limit. With a planned end
            // of 50,000 and 65,636 bytes held, both sizes drop to 50,000 and the loop then stops.
            if (length_ > limit) {
                memory_.resize(static_cast<size_t>(limit));
                length_ = limit;
            }
        };
        while (ok) {
            size_t want = block.size();
            // Cannot wrap around: judge() cuts length_ down to the limit, and later reads ask for
            // no more than what is left.
            if (judged) want = static_cast<size_t>(std::min<uint64_t>(want, limit - length_));
            if (want == 0) break;
            const size_t n = d->read(block.data(), want);
            if (n == 0) break;
            if (!(ok = put(block.data(), n))) break;
            if (!judged && length_ >= kHeadBytes) judge();
            if (length_ > kInputCap) {
                *why = capText;
                *kind = FailureKind::File;
                ok = false;
            }
        }
        // A source that cannot be read fails the copy, whereas a cut or corrupt stream is only
        // noted below and keeps what it gave.
        if (ok && d->end() == Decompressor::End::ReadFailed) {
            *why = "read failed: " + systemReason(d->sourceError());
            ok = false;
        }
        // A short file's stream is read to its end: judged there, so that
        // a fault past what the module reads goes unsaid, as it does in a
        // longer file, where the read stops before it.
        if (ok && !judged) judge();
        // Noted only when bytes the module wants are missing: for a planned end of 50,000, a
        // stream cut after 49,000 bytes is reported, one that delivered all 50,000 is not.
        if (ok && length_ < limit &&
            (d->end() == Decompressor::End::Cut || d->end() == Decompressor::End::Corrupt))
            streamFault_ = streamFaultText(compression_, *d);
    }
    // Closing can bring out a write error held back until then. The file is closed after an
    // earlier failure too, but the first reason stands.
    if (tempFd >= 0 && closeFile(tempFd) != 0 && ok) {
        *why = "cannot copy the input to a temporary file: " + systemReason(errno);
        ok = false;
    }
    return ok;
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
    // The size is only a first guess; the loop below reads until the end, whatever it says.
    size_t want = statFd(fd, &info) && info.regular ? static_cast<size_t>(info.size) : 0;
    out->clear();
    out->resize(want + kCopyBlock);
    size_t have = 0;
    for (;;) {
        // Needed when the file has grown or gave no size: the buffer gains half its length plus a
        // block. For a file of the expected size the spare block already leaves room for the read
        // that finds the end.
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
    // Cuts off the spare room, so the caller sees just the bytes read.
    out->resize(have);
    return true;
}

}  // namespace host
