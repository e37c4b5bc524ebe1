// Deflate blocks read back into their symbols and written out again: the
// PNG encoder deflates its strips on threads of their own, then codes the
// symbols of neighbouring strips as one block, so that strips cost no code
// tables of their own.
#ifndef XWDHOST_DEFLATEBLOCKS_H
#define XWDHOST_DEFLATEBLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace host {

// A deflate symbol in one word:
//   bits 31..16  a match's length, 3 to 258; 0 for a literal
//   bits 15..0   the literal byte, or the match's distance less one
inline uint32_t lz77Literal(uint8_t byte) { return byte; }
inline uint32_t lz77Match(uint32_t length, uint32_t distance) {
    return length << 16 | (distance - 1);
}
inline uint32_t lz77Length(uint32_t symbol) { return symbol >> 16; }
inline uint32_t lz77Distance(uint32_t symbol) { return (symbol & 0xFFFF) + 1; }

// How often each code of the two alphabets is used; the end of block is
// counted once.
struct DeflateTally {
    uint32_t litlen[286] = {};
    uint32_t distance[30] = {};
    void add(const std::vector<uint32_t>& symbols);
    void add(const DeflateTally& other);
};

// What a run of blocks holds.
struct DeflateRead {
    std::vector<uint32_t> symbols;  // every block's, in order, without their ends
    bool stored = false;            // a block was stored: it starts on a byte of its run
};

// Reads the first `bits` bits of `data` as deflate blocks, none of them
// final, the last ending there. False where they are not that.
bool readDeflateBlocks(const uint8_t* data, uint64_t bits, DeflateRead* out);

// The size in bits of one non-final block coded with its own code tables.
uint64_t dynamicBlockBits(const DeflateTally& tally);

// Deflate's order: the first bit of a byte is its lowest.
class BitSink {
public:
    explicit BitSink(std::vector<uint8_t>* out, uint8_t carry = 0, unsigned carryBits = 0)
        : out_(out), acc_(carry), have_(carryBits) {}
    void put(uint32_t value, unsigned count);  // count <= 24
    // The bits past the last whole byte, to carry on with.
    uint8_t carry() const { return static_cast<uint8_t>(acc_); }
    unsigned carryBits() const { return have_; }

private:
    std::vector<uint8_t>* out_;
    uint64_t acc_;
    unsigned have_;
};

// Writes `symbols`, tallied as `tally`, as one non-final block with its own
// code tables.
void writeDynamicBlock(BitSink* sink, const DeflateTally& tally,
                       const std::vector<uint32_t>& symbols);

}  // namespace host

#endif
