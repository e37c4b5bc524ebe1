/*
 * Reads runs of deflate blocks into symbol words and codes such symbols again as one block with
 * Huffman tables of its own. Reading goes from BitReader through two Decoder tables, built anew
 * for each Huffman-coded block, to readSymbols, which appends to the symbols. For writing, the
 * symbols are counted in a DeflateTally, from which planCodes derives the code lengths and their
 * run-length coding. dynamicBlockBits and writeDynamicBlock both start from planCodes, so the size
 * told matches the bits written when the tally matches the symbols. BitSink packs those bits and
 * keeps the ones short of a byte for whatever follows.
 */
#include "deflateblocks.h"

#include <string.h>

#include <algorithm>
#include <array>

namespace host {

namespace {

// --- the format's tables ------------------------------------------------------

constexpr unsigned kLitlenCount = 286, kDistanceCount = 30, kEndOfBlock = 256;
constexpr unsigned kMaxBits = 15, kMaxCodeLengthBits = 7;

// The shortest length of each code, indexed by the symbol less 257. Symbol 265 is index 8: base 11
// with one extra bit, so lengths 11 and 12.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code-length code's lengths are sent in.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code of each match length, 3 to 258 (index 0 to 2 unused).
constexpr std::array<uint8_t, 259> makeLengthCodes() {
    std::array<uint8_t, 259> codes{};
    for (unsigned c = 0; c < 29; ++c) {
        // Length 258 has code 28 to itself. Code 27 starts at 227 and its five extra bits could
        // reach 258 too, but ending each range at the next base leaves it 227 to 257.
        const unsigned end = c == 28 ? 259 : kLengthBase[c + 1];
        for (unsigned len = kLengthBase[c]; len < end && len < 259; ++len) codes[len] = static_cast<uint8_t>(c);
    }
    return codes;
}
constexpr std::array<uint8_t, 259> kLengthCodeOf = makeLengthCodes();

// The code of a distance less one: below 256 by itself, else by its bits
// above the seventh (distances of a code share those past its extra bits).
constexpr std::array<uint8_t, 512> makeDistanceCodes() {
    std::array<uint8_t, 512> codes{};
    for (unsigned c = 0; c < 30; ++c) {
        const unsigned first = kDistanceBase[c] - 1, count = 1u << kDistanceExtra[c];
        for (unsigned d = first; d < first + count; ++d) {
            // Codes 16 and up start at d = 256 and have at least 7 extra bits, so distances that
            // share d >> 7 share the code. The largest d, 32767, lands on index 256 + 255 = 511,
            // the last.
            if (d < 256) codes[d] = static_cast<uint8_t>(c);
            else codes[256 + (d >> 7)] = static_cast<uint8_t>(c);
        }
    }
    return codes;
}
constexpr std::array<uint8_t, 512> kDistanceCodeOf = makeDistanceCodes();

inline unsigned distanceCode(uint32_t distance) {
    const uint32_t d = distance - 1;
    return d < 256 ? kDistanceCodeOf[d] : kDistanceCodeOf[256 + (d >> 7)];
}

// A code of `len` bits, written first bit first as deflate sends Huffman
// codes, into the low bits: the code's bits reversed.
inline uint32_t reversed(uint32_t code, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) r |= ((code >> i) & 1) << (len - 1 - i);
    return r;
}

// Canonical codes for lengths, already reversed for the stream.
void canonicalCodes(const uint8_t* lengths, unsigned n, uint16_t* codes) {
    unsigned count[kMaxBits + 1] = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    uint32_t next[kMaxBits + 2] = {};
    uint32_t code = 0;
    // The first code of a length follows the last one of the length before, with a zero appended.
    // Lengths 2, 1, 3, 3 give first codes 0, 10 and 110, so the symbols get 10, 0, 110 and 111,
    // stored reversed as 01, 0, 011 and 111.
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (unsigned s = 0; s < n; ++s)
        codes[s] = lengths[s] == 0 ? 0 : static_cast<uint16_t>(reversed(next[lengths[s]]++, lengths[s]));
}

// --- reading ----------------------------------------------------------------

class BitReader {
public:
    BitReader(const uint8_t* data, uint64_t bits) : data_(data), bits_(bits) {}
    // The next n bits (n <= 32) without taking them; zeros past the end.
    uint32_t peek(unsigned n) const {
        const uint64_t byte = pos_ >> 3;
        const uint64_t size = (bits_ + 7) >> 3;
        uint64_t word = 0;
        // Eight bytes less the at most 7 bits shifted out below leave 57, enough for the 32 that
        // may be asked. Near the end the bytes are gathered one by one so that nothing past the
        // data is read.
        if (byte + 8 <= size) {
            memcpy(&word, data_ + byte, 8);  // little-endian builds only
        } else {
            for (uint64_t i = byte; i < size; ++i) word |= uint64_t{data_[i]} << (8 * (i - byte));
        }
        word >>= pos_ & 7;
        return static_cast<uint32_t>(word & ((uint64_t{1} << n) - 1));
    }
    // False when the bits run past the end.
    bool skip(unsigned n) {
        pos_ += n;
        return pos_ <= bits_;
    }
    bool take(unsigned n, uint32_t* v) {
        *v = peek(n);
        return skip(n);
    }
    void toByte() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
    uint64_t pos() const { return pos_; }

private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t pos_ = 0;
};

// A decoding table: for each value of the next `bits` bits, the symbol
// whose code they start with and that code's length.
class Decoder {
public:
    // False where the lengths are no prefix code.
    bool build(const uint8_t* lengths, unsigned n) {
        unsigned count[kMaxBits + 1] = {};
        bits_ = 0;
        for (unsigned s = 0; s < n; ++s) {
            if (lengths[s] > kMaxBits) return false;
            ++count[lengths[s]];
            bits_ = std::max<unsigned>(bits_, lengths[s]);
        }
        // `left` is how many codes of the current length are still free. Lengths 1, 1, 1 give 2 -
        // 3 = -1 and are refused; 1, 2 leave one code over, which passes here and makes decode()
        // fail if the stream holds it.
        int64_t left = 1;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            left = (left << 1) - count[len];
            if (left < 0) return false;
        }
        uint16_t codes[kLitlenCount + 2];
        canonicalCodes(lengths, n, codes);
        // No codes at all: any symbol read is an error.
        table_.assign(size_t{1} << bits_, 0);
        for (unsigned s = 0; s < n; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) continue;
            // The length takes the low 4 bits and the symbol the rest. As the length is at least 1
            // here, 0 stays free to mean that no code matches.
            const uint16_t entry = static_cast<uint16_t>(s << 4 | len);
            // The reversed code sits in the low `len` bits and the bits above belong to whatever
            // follows it, so each index ending in the code gets the entry. In a table of 3 bits
            // the one-bit code 0 fills 0, 2, 4 and 6.
            for (uint32_t at = codes[s]; at < table_.size(); at += 1u << len) table_[at] = entry;
        }
        return true;
    }
    // The next symbol, or -1.
    int decode(BitReader* in) const {
        // Near the end peek() pads with zeros, so a short last code is still found; skip() then
        // refuses a code that needs bits past the end.
        const uint16_t entry = table_[in->peek(bits_)];
        if (entry == 0 || !in->skip(entry & 15)) return -1;
        return entry >> 4;
    }

private:
    std::vector<uint16_t> table_;
    unsigned bits_ = 0;
};

bool readCodes(BitReader* in, Decoder* litlen, Decoder* distance) {
    uint32_t hlit, hdist, hclen;
    if (!in->take(5, &hlit) || !in->take(5, &hdist) || !in->take(4, &hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    // Five bits can give up to 288 and 32, more than the alphabets have; refusing that also keeps
    // `lengths` from overrunning.
    if (hlit > kLitlenCount || hdist > kDistanceCount) return false;
    uint8_t clen[19] = {};
    for (unsigned i = 0; i < hclen; ++i) {
        uint32_t v;
        if (!in->take(3, &v)) return false;
        clen[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    Decoder lengthsDecoder;
    if (!lengthsDecoder.build(clen, 19)) return false;
    uint8_t lengths[kLitlenCount + kDistanceCount] = {};
    // Both alphabets are read as one list, because a run may start in the first and end in the
    // second.
    for (unsigned i = 0; i < hlit + hdist;) {
        const int sym = lengthsDecoder.decode(in);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint32_t extra;
        unsigned repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0 || !in->take(2, &extra)) return false;
            value = lengths[i - 1];
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!in->take(3, &extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!in->take(7, &extra)) return false;
            repeat = 11 + extra;
        }
        if (i + repeat > hlit + hdist) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    if (lengths[kEndOfBlock] == 0) return false;
    // A distance alphabet without codes builds too: a block of literals needs none, and a match in
    // it fails in decode().
    return litlen->build(lengths, hlit) && distance->build(lengths + hlit, hdist);
}

// The code lengths of block type 1, which the stream does not carry. Symbols 286 and 287 take part
// in shaping the code, but readSymbols refuses them. The 30 distance codes leave two 5-bit values
// unassigned, which decode() refuses.
void fixedCodes(Decoder* litlen, Decoder* distance) {
    uint8_t lengths[288];
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    uint8_t dist[30];
    memset(dist, 5, sizeof dist);
    litlen->build(lengths, 288);
    distance->build(dist, 30);
}

// Appends symbols up to the end of block, which is not stored. On false those read before the
// error stay in `out`.
bool readSymbols(BitReader* in, const Decoder& litlen, const Decoder& distance,
                 std::vector<uint32_t>* out) {
    for (;;) {
        const int sym = litlen.decode(in);
        if (sym < 0 || sym >= static_cast<int>(kLitlenCount)) return false;
        if (sym < 256) {
            out->push_back(lz77Literal(static_cast<uint8_t>(sym)));
            continue;
        }
        if (sym == static_cast<int>(kEndOfBlock)) return true;
        const unsigned c = static_cast<unsigned>(sym) - 257;
        uint32_t extra;
        if (!in->take(kLengthExtra[c], &extra)) return false;
        // Symbol 284 with extra bits 31 gives 227 + 31 = 258, the same as symbol 285, so both make
        // the same word and writing picks 285.
        const uint32_t length = kLengthBase[c] + extra;
        const int d = distance.decode(in);
        if (d < 0 || d >= static_cast<int>(kDistanceCount)) return false;
        if (!in->take(kDistanceExtra[d], &extra)) return false;
        out->push_back(lz77Match(length, kDistanceBase[d] + extra));
    }
}

// --- code lengths -------------------------------------------------------------

// Huffman code lengths for the counts, none longer than `limit`: an
// optimal code, then any codes past the limit cut to it and the shortest
// codes of the rarest symbols lengthened until the code fits, then the
// commonest shortened where room is left. Every used symbol gets a length,
// and at least two do.
void codeLengths(const uint32_t* counts, unsigned n, unsigned limit, uint8_t* lengths) {
    struct Leaf {
        uint32_t count;
        uint16_t symbol;
    };
    Leaf leaves[kLitlenCount];
    unsigned m = 0;
    memset(lengths, 0, n);
    for (unsigned s = 0; s < n; ++s)
        if (counts[s] != 0) leaves[m++] = {counts[s], static_cast<uint16_t>(s)};
    // A code needs two symbols: the unused ones added cost nothing.
    for (unsigned s = 0; m < 2 && s < n; ++s)
        if (counts[s] == 0) leaves[m++] = {0, static_cast<uint16_t>(s)};
    // Equal counts are ordered by symbol, so the lengths do not depend on what std::sort does with
    // ties.
    std::sort(leaves, leaves + m, [](const Leaf& a, const Leaf& b) {
        return a.count != b.count ? a.count < b.count : a.symbol < b.symbol;
    });
    // Leaves, then inner nodes made in order of weight; two queues.
    uint64_t weight[2 * kLitlenCount];
    uint16_t parent[2 * kLitlenCount];
    for (unsigned i = 0; i < m; ++i) weight[i] = leaves[i].count;
    unsigned leaf = 0, inner = m;
    // Takes the lighter of the two queue heads. Inner nodes are made in rising weight, so
    // comparing the heads is enough; `inner >= made` means that none is waiting. A tie takes the
    // leaf, which keeps the tree shallow.
    auto lightest = [&](unsigned made) {
        if (leaf < m && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    // m leaves need m - 1 joins, and the last node made, 2m - 2, is the root. Counts 1, 1, 2 make
    // nodes of weight 2 and 4, and so depths 2, 2, 1.
    for (unsigned made = m; made < 2 * m - 1; ++made) {
        const unsigned a = lightest(made), b = lightest(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<uint16_t>(made);
    }
    uint8_t depth[2 * kLitlenCount];
    depth[2 * m - 2] = 0;
    // A parent has a higher index than its children, so going down from the root finds its depth
    // already set.
    for (unsigned i = 2 * m - 2; i-- > 0;) depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
    // Kraft's sum in units of 2^-limit: the code fits while it is at most 2^limit.
    const uint64_t full = uint64_t{1} << limit;
    uint64_t sum = 0;
    for (unsigned i = 0; i < m; ++i) {
        if (depth[i] > limit) depth[i] = static_cast<uint8_t>(limit);
        sum += full >> depth[i];
    }
    // leaves[] runs from the rarest up: lengthen the rarest of the longest
    // codes below the limit.
    while (sum > full) {
        unsigned pick = m;
        for (unsigned i = 0; i < m; ++i)
            if (depth[i] < limit && (pick == m || depth[i] > depth[pick])) pick = i;
        // One bit more halves what the code takes of the sum. The loop ends because with all codes
        // at the limit the sum is m: at most 286 of 2^15, or 19 of 2^7.
        sum -= full >> (depth[pick] + 1);
        ++depth[pick];
    }
    // Shortening a code from d to d - 1 bits doubles its share, which adds full >> d. The walk
    // starts at the commonest symbol, where a bit saved counts most often.
    for (unsigned i = m; i-- > 0;)
        while (depth[i] > 1 && sum + (full >> depth[i]) <= full) {
            sum += full >> depth[i];
            --depth[i];
        }
    for (unsigned i = 0; i < m; ++i) lengths[leaves[i].symbol] = depth[i];
}

// The run-length coding of the two alphabets' lengths, sent one after the
// other: each entry a code-length code and its extra bits.
struct LengthRun {
    uint8_t code, extraBits, extra;
};

// Code 18 stands for 11 to 138 zeros, 17 for 3 to 10, and 16 repeats the length before it 3 to 6
// times. 150 zeros become 18 for 138 and 18 for 12; eight fives become a plain 5, 16 for six and a
// plain 5. `runs` needs room for n entries.
size_t runsOf(const uint8_t* lengths, unsigned n, LengthRun* runs) {
    size_t k = 0;
    for (unsigned i = 0; i < n;) {
        const uint8_t v = lengths[i];
        unsigned run = 1;
        while (i + run < n && lengths[i + run] == v) ++run;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                const unsigned take = std::min(run, 138u);
                runs[k++] = {18, 7, static_cast<uint8_t>(take - 11)};
                run -= take;
            }
            if (run >= 3) {
                runs[k++] = {17, 3, static_cast<uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            runs[k++] = {v, 0, 0};
            --run;
            while (run >= 3) {
                const unsigned take = std::min(run, 6u);
                runs[k++] = {16, 2, static_cast<uint8_t>(take - 3)};
                run -= take;
            }
        }
        while (run-- > 0) runs[k++] = {v, 0, 0};
    }
    return k;
}

// One block's code tables and what they cost.
struct BlockCodes {
    uint8_t litlen[kLitlenCount];
    uint8_t distance[kDistanceCount];
    // How many entries of each list are sent, trailing unused ones left off: literal and length
    // codes, distance codes, and the code-length code's lengths in kCodeLengthOrder.
    unsigned hlit, hdist, hclen;
    uint8_t clen[19];
    LengthRun runs[kLitlenCount + kDistanceCount];
    size_t runCount;
    uint64_t headerBits;
};

// Settles a block's tables from its tally. The two alphabets come first, as the code-length code
// is made from the runs of their lengths.
void planCodes(const DeflateTally& tally, BlockCodes* b) {
    uint32_t litlen[kLitlenCount];
    memcpy(litlen, tally.litlen, sizeof litlen);
    // DeflateTally::add does not count the end of block. Counted here, symbol 256 gets a code,
    // without which the block could not be closed.
    litlen[kEndOfBlock] += 1;
    codeLengths(litlen, kLitlenCount, kMaxBits, b->litlen);
    codeLengths(tally.distance, kDistanceCount, kMaxBits, b->distance);
    b->hlit = kLitlenCount;
    while (b->hlit > 257 && b->litlen[b->hlit - 1] == 0) --b->hlit;
    b->hdist = kDistanceCount;
    while (b->hdist > 1 && b->distance[b->hdist - 1] == 0) --b->hdist;
    uint8_t all[kLitlenCount + kDistanceCount];
    memcpy(all, b->litlen, b->hlit);
    memcpy(all + b->hlit, b->distance, b->hdist);
    b->runCount = runsOf(all, b->hlit + b->hdist, b->runs);
    uint32_t counts[19] = {};
    for (size_t i = 0; i < b->runCount; ++i) ++counts[b->runs[i].code];
    codeLengths(counts, 19, kMaxCodeLengthBits, b->clen);
    b->hclen = 19;
    while (b->hclen > 4 && b->clen[kCodeLengthOrder[b->hclen - 1]] == 0) --b->hclen;
    b->headerBits = 3 + 5 + 5 + 4 + 3 * b->hclen;
    for (size_t i = 0; i < b->runCount; ++i)
        b->headerBits += b->clen[b->runs[i].code] + b->runs[i].extraBits;
}

}  // namespace

// --- tallies ------------------------------------------------------------------

void DeflateTally::add(const std::vector<uint32_t>& symbols) {
    for (uint32_t s : symbols) {
        const uint32_t length = lz77Length(s);
        if (length == 0) {
            ++litlen[s & 0xFF];
        } else {
            ++litlen[257 + kLengthCodeOf[length]];
            ++distance[distanceCode(lz77Distance(s))];
        }
    }
}

void DeflateTally::add(const DeflateTally& other) {
    for (unsigned i = 0; i < kLitlenCount; ++i) litlen[i] += other.litlen[i];
    for (unsigned i = 0; i < kDistanceCount; ++i) distance[i] += other.distance[i];
}

// --- reading ------------------------------------------------------------------

bool readDeflateBlocks(const uint8_t* data, uint64_t bits, DeflateRead* out) {
    // Blocks are read until `bits` is reached, so an empty run gives true and no symbols. Symbols
    // are appended to what `out` holds, and stay there on false.
    BitReader in(data, bits);
    Decoder litlen, distance;
    while (in.pos() < bits) {
        uint32_t head;
        if (!in.take(3, &head) || (head & 1) != 0) return false;  // a final block
        const uint32_t type = head >> 1;
        if (type == 0) {
            in.toByte();
            uint32_t len, nlen;
            if (!in.take(16, &len) || !in.take(16, &nlen) || (len ^ 0xFFFF) != nlen) return false;
            for (uint32_t i = 0; i < len; ++i) {
                uint32_t byte;
                if (!in.take(8, &byte)) return false;
                out->symbols.push_back(lz77Literal(static_cast<uint8_t>(byte)));
            }
            // Set for an empty stored block too, which adds no symbols.
            out->stored = true;
            continue;
        }
        if (type == 1) {
            fixedCodes(&litlen, &distance);
        } else if (type != 2 || !readCodes(&in, &litlen, &distance)) {
            return false;
        }
        if (!readSymbols(&in, litlen, distance, &out->symbols)) return false;
    }
    return in.pos() == bits;
}

// --- writing ------------------------------------------------------------------

void BitSink::putBlocks(const uint8_t* p, size_t n, unsigned tail) {
    if (n == 0) return;
    // A last byte that is partly filled is put by itself below, so that the bits above `tail` stay
    // out.
    const size_t whole = tail == 0 ? n : n - 1;
    flush();
    // flush() leaves fewer than 8 bits waiting. With none, the bytes are copied as they are;
    // otherwise put() shifts them by have_ bits. That shift would move a stored block off its byte
    // boundary, so a run holding one needs have_ to be 0 here.
    if (have_ == 0) {
        out_->insert(out_->end(), p, p + whole);
        used_ = out_->size();
    } else {
        size_t i = 0;
        for (; i + 4 <= whole; i += 4)
            put(uint32_t{p[i]} | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16 |
                    uint32_t{p[i + 3]} << 24,
                32);
        for (; i < whole; ++i) put(p[i], 8);
    }
    if (tail != 0) put(p[n - 1] & ((1u << tail) - 1), tail);
}

void BitSink::flush() {
    // put() keeps spare room after used_; dropping it first lets push_back add right behind the
    // last whole byte. Up to three whole bytes can wait in acc_, as put() writes them in fours;
    // what remains after the loop is for carry().
    out_->resize(used_);
    while (have_ >= 8) {
        out_->push_back(static_cast<uint8_t>(acc_));
        acc_ >>= 8;
        have_ -= 8;
    }
    used_ = out_->size();
}

// Adds up what writeDynamicBlock would put for symbols of this tally: the tables, one end of
// block, and each code's uses times its bits and extra bits. Ten uses of symbol 265 coded in 7
// bits cost 10 * (7 + 1) = 80.
uint64_t dynamicBlockBits(const DeflateTally& tally) {
    BlockCodes b;
    planCodes(tally, &b);
    uint64_t bits = b.headerBits + b.litlen[kEndOfBlock];
    for (unsigned s = 0; s < 256; ++s) bits += uint64_t{tally.litlen[s]} * b.litlen[s];
    for (unsigned c = 0; c < 29; ++c)
        bits += uint64_t{tally.litlen[257 + c]} * (b.litlen[257 + c] + kLengthExtra[c]);
    for (unsigned c = 0; c < kDistanceCount; ++c)
        bits += uint64_t{tally.distance[c]} * (b.distance[c] + kDistanceExtra[c]);
    return bits;
}

// The tally has to cover `symbols`: one that it does not count may have a code of length 0, and
// its code would then be left out of the stream.
void writeDynamicBlock(BitSink* sink, const DeflateTally& tally,
                       const std::vector<uint32_t>& symbols) {
    BlockCodes b;
    planCodes(tally, &b);
    uint16_t litlen[kLitlenCount], distance[kDistanceCount], clen[19];
    canonicalCodes(b.litlen, kLitlenCount, litlen);
    canonicalCodes(b.distance, kDistanceCount, distance);
    canonicalCodes(b.clen, 19, clen);
    sink->put(2 << 1, 3);  // not final, dynamic codes
    sink->put(b.hlit - 257, 5);
    sink->put(b.hdist - 1, 5);
    sink->put(b.hclen - 4, 4);
    for (unsigned i = 0; i < b.hclen; ++i) sink->put(b.clen[kCodeLengthOrder[i]], 3);
    for (size_t i = 0; i < b.runCount; ++i) {
        const LengthRun& r = b.runs[i];
        sink->put(clen[r.code], b.clen[r.code]);
        if (r.extraBits > 0) sink->put(r.extra, r.extraBits);
    }
    // Each code with its extra bits in one go: at most 15 + 13 bits.
    for (uint32_t s : symbols) {
        const uint32_t length = lz77Length(s);
        if (length == 0) {
            sink->put(litlen[s & 0xFF], b.litlen[s & 0xFF]);
            continue;
        }
        const unsigned lc = kLengthCodeOf[length];
        // The code goes lowest and its extra bits above it, since they are sent after it. Length
        // 12 has symbol 265 with base 11, so its extra bit is 12 - 11 = 1.
        sink->put(litlen[257 + lc] | (length - kLengthBase[lc]) << b.litlen[257 + lc],
                  b.litlen[257 + lc] + kLengthExtra[lc]);
        const uint32_t d = lz77Distance(s);
        const unsigned dc = distanceCode(d);
        sink->put(distance[dc] | (d - kDistanceBase[dc]) << b.distance[dc],
                  b.distance[dc] + kDistanceExtra[dc]);
    }
    sink->put(litlen[kEndOfBlock], b.litlen[kEndOfBlock]);
}

}  // namespace host
