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

// Deflate's order: the first bit of a byte is its lowest. Bits go into the
// vector 32 at a time, past room kept at its end: flush() leaves it holding
// the whole bytes only, and carry() the bits past them.
class BitSink {
public:
    explicit BitSink(std::vector<uint8_t>* out, uint8_t carry = 0, unsigned carryBits = 0)
        : out_(out), used_(out->size()), acc_(carry), have_(carryBits) {}
    ~BitSink() { flush(); }
    void put(uint32_t value, unsigned count) {  // count <= 32
        if (out_->size() < used_ + 4) out_->resize(used_ + 4 + used_ / 2);
        acc_ |= uint64_t{value} << have_;
        have_ += count;
        if (have_ >= 32) {
            const uint32_t word = static_cast<uint32_t>(acc_);
            uint8_t* p = out_->data() + used_;
            p[0] = static_cast<uint8_t>(word);
            p[1] = static_cast<uint8_t>(word >> 8);
            p[2] = static_cast<uint8_t>(word >> 16);
            p[3] = static_cast<uint8_t>(word >> 24);
            used_ += 4;
            acc_ >>= 32;
            have_ -= 32;
        }
    }
    // n bytes of deflate blocks whose last holds `tail` bits of them (0: all
    // 8), after the bits put so far.
    void putBlocks(const uint8_t* p, size_t n, unsigned tail);
    // Zeros up to the next byte.
    void toByte() { put(0, (8 - have_ % 8) % 8); }
    void flush();
    // After flush(): the bits past the last whole byte.
    uint8_t carry() const { return static_cast<uint8_t>(acc_); }
    unsigned carryBits() const { return have_; }

private:
    std::vector<uint8_t>* out_;
    size_t used_;
    uint64_t acc_;
    unsigned have_;
};

// Writes `symbols`, tallied as `tally`, as one non-final block with its own
// code tables.
void writeDynamicBlock(BitSink* sink, const DeflateTally& tally,
                       const std::vector<uint32_t>& symbols);

}  // namespace host

#endif
