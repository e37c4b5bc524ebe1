// xwdhost's deflate blocks read back and written again, against zlib: the
// input deflated by zlib (level and strategy from its first byte, after a
// dictionary of its own start) must read back to symbols that make it
// again, and a block written from them must inflate to it, at the size the
// writer foretold. The input itself, read as blocks, must be refused or
// read without a fault. Any difference aborts.
#include <string.h>
#include <zlib.h>

#include <vector>

#include "pictures/deflateblocks.h"
#include "tests/fuzz/harness.h"

namespace {

const struct {
    int level, strategy;
} kSettings[] = {{9, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED}, {9, Z_RLE}, {1, Z_DEFAULT_STRATEGY},
                 {6, Z_FIXED},            {9, Z_HUFFMAN_ONLY}, {0, Z_DEFAULT_STRATEGY}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    {
        host::DeflateRead any;
        host::readDeflateBlocks(data + 1, uint64_t{size - 1} * 8 - data[0] % 8, &any);
    }
    const auto& st = kSettings[data[0] % (sizeof kSettings / sizeof kSettings[0])];
    const size_t dictSize = (data[0] >> 3) * (size - 1) / 32;
    const uint8_t* dict = data + 1;
    const uint8_t* in = dict + dictSize;
    const size_t n = size - 1 - dictSize;

    z_stream z;
    memset(&z, 0, sizeof z);
    FUZZ_CHECK(deflateInit2(&z, st.level, Z_DEFLATED, -15, 9, st.strategy) == Z_OK, "init");
    if (dictSize > 0) deflateSetDictionary(&z, dict, static_cast<uInt>(dictSize));
    std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(n)) + 16);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    FUZZ_CHECK(deflate(&z, Z_BLOCK) == Z_OK, "deflate");
    unsigned pending = 0;
    int bits = 0;
    deflatePending(&z, &pending, &bits);
    size_t produced = packed.size() - z.avail_out;
    if (bits > 0) {
        deflate(&z, Z_SYNC_FLUSH);
        ++produced;
    }
    deflateEnd(&z);
    const uint64_t total = bits > 0 ? (produced - 1) * 8 + static_cast<unsigned>(bits) : produced * 8;

    host::DeflateRead read;
    FUZZ_CHECK(host::readDeflateBlocks(packed.data(), total, &read), "zlib's %llu bits refused",
               static_cast<unsigned long long>(total));
    // The symbols make the input again after the dictionary.
    std::vector<uint8_t> made(dict, dict + dictSize);
    for (uint32_t s : read.symbols) {
        const uint32_t length = host::lz77Length(s);
        if (length == 0) {
            made.push_back(static_cast<uint8_t>(s));
            continue;
        }
        const uint32_t distance = host::lz77Distance(s);
        FUZZ_CHECK(distance <= made.size(), "distance %u past %zu bytes", distance, made.size());
        for (uint32_t i = 0; i < length; ++i) made.push_back(made[made.size() - distance]);
    }
    FUZZ_CHECK(made.size() == dictSize + n && memcmp(made.data() + dictSize, in, n) == 0,
               "symbols make %zu bytes, not the %zu", made.size() - dictSize, n);

    if (read.symbols.empty()) return 0;
    host::DeflateTally tally;
    tally.add(read.symbols);
    std::vector<uint8_t> out;
    {
        host::BitSink sink(&out);
        host::writeDynamicBlock(&sink, tally, read.symbols);
        sink.flush();
        const uint64_t written = out.size() * 8 + sink.carryBits();
        FUZZ_CHECK(written == host::dynamicBlockBits(tally), "wrote %llu bits, foretold %llu",
                   static_cast<unsigned long long>(written),
                   static_cast<unsigned long long>(host::dynamicBlockBits(tally)));
        sink.put(3, 3);  // an empty final block, fixed codes
        sink.put(0, 7);
        sink.flush();
        if (sink.carryBits() > 0) sink.put(0, 8 - sink.carryBits());
        sink.flush();
    }
    std::vector<uint8_t> back(n + 1);
    memset(&z, 0, sizeof z);
    FUZZ_CHECK(inflateInit2(&z, -15) == Z_OK, "inflate init");
    if (dictSize > 0) inflateSetDictionary(&z, dict, static_cast<uInt>(dictSize));
    z.next_in = out.data();
    z.avail_in = static_cast<uInt>(out.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t got = back.size() - z.avail_out;
    inflateEnd(&z);
    FUZZ_CHECK(rc == Z_STREAM_END && got == n && memcmp(back.data(), in, n) == 0,
               "the block written inflates to %zu bytes (rc %d), not the %zu", got, rc, n);
    return 0;
}
