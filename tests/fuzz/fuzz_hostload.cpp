// The host's load path on arbitrary bytes: its RowSink and every output
// writer, into memory streams, once whole and once filling up part way. The
// module and the core stand-in are linked in; the input reaches the core by
// name as a memory file. A compressed input (gzip, bzip2, xz, zstd) goes
// through the host's input first, which decompresses it as far as the
// module reads; what it leaves must be gone with it.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "base/readextent.h"
#include "files/decompress.h"
#include "files/inputfile.h"
#include "tests/host/linkedfilter.h"
#include "tests/host/memorystream.h"
#include "vxcore.h"
#include "pictures/writers.h"
#include "module/convert.h"
#include "module/xwdload.h"

// A failed check ends in abort(), so the fuzzer records the input as a crash. The condition is
// evaluated once and the message arguments only on failure. At least a format string must follow
// the condition, because the variable arguments are handed to fprintf as they are.
#define HOST_CHECK(cond, ...)                                                      \
    do {                                                                           \
        if (!(cond)) {                                                             \
            fprintf(stderr, "\n*** host fuzz check failed at %s:%d: %s\n    ", __FILE__, \
                    __LINE__, #cond);                                              \
            fprintf(stderr, __VA_ARGS__);                                          \
            fprintf(stderr, "\n");                                                 \
            abort();                                                               \
        }                                                                          \
    } while (0)

namespace {

using host::OutputKind;

constexpr OutputKind kKinds[] = {OutputKind::Png, OutputKind::Ppm, OutputKind::Pgm,
                                 OutputKind::Pbm, OutputKind::Pam, OutputKind::Bmp};

// The caller must know that o + 3 is inside the buffer. The top byte is widened before its shift,
// since 0x80 shifted left by 24 would not fit a signed int; the middle bytes stay in range as
// ints.
uint32_t le32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t{b[o]} | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t{b[o + 3]} << 24;
}

// What a finished output must look like for a picture of w x h.
void checkWhole(OutputKind kind, const std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
    const uint64_t px = uint64_t{w} * h;
    switch (kind) {
    case OutputKind::Ppm:
    case OutputKind::Pam:
    case OutputKind::Pgm:
    case OutputKind::Pbm: {
        uint64_t rowBytes = kind == OutputKind::Pbm ? (w + 7) / 8 : kind == OutputKind::Pgm ? w : uint64_t{w} * 3;
        // The pixel data has a fixed size, so what remains must be a text header of 1 to 99 bytes.
        // A 9 x 2 PBM has 2 bytes per row and 4 in all, so 5 to 103 bytes pass. The first
        // comparison also keeps the subtraction from wrapping.
        HOST_CHECK(b.size() > rowBytes * h && b.size() - rowBytes * h < 100,
                   "netpbm of %u x %u in %zu bytes", w, h, b.size());
        (void)px;
        break;
    }
    case OutputKind::Bmp:
        // The length test comes first because le32 reads up to byte 25 unchecked. The size field
        // must equal the real length, which also shows that a size patched in later is right.
        HOST_CHECK(b.size() >= 54 && le32(b, 2) == b.size() && le32(b, 18) == w && le32(b, 22) == h,
                   "BMP of %u x %u in %zu bytes", w, h, b.size());
        break;
    case OutputKind::Png: {
        static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        // The 45 bytes are the signature, the IHDR chunk and the IEND chunk. The size must exceed
        // them, as a picture also needs image data between.
        HOST_CHECK(b.size() > 8 + 25 + 12 && memcmp(b.data(), kSig, 8) == 0 &&
                       memcmp(b.data() + b.size() - 12, kEnd, 12) == 0,
                   "PNG of %u x %u in %zu bytes is not whole", w, h, b.size());
        break;
    }
    }
}

// Whether a compressed input's header asks for more pixels than a fuzz run
// should convert: its first bytes, decompressed, tell.
bool asksTooMuch(host::Compression c, const uint8_t* data, size_t size) {
    size_t taken = 0;
    auto d = host::Decompressor::make(c, [&](uint8_t* buf, size_t n) -> long {
        const size_t k = n < size - taken ? n : size - taken;
        memcpy(buf, data + taken, k);
        taken += k;
        return static_cast<long>(k);
    });
    std::vector<uint8_t> head(100);
    size_t have = 0;
    while (have < head.size()) {
        size_t got = d->read(head.data() + have, head.size() - have);
        if (got == 0) break;
        have += got;
    }
    const host::ReadExtent e = host::readExtentOf(head.data(), have);
    return e.kind == host::ReadExtent::Planned && e.end > (4u << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const host::Compression compression = host::compressionOf(data, size);
    if (compression != host::Compression::None && asksTooMuch(compression, data, size)) return 0;
    int fd = memfd_create("hostload", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    host::FilterModule filter = hosttest::linkedFilter();
    const uint32_t heldBefore = coreHeldBytes();
    uint64_t length = size;
    std::unique_ptr<host::InputFile> in;
    std::string copyName;
    if (compression != host::Compression::None) {
        in = std::make_unique<host::InputFile>();
        host::Failure failure;
        HOST_CHECK(in->open(path, &failure), "a compressed input refused: %s", failure.text.c_str());
        HOST_CHECK(in->copied() && in->length() <= (4u << 20) + (64u << 10) + 100,
                   "a copy of %llu bytes", static_cast<unsigned long long>(in->length()));
        path = copyName = in->coreName();
        length = in->length();
    }

    host::XwdDescription d;
    std::string layout;
    const bool described = host::describeXwd(filter, path, &d, &layout) == 1;
    uint32_t mix = 2166136261u;
    for (size_t i = 0; i < size; ++i) mix = (mix ^ data[i]) * 16777619u;

    // Half the inputs load as --partial: a file cut short is then written
    // whole, with as many of its rows as its verdict says. Only small
    // pictures: a few bytes of header may ask for gigabytes of fill.
    host::ConvertOptions options;
    options.partial = ((mix >> 8) & 1) && described && uint64_t{d.width} * d.height <= (1u << 18);
    options.fill[0] = static_cast<uint8_t>(mix >> 24);
    for (OutputKind kind : kKinds) {
        hosttest::MemoryStream whole;
        host::Failure failure;
        const host::XwdInput input(path, length);
        host::CutShort cut;
        bool ok = host::convertXwd(filter, input, kind, whole, options, &failure, &cut);
        HOST_CHECK(ok == failure.text.empty(), "result %d with the message '%s'", ok, failure.text.c_str());
        // A stream that ends early converts only as --partial keeps a cut file.
        HOST_CHECK(!ok || in == nullptr || in->streamFault().empty() || cut.verdict.kind == VerdictKind::Truncated,
                   "converted the rest of a stream that %s", in->streamFault().c_str());
        HOST_CHECK(coreHeldBytes() == heldBefore, "%u bytes of core blocks still held",
                   coreHeldBytes() - heldBefore);
        if (!ok) {
            HOST_CHECK(failure.subject != host::Subject::Output || !whole.why.empty(),
                       "'%s' from a stream that never failed", failure.text.c_str());
            continue;
        }
        HOST_CHECK(described, "converted a file fltInfo does not describe");
        checkWhole(kind, whole.bytes, d.width, d.height);
        if (cut.verdict.kind != VerdictKind::Sound)
            HOST_CHECK(options.partial && cut.rowsDelivered > 0 && cut.rowsDelivered < d.height &&
                           cut.rowsDelivered == host::rowsBeforeCut(cut.verdict),
                       "a cut load kept %u of %u rows; its verdict says %u", cut.rowsDelivered, d.height,
                       host::rowsBeforeCut(cut.verdict));

        // The same, with the stream full somewhere inside it.
        hosttest::MemoryStream full;
        full.failAt = mix % whole.bytes.size();
        // A BMP on a stream that cannot seek holds its rows, up to a limit.
        full.canSeek = kind != OutputKind::Bmp || ((mix >> 16) & 1) ||
                       uint64_t{d.width} * d.height > host::kMaxHeldBmpPixels;
        failure = host::Failure();
        ok = host::convertXwd(filter, input, kind, full, options, &failure);
        HOST_CHECK(!ok, "success although the stream filled at byte %llu of %zu",
                   static_cast<unsigned long long>(full.failAt), whole.bytes.size());
        HOST_CHECK(failure.subject == host::Subject::Output &&
                       failure.text == std::string("write failed: ") + hosttest::kNoSpace,
                   "a full stream reported as '%s'", failure.text.c_str());
        HOST_CHECK(coreHeldBytes() == heldBefore, "%u bytes of core blocks still held",
                   coreHeldBytes() - heldBefore);
    }
    if (in != nullptr) {
        in.reset();
        struct stat st;
        HOST_CHECK(stat(copyName.c_str(), &st) != 0, "the copy %s outlived its input", copyName.c_str());
        int32_t stale = coreOpen(copyName.c_str(), 0x8000, 0x100);
        HOST_CHECK(stale < 0, "the core still opens the copy %s", copyName.c_str());
    }
    filter.info = filter.load = filter.save = nullptr;
    close(fd);
    return 0;
}
