// fltInfo on arbitrary bytes: the host opens the input, the module describes
// it. The expected description is worked out here from the raw bytes, so a
// wrong field shows as well as a crash.
#include <string.h>

#include "tests/fuzz/harness.h"
#include "host/records/layout.h"

namespace {

// What signature() makes of the first eight bytes: Short means there are fewer than eight, Foreign
// that neither byte order gives a known version and size. The expected result code follows from
// this.
enum class Kind { Short, Foreign, X11, X10 };

// A 32-bit field stored most significant byte first, or as a little-endian
// writer stored it.
uint32_t word(const std::vector<uint8_t>& f, size_t off, bool little) {
    uint32_t v = fuzz::be32(f, off);
    // Bytes 07 00 00 00 read as 0x07000000 big-endian and, once swapped, as 7.
    return little ? __builtin_bswap32(v) : v;
}

// The variant by the first eight bytes: header_size taken whole and
// file_version, read big-endian first, then little-endian.
Kind signature(const std::vector<uint8_t>& f, bool* little) {
    // Returns before *little is written, so the caller has to initialise it.
    if (f.size() < 8) return Kind::Short;
    // The first byte order that fits wins. 00 00 00 64 00 00 00 07 is X11 on the first pass; 64 00
    // 00 00 07 00 00 00 fails there, with version 0x07000000, and matches on the second. A Foreign
    // file leaves *little true.
    for (bool le : {false, true}) {
        *little = le;
        uint32_t size = word(f, 0, le), version = word(f, 4, le);
        if (version == 7 && size >= 100) return Kind::X11;
        if (version == 6 && size >= 40) return Kind::X10;
    }
    return Kind::Foreign;
}

int16_t half(const std::vector<uint8_t>& f, size_t off) {
    // Bytes 00 01 give 256, and ff ff give -1, which the ncolors test below refuses.
    return static_cast<int16_t>(f[off + 1] << 8 | f[off]);  // little-endian only here
}

// A header stored little-endian counts only when it passes the load's
// header check and holds values a writer produces.
bool littleEndianHeaderHolds(const std::vector<uint8_t>& f, Kind kind) {
    // Reads as far as byte 79 for X11 and byte 39 for X10, so the file must already be known to
    // hold the fixed header.
    auto w = [&](size_t off) { return word(f, off, true); };
    if (kind == Kind::X11) {
        uint32_t depth = w(12), pad = w(40), unit = w(32), bpp = w(44);
        // The header may run at most 65536 bytes past its fixed 100. The colormap limit in the
        // last line depends on depth: 256 entries up to depth 8, 4096 above it.
        return w(0) <= 100 + 65536 && w(8) <= 2 && depth >= 1 && depth <= 32 &&
               w(16) != 0 && w(20) != 0 && w(28) <= 1 && w(36) <= 1 &&
               (unit == 8 || unit == 16 || unit == 24 || unit == 32) &&
               (pad == 8 || pad == 16 || pad == 32) && bpp >= 1 && bpp <= 32 &&
               w(48) != 0 && w(52) <= 5 && w(76) <= (depth <= 8 ? 256u : 4096u);
    }
    // These fields are compared as signed, so a width or height of 0x80000000 counts as negative
    // and is refused.
    int32_t planes = static_cast<int32_t>(w(12));
    int16_t ncolors = half(f, 38);
    return w(0) <= 40 + 65536 && planes >= 1 && planes <= 8 && w(16) <= 1 &&
           static_cast<int32_t>(w(20)) >= 1 && static_cast<int32_t>(w(24)) >= 1 &&
           ncolors >= 0 && ncolors <= 256;
}

bool changedOnly(const hostrec::ImageInfo& before, const hostrec::ImageInfo& after,
                 const std::vector<std::pair<uint32_t, uint32_t>>& fields, uint32_t* at) {
    // Stops at the first changed byte outside the listed ranges and puts its offset in *at, which
    // stays untouched on success.
    for (uint32_t i = 0; i < sizeof before.bytes; ++i) {
        bool listed = false;
        // Each pair is an offset and a length, not an end: {16, 4} covers bytes 16 to 19.
        for (const auto& f : fields) listed = listed || (i >= f.first && i < f.first + f.second);
        if (!listed && before.bytes[i] != after.bytes[i]) {
            *at = i;
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> f(data, data + size);
    testcore::reset();
    testcore::faults().allocLimit = fuzz::kAllocLimit;
    testcore::addFile("in.xwd", f);
    int32_t handle = testcore::openForHost("in.xwd");

    hostrec::ImageInfo info;
    // Neighbouring bytes get different values, so a stray fill or a shifted copy shows up against
    // the saved copy.
    for (uint32_t i = 0; i < sizeof info.bytes; ++i) info.bytes[i] = static_cast<uint8_t>(0xA5 ^ i);
    const hostrec::ImageInfo before = info;
    hostrec::InfoRequest req;
    req.setFile(handle);
    req.setInfo(&info);

    int32_t rc = fltInfo(static_cast<XwdfInfoRequest*>(req.ptr()));

    fuzz::checkReleased(1);
    fuzz::checkFileCalls(handle);
    // Checked before the result is looked at, so the limit to these four calls holds for refused
    // files as well.
    for (const testcore::Call& c : testcore::log())
        FUZZ_CHECK(c.op == testcore::Op::Seek || c.op == testcore::Op::Read ||
                       c.op == testcore::Op::Alloc || c.op == testcore::Op::Free,
                   "fltInfo called %s", testcore::opName(c.op));

    bool little = false;
    Kind kind = signature(f, &little);
    // The 40 also falls to Short and Foreign, where it goes unused because the chain below settles
    // those kinds first.
    uint32_t fixed = kind == Kind::X11 ? 100 : 40;
    // The order matters: the size test must precede littleEndianHeaderHolds, which reads deep into
    // the header. A 60-byte X11 file is expected to give a read failure if big-endian but a bad
    // format if little-endian. Big-endian headers get no field checks here, so even a zero width
    // is expected to succeed.
    int32_t want = kind == Kind::Short     ? RESULT_READ_FAILED
                   : kind == Kind::Foreign ? RESULT_BAD_FORMAT
                   : f.size() < fixed      ? (little ? RESULT_BAD_FORMAT : RESULT_READ_FAILED)
                   : little && !littleEndianHeaderHolds(f, kind) ? RESULT_BAD_FORMAT
                                           : RESULT_OK;
    FUZZ_CHECK(rc == want, "fltInfo returned %d, expected %d", rc, want);
    if (rc != RESULT_OK) {
        // A refused file must leave the whole record as the host filled it, with no field half
        // written.
        FUZZ_CHECK(memcmp(before.bytes, info.bytes, sizeof info.bytes) == 0,
                   "ImageInfo changed on a failure");
        testcore::closeForHost(handle);
        return 0;
    }

    uint32_t at = 0;
    // This only proves that nothing outside the listed fields was touched; their values are
    // compared one by one below.
    FUZZ_CHECK(changedOnly(before, info,
                           {{XWDF_IMAGE_INFO_FORMAT, 4},
                            {XWDF_IMAGE_INFO_WIDTH, 12},  // width, height, bits per pixel
                            {XWDF_IMAGE_INFO_DATA_SIZE, 4},
                            {XWDF_IMAGE_INFO_COMPRESSION, 5},  // "None" and its NUL
                            {XWDF_IMAGE_INFO_ZERO_WORD, 8}}, &at),
               "ImageInfo byte 0x%x changed", at);
    uint32_t width, height, bpp, dataSize;
    if (kind == Kind::X11) {
        uint32_t depth = word(f, 12, little);
        width = word(f, 16, little);
        height = word(f, 20, little);
        // Depth 4 stays 4, while depth 24 is reported as 32.
        bpp = depth <= 8 ? depth : 32;
        // The product wraps modulo 2^32, and the module's value must wrap the same way.
        dataSize = height * word(f, 48, little);
    } else {
        uint32_t planes = word(f, 12, little);
        width = word(f, 20, little);
        height = word(f, 24, little);
        bpp = planes;
        // Rows are rounded up to whole 32-bit words: width 10 with 3 planes is 30 bits, so 4
        // bytes, and width 11 is 33 bits, so 8.
        dataSize = ((width * planes + 31) >> 5) * 4 * height;
    }
    FUZZ_CHECK(info.format() == (kind == Kind::X11 ? FORMAT_XWD_X11 : FORMAT_XWD_X10),
               "format %d", info.format());
    FUZZ_CHECK(info.width() == width, "width %u, header says %u", info.width(), width);
    FUZZ_CHECK(info.height() == height, "height %u, header says %u", info.height(), height);
    FUZZ_CHECK(info.bitsPerPixel() == bpp, "bpp %u, expected %u", info.bitsPerPixel(), bpp);
    FUZZ_CHECK(info.dataSize() == dataSize, "data size %u, expected %u", info.dataSize(),
               dataSize);
    // Five bytes, so the terminating NUL is compared too.
    FUZZ_CHECK(memcmp(info.compression(), "None", 5) == 0, "compression text");
    FUZZ_CHECK(info.zeroWord() == 0 && info.oneWord() == 1, "zero/one words %u %u",
               info.zeroWord(), info.oneWord());
    // The file must stand just after the fixed part, at 100 or 40, even when header_size is
    // larger. This has to be asked before the handle is closed.
    FUZZ_CHECK(testcore::position(handle) == fixed, "file left at %lld",
               static_cast<long long>(testcore::position(handle)));
    testcore::closeForHost(handle);
    return 0;
}
