#include "reader/transform.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#include <string.h>

#include "common/result.h"

namespace {

// Entry i is i with its eight bits in reverse order: bit 0 <-> bit 7,
// bit 1 <-> bit 6, ... (0x01 -> 0x80, 0x0F -> 0xF0, 0xA0 -> 0x05).
struct ReverseTable {
    uint8_t v[256];
};
constexpr ReverseTable makeReverseTable() {
    ReverseTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t.v[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr ReverseTable kReverse = makeReverseTable();

// Reverses the order of the pixels of one byte, keeping each pixel's bits:
//   4 bits:  [a a a a b b b b] -> [b b b b a a a a]
//   2 bits:  [a a b b c c d d] -> [d d c c b b a a]
inline uint8_t reorderPixels(uint8_t b, uint32_t bits) {
    if (bits == 4) return static_cast<uint8_t>((b >> 4) | (b << 4));
    return static_cast<uint8_t>(((b & 0x03) << 6) | ((b & 0x0c) << 2) | ((b & 0x30) >> 2) |
                                ((b & 0xc0) >> 6));
}

// A packed row holds its pixels back to back from the high bit of byte 0:
//   bits  = 3:  byte 0 [p0 p0 p0 p1 p1 p1 p2 p2]  byte 1 [p2 p3 p3 p3 ...]
// Pixel x takes bits x*bits .. x*bits+bits-1 counted from that high bit.
inline uint32_t getPacked(const uint8_t* row, uint64_t bit, uint32_t bits) {
    uint64_t first = bit >> 3;
    uint64_t last = (bit + bits - 1) >> 3;
    uint64_t acc = 0;
    for (uint64_t i = first; i <= last; ++i) acc = (acc << 8) | row[i];
    uint32_t drop = static_cast<uint32_t>((last + 1) * 8 - (bit + bits));
    uint64_t mask = (1ull << bits) - 1;
    return static_cast<uint32_t>((acc >> drop) & mask);
}

// Stores a value of at most 8 bits into a cleared packed row.
inline void putPacked(uint8_t* row, uint64_t bit, uint32_t bits, uint32_t v) {
    uint64_t first = bit >> 3;
    uint64_t last = (bit + bits - 1) >> 3;
    uint32_t drop = static_cast<uint32_t>((last + 1) * 8 - (bit + bits));
    uint32_t shifted = v << drop;
    if (first == last) {
        row[first] = static_cast<uint8_t>(row[first] | shifted);
    } else {
        row[first] = static_cast<uint8_t>(row[first] | (shifted >> 8));
        row[last] = static_cast<uint8_t>(row[last] | (shifted & 0xff));
    }
}

// A pixel of n bytes (2, 3 or 4):
//   most significant byte first:  b0 b1 b2 b3 -> b0<<24 | b1<<16 | b2<<8 | b3
//   least significant byte first: b0 b1 b2 b3 -> b3<<24 | b2<<16 | b1<<8 | b0
inline uint32_t getWide(const uint8_t* p, uint32_t n, bool msbFirst) {
    uint32_t v = 0;
    if (msbFirst) {
        for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    } else {
        for (uint32_t i = n; i-- > 0;) v = (v << 8) | p[i];
    }
    return v;
}

// Host pixel of a deep row: bytes blue, green, red, 0.
inline void putDeep(uint8_t* out, const ChannelTables& t, uint32_t pixel) {
    out[0] = channelOf(t, CHANNEL_BLUE, pixel);
    out[1] = channelOf(t, CHANNEL_GREEN, pixel);
    out[2] = channelOf(t, CHANNEL_RED, pixel);
    out[3] = 0;
}

inline uint32_t lowBits(uint32_t bits) { return bits >= 32 ? 0xffffffffu : (1u << bits) - 1; }

uint32_t packedBytes(uint32_t width, uint32_t bits) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bits + 7) / 8);
}

// ---- sixteen bytes at a time (SSE2) ----------------------------------------

inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The two bytes of every 16-bit unit exchanged:  [a b] -> [b a]
inline __m128i swapUnits16(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
// The four bytes of every 32-bit unit reversed:  [a b c d] -> [d c b a]
// (the 16-bit halves exchanged, then the bytes of each half).
inline __m128i swapUnits32(__m128i v) {
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return swapUnits16(v);
}
// Within every byte, the high and low group of each pair of groups change
// places; `high` marks the high groups:
//   swapNibbles: [abcd efgh] -> [efgh abcd]   (high 0xF0)
//   swapPairs:   [ab cd ef gh] -> [cd ab gh ef] (high 0xCC)
//   swapBits:    [a b c d ...] -> [b a d c ...] (high 0xAA)
inline __m128i swapNibbles(__m128i v) {
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xF0));
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), high),
                        _mm_andnot_si128(high, _mm_srli_epi16(v, 4)));
}
inline __m128i swapPairs(__m128i v) {
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xCC));
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 2), high),
                        _mm_andnot_si128(high, _mm_srli_epi16(v, 2)));
}
inline __m128i swapBits(__m128i v) {
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xAA));
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 1), high),
                        _mm_andnot_si128(high, _mm_srli_epi16(v, 1)));
}

// The fix of 16 stored bytes: unit exchange, bit reversal, pixel reorder,
// in that order, as the plain fix does them over the whole row.
inline __m128i fix16(const BitFix& fix, __m128i v) {
    if (fix.unitBytes == 2) v = swapUnits16(v);
    if (fix.unitBytes == 4) v = swapUnits32(v);
    if (fix.reverseBits) v = swapBits(swapPairs(swapNibbles(v)));
    if (fix.reorder == 4) v = swapNibbles(v);
    if (fix.reorder == 2) v = swapPairs(swapNibbles(v));
    return v;
}

// ---- deep rows ---------------------------------------------------------------

// A pixel of N bytes, in the byte order of the row:
//   MSB: b0 b1 b2 b3 -> b0<<24 | b1<<16 | b2<<8 | b3;  LSB: the reverse.
template <uint32_t N, bool MSB>
inline uint32_t pixelAt(const uint8_t* p) {
    if (N == 4) {
        uint32_t v;
        memcpy(&v, p, 4);
        return MSB ? __builtin_bswap32(v) : v;
    }
    if (N == 3)
        return MSB ? uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]
                   : uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    return MSB ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

// Each pixel through the three channel tables, built for this load:
//   out = blue | green << 8 | red << 16, stored least significant byte first.
// With the usual 8-bit masks and levels equal to values the pixel's low
// three bytes are the answer already.
template <uint32_t N, bool MSB>
void deepRow(const ChannelTables& t, const uint8_t* src, uint8_t* out, uint32_t w) {
    if (t.identity) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t o = pixelAt<N, MSB>(src + N * x) & 0xffffffu;
            memcpy(out + 4 * x, &o, 4);
        }
        return;
    }
    const Channel& r = t.c[CHANNEL_RED];
    const Channel& g = t.c[CHANNEL_GREEN];
    const Channel& b = t.c[CHANNEL_BLUE];
    const uint8_t *tr = r.table, *tg = g.table, *tb = b.table;
    const uint32_t mr = r.mask, mg = g.mask, mb = b.mask;
    const uint32_t sr = r.shift, sg = g.shift, sb = b.shift;
    for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = pixelAt<N, MSB>(src + N * x);
        uint32_t o = uint32_t{tb[(v & mb) >> sb]} | uint32_t{tg[(v & mg) >> sg]} << 8 |
                     uint32_t{tr[(v & mr) >> sr]} << 16;
        memcpy(out + 4 * x, &o, 4);
    }
}

// The same for a mask layout known when compiling: fixed shifts, which cost
// far less than shifts by a count held in a register.
//   channel value = (pixel >> S) & M, for red, green and blue
template <uint32_t N, bool MSB, uint32_t SR, uint32_t MR, uint32_t SG, uint32_t MG, uint32_t SB,
          uint32_t MB>
void deepRowFixed(const ChannelTables& t, const uint8_t* src, uint8_t* out, uint32_t w) {
    const uint8_t* tr = t.c[CHANNEL_RED].table;
    const uint8_t* tg = t.c[CHANNEL_GREEN].table;
    const uint8_t* tb = t.c[CHANNEL_BLUE].table;
    for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = pixelAt<N, MSB>(src + N * x);
        uint32_t o = uint32_t{tb[(v >> SB) & MB]} | uint32_t{tg[(v >> SG) & MG]} << 8 |
                     uint32_t{tr[(v >> SR) & MR]} << 16;
        memcpy(out + 4 * x, &o, 4);
    }
}

inline bool masksAre(const ChannelTables& t, uint32_t r, uint32_t g, uint32_t b) {
    return t.c[CHANNEL_RED].mask == r && t.c[CHANNEL_GREEN].mask == g &&
           t.c[CHANNEL_BLUE].mask == b;
}

// The layouts servers use (5-6-5, 5-5-5, 8-8-8, 10-10-10) with fixed
// shifts; any other through deepRow.
template <uint32_t N, bool MSB>
void deepRowAny(const ChannelTables& t, const uint8_t* src, uint8_t* out, uint32_t w) {
    if (t.identity) return deepRow<N, MSB>(t, src, out, w);
    if (N == 2 && masksAre(t, 0xf800, 0x07e0, 0x001f))
        return deepRowFixed<N, MSB, 11, 31, 5, 63, 0, 31>(t, src, out, w);
    if (N == 2 && masksAre(t, 0x7c00, 0x03e0, 0x001f))
        return deepRowFixed<N, MSB, 10, 31, 5, 31, 0, 31>(t, src, out, w);
    if (N >= 3 && masksAre(t, 0xff0000, 0x00ff00, 0x0000ff))
        return deepRowFixed<N, MSB, 16, 255, 8, 255, 0, 255>(t, src, out, w);
    if (N == 4 && masksAre(t, 0x3ff00000, 0x000ffc00, 0x000003ff))
        return deepRowFixed<N, MSB, 20, 1023, 10, 1023, 0, 1023>(t, src, out, w);
    deepRow<N, MSB>(t, src, out, w);
}

// SSSE3, 16-bit pixels whose channels have at most 64 values: 16 pixels at
// a time, each channel looked up in 16-entry quarters of its table (a byte
// shuffle looks up 16 lanes at once) and the quarter picked by the index's
// top bits. Returns the pixels done; the rest go through deepRowAny.
struct SmallTable {
    __m128i quarter[4];
    uint32_t quarters;
    __m128i shift;  // the channel's shift, as a count for the 16-bit shifts
    __m128i max;
};

void smallTable(const RowPlan& plan, uint32_t ch, SmallTable* t) {
    const Channel& c = plan.channels->c[ch];
    const uint8_t* bytes = plan.facts.smallTable[ch];
    t->quarters = plan.facts.quarters[ch];
    for (uint32_t q = 0; q < 4; ++q)
        t->quarter[q] = load16(bytes + 16 * q);
    t->shift = _mm_cvtsi32_si128(static_cast<int>(c.shift));
    t->max = _mm_set1_epi16(static_cast<short>(c.max));
}

__attribute__((target("ssse3"))) inline __m128i lookUp(const SmallTable& t, __m128i a,
                                                        __m128i b) {
    // The channel values of 16 pixels, one byte each.
    __m128i ia = _mm_and_si128(_mm_srl_epi16(a, t.shift), t.max);
    __m128i ib = _mm_and_si128(_mm_srl_epi16(b, t.shift), t.max);
    __m128i idx = _mm_packus_epi16(ia, ib);
    __m128i r = _mm_shuffle_epi8(t.quarter[0], idx);
    if (t.quarters == 1) return r;
    const __m128i low = _mm_set1_epi8(0x0f);
    __m128i within = _mm_and_si128(idx, low);
    __m128i which = _mm_srli_epi16(_mm_andnot_si128(low, idx), 4);  // quarter of each lane
    r = _mm_and_si128(r, _mm_cmpeq_epi8(which, _mm_setzero_si128()));
    for (uint32_t q = 1; q < t.quarters; ++q) {
        __m128i hit = _mm_cmpeq_epi8(which, _mm_set1_epi8(static_cast<char>(q)));
        r = _mm_or_si128(r, _mm_and_si128(hit, _mm_shuffle_epi8(t.quarter[q], within)));
    }
    return r;
}

__attribute__((target("ssse3"))) uint32_t deepRow16Ssse3(const RowPlan& plan,
                                                          const uint8_t* src, uint8_t* out,
                                                          uint32_t w, bool msb) {
    SmallTable r, g, b;
    smallTable(plan, CHANNEL_RED, &r);
    smallTable(plan, CHANNEL_GREEN, &g);
    smallTable(plan, CHANNEL_BLUE, &b);
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        __m128i a = load16(src + 2 * x), c = load16(src + 2 * x + 16);
        if (msb) {
            a = swapUnits16(a);
            c = swapUnits16(c);
        }
        __m128i vb = lookUp(b, a, c), vg = lookUp(g, a, c), vr = lookUp(r, a, c);
        // [blue green red 0] per pixel: bytes interleaved, then byte pairs.
        __m128i bgLo = _mm_unpacklo_epi8(vb, vg), bgHi = _mm_unpackhi_epi8(vb, vg);
        __m128i r0Lo = _mm_unpacklo_epi8(vr, zero), r0Hi = _mm_unpackhi_epi8(vr, zero);
        store16(out + 4 * x, _mm_unpacklo_epi16(bgLo, r0Lo));
        store16(out + 4 * x + 16, _mm_unpackhi_epi16(bgLo, r0Lo));
        store16(out + 4 * x + 32, _mm_unpacklo_epi16(bgHi, r0Hi));
        store16(out + 4 * x + 48, _mm_unpackhi_epi16(bgHi, r0Hi));
    }
    return x;
}

// AVX2: the same, 32 pixels at a time. The packs and unpacks work within
// each 16-byte half: the low half holds pixels 0-7 and 16-23, the high half
// 8-15 and 24-31, put back in order by the final exchange of halves.
struct SmallTable256 {
    __m256i quarter[4];
    uint32_t quarters;
    __m128i shift;
    __m256i max;
};

__attribute__((target("avx2"))) void smallTable256(const SmallTable& s, SmallTable256* t) {
    for (uint32_t q = 0; q < 4; ++q) t->quarter[q] = _mm256_broadcastsi128_si256(s.quarter[q]);
    t->quarters = s.quarters;
    t->shift = s.shift;
    t->max = _mm256_broadcastsi128_si256(s.max);
}

__attribute__((target("avx2"))) inline __m256i lookUp256(const SmallTable256& t, __m256i a,
                                                         __m256i b) {
    __m256i ia = _mm256_and_si256(_mm256_srl_epi16(a, t.shift), t.max);
    __m256i ib = _mm256_and_si256(_mm256_srl_epi16(b, t.shift), t.max);
    __m256i idx = _mm256_packus_epi16(ia, ib);
    __m256i r = _mm256_shuffle_epi8(t.quarter[0], idx);
    if (t.quarters == 1) return r;
    const __m256i low = _mm256_set1_epi8(0x0f);
    __m256i within = _mm256_and_si256(idx, low);
    __m256i which = _mm256_srli_epi16(_mm256_andnot_si256(low, idx), 4);
    r = _mm256_and_si256(r, _mm256_cmpeq_epi8(which, _mm256_setzero_si256()));
    for (uint32_t q = 1; q < t.quarters; ++q) {
        __m256i hit = _mm256_cmpeq_epi8(which, _mm256_set1_epi8(static_cast<char>(q)));
        r = _mm256_or_si256(r, _mm256_and_si256(hit, _mm256_shuffle_epi8(t.quarter[q], within)));
    }
    return r;
}

__attribute__((target("avx2"))) uint32_t deepRow16Avx2(const RowPlan& plan,
                                                        const uint8_t* src, uint8_t* out,
                                                        uint32_t w, bool msb) {
    SmallTable r16, g16, b16;
    smallTable(plan, CHANNEL_RED, &r16);
    smallTable(plan, CHANNEL_GREEN, &g16);
    smallTable(plan, CHANNEL_BLUE, &b16);
    SmallTable256 r, g, b;
    smallTable256(r16, &r);
    smallTable256(g16, &g);
    smallTable256(b16, &b);
    const __m256i zero = _mm256_setzero_si256();
    uint32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x + 32));
        if (msb) {
            a = _mm256_or_si256(_mm256_slli_epi16(a, 8), _mm256_srli_epi16(a, 8));
            c = _mm256_or_si256(_mm256_slli_epi16(c, 8), _mm256_srli_epi16(c, 8));
        }
        __m256i vb = lookUp256(b, a, c), vg = lookUp256(g, a, c), vr = lookUp256(r, a, c);
        __m256i bgLo = _mm256_unpacklo_epi8(vb, vg), bgHi = _mm256_unpackhi_epi8(vb, vg);
        __m256i r0Lo = _mm256_unpacklo_epi8(vr, zero), r0Hi = _mm256_unpackhi_epi8(vr, zero);
        __m256i p0 = _mm256_unpacklo_epi16(bgLo, r0Lo);  // pixels 0-3 | 8-11
        __m256i p1 = _mm256_unpackhi_epi16(bgLo, r0Lo);  // 4-7 | 12-15
        __m256i p2 = _mm256_unpacklo_epi16(bgHi, r0Hi);  // 16-19 | 24-27
        __m256i p3 = _mm256_unpackhi_epi16(bgHi, r0Hi);  // 20-23 | 28-31
        __m256i* o = reinterpret_cast<__m256i*>(out + 4 * x);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return x;
}

// AVX2, 32-bit pixels through channel tables of any size: 8 pixels at a
// time, each level gathered as the low byte of the 4 bytes from its table
// entry on (DeepFacts.gather).

__attribute__((target("avx2"))) uint32_t deepRow32Avx2(const ChannelTables& t,
                                                        const uint8_t* src, uint8_t* out,
                                                        uint32_t w, bool msb) {
    const __m256i order = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    const __m256i byte = _mm256_set1_epi32(0xff);
    const Channel& r = t.c[CHANNEL_RED];
    const Channel& g = t.c[CHANNEL_GREEN];
    const Channel& b = t.c[CHANNEL_BLUE];
    const __m128i sr = _mm_cvtsi32_si128(static_cast<int>(r.shift));
    const __m128i sg = _mm_cvtsi32_si128(static_cast<int>(g.shift));
    const __m128i sb = _mm_cvtsi32_si128(static_cast<int>(b.shift));
    const __m256i mr = _mm256_set1_epi32(static_cast<int>(r.max));
    const __m256i mg = _mm256_set1_epi32(static_cast<int>(g.max));
    const __m256i mb = _mm256_set1_epi32(static_cast<int>(b.max));
    const int* tr = reinterpret_cast<const int*>(r.table);
    const int* tg = reinterpret_cast<const int*>(g.table);
    const int* tb = reinterpret_cast<const int*>(b.table);
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        if (msb) v = _mm256_shuffle_epi8(v, order);
        __m256i lr = _mm256_i32gather_epi32(tr, _mm256_and_si256(_mm256_srl_epi32(v, sr), mr), 1);
        __m256i lg = _mm256_i32gather_epi32(tg, _mm256_and_si256(_mm256_srl_epi32(v, sg), mg), 1);
        __m256i lb = _mm256_i32gather_epi32(tb, _mm256_and_si256(_mm256_srl_epi32(v, sb), mb), 1);
        __m256i o = _mm256_or_si256(
            _mm256_and_si256(lb, byte),
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(lg, byte), 8),
                            _mm256_slli_epi32(_mm256_and_si256(lr, byte), 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), o);
    }
    return x;
}

// AVX2, 32-bit pixels whose levels are the top 8 bits of each channel
// (channelsTopBits): 8 pixels at a time by shifts alone,
//   level = (pixel >> (shift + bits - 8)) & 0xff
__attribute__((target("avx2"))) uint32_t topBitsRow32Avx2(const ChannelTables& t,
                                                           const uint8_t* src, uint8_t* out,
                                                           uint32_t w, bool msb) {
    const __m256i order = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    const __m256i byte = _mm256_set1_epi32(0xff);
    __m128i drop[3];
    for (uint32_t ch = 0; ch < 3; ++ch) {
        const Channel& c = t.c[ch];
        uint32_t bits = 32 - static_cast<uint32_t>(__builtin_clz(c.max));
        drop[ch] = _mm_cvtsi32_si128(static_cast<int>(c.shift + bits - 8));
    }
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        if (msb) v = _mm256_shuffle_epi8(v, order);
        __m256i lr = _mm256_and_si256(_mm256_srl_epi32(v, drop[CHANNEL_RED]), byte);
        __m256i lg = _mm256_and_si256(_mm256_srl_epi32(v, drop[CHANNEL_GREEN]), byte);
        __m256i lb = _mm256_and_si256(_mm256_srl_epi32(v, drop[CHANNEL_BLUE]), byte);
        __m256i o = _mm256_or_si256(
            lb, _mm256_or_si256(_mm256_slli_epi32(lg, 8), _mm256_slli_epi32(lr, 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), o);
    }
    return x;
}

// SSSE3, 24-bit pixels whose levels equal their values under the usual
// masks: 4 pixels at a time by one byte shuffle,
//   most significant byte first:  [r g b] -> [b g r 0];  least: [b g r] -> [b g r 0]
// reading 16 bytes for 12, so only while those lie within the row.
__attribute__((target("ssse3"))) uint32_t keepRow24Ssse3(const uint8_t* src, uint32_t srcBytes,
                                                          uint8_t* out, uint32_t w, bool msb) {
    const __m128i order = msb ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                              : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    uint32_t x = 0;
    for (; x + 4 <= w && 3 * x + 16 <= srcBytes; x += 4)
        store16(out + 4 * x, _mm_shuffle_epi8(load16(src + 3 * x), order));
    return x;
}

// False when the row needs the plain per-pixel conversion: channels too wide
// for tables, or pixels that are not whole bytes.
// level: 1 SSE2, 2 SSSE3, 3 AVX2 (as Isa).
bool deepRowFast(const RowPlan& plan, const uint8_t* src, uint8_t* out, uint32_t level) {
    const bool ssse3 = level >= 2;
    const ChannelTables& t = *plan.channels;
    const DeepFacts& f = plan.facts;
    if (!f.tabled) return false;
    // Packed pixels of whole bytes are stored most significant byte first.
    bool msb = plan.path == RowPath::DeepBits ? true : plan.msbBytes;
    const uint32_t w = plan.width;
    switch (plan.srcBits) {
        case 16: {
            uint32_t done = 0;
            if (ssse3 && f.small) {
                if (level >= 3) done = deepRow16Avx2(plan, src, out, w, msb);
                done += deepRow16Ssse3(plan, src + 2 * done, out + 4 * done, w - done, msb);
            }
            src += 2 * done;
            out += 4 * done;
            msb ? deepRowAny<2, true>(t, src, out, w - done)
                : deepRowAny<2, false>(t, src, out, w - done);
            break;
        }
        case 24: {
            uint32_t done = ssse3 && t.identity
                                ? keepRow24Ssse3(src, plan.srcBytes, out, w, msb) : 0;
            src += 3 * done;
            out += 4 * done;
            msb ? deepRowAny<3, true>(t, src, out, w - done)
                : deepRowAny<3, false>(t, src, out, w - done);
            break;
        }
        case 32: {
            uint32_t done = level < 3 || t.identity ? 0
                            : plan.topBits          ? topBitsRow32Avx2(t, src, out, w, msb)
                            : f.gather              ? deepRow32Avx2(t, src, out, w, msb)
                                                    : 0;
            src += 4 * done;
            out += 4 * done;
            msb ? deepRowAny<4, true>(t, src, out, w - done)
                : deepRowAny<4, false>(t, src, out, w - done);
            break;
        }
        default: return false;
    }
    return true;
}

// AVX2: 8 pixels at a time by one byte shuffle; returns the pixels done.
__attribute__((target("avx2"))) uint32_t swapPixels32Avx2(const uint8_t* src, uint8_t* out,
                                                           uint32_t w) {
    const __m256i order = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_shuffle_epi8(v, order));
    }
    return x;
}

// Whole 32-bit pixels from most significant byte first to host order.
void swapPixels32(const uint8_t* src, uint8_t* out, uint32_t w) {
    uint32_t n = w * 4, k = 0;
    for (; k + 16 <= n; k += 16) store16(out + k, swapUnits32(load16(src + k)));
    for (; k < n; k += 4) {
        uint32_t v;
        memcpy(&v, src + k, 4);
        v = __builtin_bswap32(v);
        memcpy(out + k, &v, 4);
    }
}

}  // namespace

void fixBitsPlain(const BitFix& fix, uint8_t* row, uint32_t n) {
    if (fix.unitBytes == 2) {
        for (uint32_t k = 0; k + 2 <= n; k += 2) {
            uint8_t t = row[k];
            row[k] = row[k + 1];
            row[k + 1] = t;
        }
    } else if (fix.unitBytes == 4) {
        for (uint32_t k = 0; k + 4 <= n; k += 4) {
            uint8_t t0 = row[k], t1 = row[k + 1];
            row[k] = row[k + 3];
            row[k + 1] = row[k + 2];
            row[k + 2] = t1;
            row[k + 3] = t0;
        }
    }
    if (fix.reverseBits)
        for (uint32_t i = 0; i < n; ++i) row[i] = kReverse.v[row[i]];
    if (fix.reorder != 0)
        for (uint32_t i = 0; i < n; ++i) row[i] = reorderPixels(row[i], fix.reorder);
}

namespace {

// SSE2 alone: the fix of 16 bytes at a time, the kind of fix known when
// compiling so the loop holds no tests.
template <uint32_t Unit, bool Reverse, uint32_t Reorder>
uint32_t fixBlocks(uint8_t* row, uint32_t n) {
    const BitFix fix{Unit, Reverse, Reorder};
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) store16(row + k, fix16(fix, load16(row + k)));
    return k;
}

// The byte a fix makes of byte b, units aside: bits reversed, then pixels
// reordered.
uint8_t fixedByte(const BitFix& fix, uint32_t b) {
    uint8_t v = fix.reverseBits ? kReverse.v[b] : static_cast<uint8_t>(b);
    return fix.reorder != 0 ? reorderPixels(v, fix.reorder) : v;
}

// Byte shuffles for the fix: the order of a block's bytes (units
// exchanged), and the fixed value of each low and high nibble. Any fix of
// the bits is a permutation of them, so the fixed byte is the fixed high
// nibble OR the fixed low nibble:  f(b) = f(b & 0xf0) | f(b & 0x0f).
struct NibbleTables {
    uint8_t order[3][16];  // no units, 16-bit units, 32-bit units
    uint8_t low[3][16];    // bits reversed, 4-bit pixels reordered, 2-bit pixels reordered
    uint8_t high[3][16];
};
constexpr uint8_t reorderedPixels(uint32_t b, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t p = 0; p < 8 / bits; ++p)  // pixel p from the top goes to the bottom
        r |= ((b >> (8 - bits * (p + 1))) & ((1u << bits) - 1)) << (bits * p);
    return static_cast<uint8_t>(r);
}
constexpr NibbleTables makeNibbleTables() {
    NibbleTables t{};
    for (uint32_t i = 0; i < 16; ++i) {
        t.order[0][i] = static_cast<uint8_t>(i);
        t.order[1][i] = static_cast<uint8_t>(i ^ 1);
        t.order[2][i] = static_cast<uint8_t>(i ^ 3);
        t.low[0][i] = kReverse.v[i];
        t.high[0][i] = kReverse.v[i << 4];
        t.low[1][i] = reorderedPixels(i, 4);
        t.high[1][i] = reorderedPixels(i << 4, 4);
        t.low[2][i] = reorderedPixels(i, 2);
        t.high[2][i] = reorderedPixels(i << 4, 2);
    }
    return t;
}
constexpr NibbleTables kNibbles = makeNibbleTables();

struct FixShuffles {
    const uint8_t* order;
    const uint8_t* low;
    const uint8_t* high;
    alignas(16) uint8_t own[2][16];  // for a fix of the bits the reader does not make
};

void fixShuffles(const BitFix& fix, FixShuffles* s) {
    s->order = kNibbles.order[fix.unitBytes == 2 ? 1 : fix.unitBytes == 4 ? 2 : 0];
    int set = fix.reorder == 0 ? 0 : fix.reorder == 4 ? 1 : 2;
    if (fix.reverseBits != (fix.reorder != 0)) {  // exactly one of the two
        s->low = kNibbles.low[set];
        s->high = kNibbles.high[set];
        return;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        s->own[0][i] = fixedByte(fix, i);
        s->own[1][i] = fixedByte(fix, i << 4);
    }
    s->low = s->own[0];
    s->high = s->own[1];
}

inline __m128i loadTable(const uint8_t* t) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
}

// SSSE3: units exchanged by one byte shuffle, then each byte looked up by
// its two nibbles.
__attribute__((target("ssse3"))) uint32_t fixBlocksSsse3(const BitFix& fix,
                                                         const FixShuffles& t, uint8_t* row,
                                                         uint32_t n) {
    const __m128i shuffle = loadTable(t.order);
    const __m128i lowTable = loadTable(t.low), highTable = loadTable(t.high);
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const bool bits = fix.reverseBits || fix.reorder != 0;
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m128i v = load16(row + k);
        if (fix.unitBytes != 0) v = _mm_shuffle_epi8(v, shuffle);
        if (bits) {
            __m128i lo = _mm_and_si128(v, nibble);
            __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
            v = _mm_or_si128(_mm_shuffle_epi8(lowTable, lo), _mm_shuffle_epi8(highTable, hi));
        }
        store16(row + k, v);
    }
    return k;
}

// The same with AVX2, 32 bytes at a time (shuffles work within each
// 16-byte half, and units never cross one).
__attribute__((target("avx2"))) uint32_t fixBlocksAvx2(const BitFix& fix, const FixShuffles& t,
                                                       uint8_t* row, uint32_t n) {
    // Each table in both halves.
    const __m256i shuffle = _mm256_broadcastsi128_si256(loadTable(t.order));
    const __m256i lowTable = _mm256_broadcastsi128_si256(loadTable(t.low));
    const __m256i highTable = _mm256_broadcastsi128_si256(loadTable(t.high));
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const bool bits = fix.reverseBits || fix.reorder != 0;
    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k));
        if (fix.unitBytes != 0) v = _mm256_shuffle_epi8(v, shuffle);
        if (bits) {
            __m256i lo = _mm256_and_si256(v, nibble);
            __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
            v = _mm256_or_si256(_mm256_shuffle_epi8(lowTable, lo),
                                _mm256_shuffle_epi8(highTable, hi));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + k), v);
    }
    return k;
}

}  // namespace

namespace {

inline bool noFix(const BitFix& fix) {
    return fix.unitBytes == 0 && !fix.reverseBits && fix.reorder == 0;
}

}  // namespace

// Blocks of 16 and 32 hold whole units of either size, so the plain fix can
// finish the rest of the row where the blocks end.
void fixBitsSse2(const BitFix& fix, uint8_t* row, uint32_t n) {
    if (n == 0 || noFix(fix)) return;
    uint32_t k;
    if (n < 16) {
        k = 0;
    } else if (fix.reorder == 0) {
        k = fix.unitBytes == 0 ? fixBlocks<0, true, 0>(row, n)
            : fix.unitBytes == 2 ? (fix.reverseBits ? fixBlocks<2, true, 0>(row, n)
                                                    : fixBlocks<2, false, 0>(row, n))
                                 : (fix.reverseBits ? fixBlocks<4, true, 0>(row, n)
                                                    : fixBlocks<4, false, 0>(row, n));
    } else if (fix.unitBytes == 0 && !fix.reverseBits) {
        k = fix.reorder == 4 ? fixBlocks<0, false, 4>(row, n) : fixBlocks<0, false, 2>(row, n);
    } else {
        k = 0;
        for (; k + 16 <= n; k += 16) store16(row + k, fix16(fix, load16(row + k)));
    }
    fixBitsPlain(fix, row + k, n - k);
}

void fixBitsSsse3(const BitFix& fix, uint8_t* row, uint32_t n) {
    if (n == 0 || noFix(fix)) return;
    uint32_t k = 0;
    if (n >= 16) {
        FixShuffles t;
        fixShuffles(fix, &t);
        k = fixBlocksSsse3(fix, t, row, n);
    }
    fixBitsPlain(fix, row + k, n - k);
}

void fixBitsAvx2(const BitFix& fix, uint8_t* row, uint32_t n) {
    if (n == 0 || noFix(fix)) return;
    uint32_t k = 0;
    if (n >= 16) {
        FixShuffles t;
        fixShuffles(fix, &t);
        k = fixBlocksAvx2(fix, t, row, n);
        k += fixBlocksSsse3(fix, t, row + k, n - k);
    }
    fixBitsPlain(fix, row + k, n - k);
}

void convertX11RowPlain(const RowPlan& plan, const uint8_t* src, uint8_t* out) {
    const uint32_t w = plan.width;
    const uint32_t s = plan.srcBits;
    switch (plan.path) {
        case RowPath::Copy: {
            uint32_t n = packedBytes(w, s);
            memcpy(out, src, n);
            memset(out + n, 0, plan.outBytes - n);
            return;
        }
        case RowPath::RepackBits: {
            memset(out, 0, plan.outBytes);
            const uint32_t d = plan.depth, keep = lowBits(d);
            for (uint32_t x = 0; x < w; ++x)
                putPacked(out, static_cast<uint64_t>(x) * d, d,
                          getPacked(src, static_cast<uint64_t>(x) * s, s) & keep);
            return;
        }
        case RowPath::RepackWide: {
            memset(out, 0, plan.outBytes);
            const uint32_t d = plan.depth, keep = lowBits(d), n = s / 8;
            for (uint32_t x = 0; x < w; ++x)
                putPacked(out, static_cast<uint64_t>(x) * d, d,
                          getWide(src + static_cast<uint64_t>(x) * n, n, plan.msbBytes) & keep);
            return;
        }
        case RowPath::DeepWide: {
            const uint32_t n = s / 8;
            for (uint32_t x = 0; x < w; ++x)
                putDeep(out + 4 * static_cast<uint64_t>(x), *plan.channels,
                        getWide(src + static_cast<uint64_t>(x) * n, n, plan.msbBytes));
            return;
        }
        case RowPath::DeepKeep32: {
            // Each pixel value, fourth byte included, in host byte order.
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t v = getWide(src + 4 * static_cast<uint64_t>(x), 4, plan.msbBytes);
                memcpy(out + 4 * static_cast<uint64_t>(x), &v, 4);
            }
            return;
        }
        case RowPath::DeepBits: {
            for (uint32_t x = 0; x < w; ++x)
                putDeep(out + 4 * static_cast<uint64_t>(x), *plan.channels,
                        getPacked(src, static_cast<uint64_t>(x) * s, s));
            return;
        }
    }
}

void convertDeepSse2(const RowPlan& plan, const uint8_t* src, uint8_t* out) {
    if (!deepRowFast(plan, src, out, 1)) convertX11RowPlain(plan, src, out);
}

void convertDeepSsse3(const RowPlan& plan, const uint8_t* src, uint8_t* out) {
    if (!deepRowFast(plan, src, out, 2)) convertX11RowPlain(plan, src, out);
}

void convertDeepAvx2(const RowPlan& plan, const uint8_t* src, uint8_t* out) {
    if (!deepRowFast(plan, src, out, 3)) convertX11RowPlain(plan, src, out);
}

void convertKeep32Avx2(const RowPlan& plan, const uint8_t* src, uint8_t* out) {
    if (!plan.msbBytes) {
        if (src != out) memcpy(out, src, 4 * static_cast<size_t>(plan.width));
        return;
    }
    uint32_t k = swapPixels32Avx2(src, out, plan.width);
    swapPixels32(src + 4 * k, out + 4 * k, plan.width - k);
}

void convertKeep32Sse2(const RowPlan& plan, const uint8_t* src, uint8_t* out) {
    if (plan.msbBytes)
        swapPixels32(src, out, plan.width);
    else if (src != out)
        memcpy(out, src, 4 * static_cast<size_t>(plan.width));
}

int32_t transformX11Row(const RowPlan& plan, uint8_t* stored, uint8_t* out) {
    plan.fixRow(plan.fix, stored, plan.srcBytes);
    plan.convert(plan, stored, out);
    return RESULT_OK;
}

const uint8_t* transformX11RowInPlace(const RowPlan& plan, uint8_t* stored, uint8_t* out) {
    plan.fixRow(plan.fix, stored, plan.srcBytes);
    if (plan.srcBytes >= plan.outBytes) {
        if (plan.path == RowPath::Copy) {
            uint32_t n = packedBytes(plan.width, plan.srcBits);
            memset(stored + n, 0, plan.outBytes - n);
            return stored;
        }
        if (plan.path == RowPath::DeepKeep32) {
            // Each pixel is read whole before it is written back.
            plan.convert(plan, stored, stored);
            return stored;
        }
    }
    plan.convert(plan, stored, out);
    return out;
}

bool channelsTopBits(const ChannelTables& t) {
    for (const Channel& c : t.c) {
        if (!c.tabled || c.max < 255 || (c.max & (c.max + 1)) != 0) return false;
        uint32_t drop = 32 - static_cast<uint32_t>(__builtin_clz(c.max)) - 8;
        for (uint32_t v = 0; v <= c.max; ++v)
            if (c.table[v] != (v >> drop)) return false;
    }
    return true;
}

bool channelsTabled(const ChannelTables& t) {
    return t.c[0].tabled && t.c[1].tabled && t.c[2].tabled;
}

void findDeepFacts(RowPlan* plan) {
    DeepFacts& f = plan->facts;
    memset(&f, 0, sizeof f);
    if (plan->channels == nullptr) return;
    const ChannelTables& t = *plan->channels;
    f.tabled = channelsTabled(t);
    f.gather = f.tabled;
    f.small = f.tabled;
    for (uint32_t ch = 0; ch < 3; ++ch) {
        const Channel& c = t.c[ch];
        if (c.max + 3 >= CHANNEL_TABLE_SIZE) f.gather = false;
        if (c.max >= 64) {
            f.small = false;
            continue;
        }
        if (!c.tabled) continue;
        for (uint32_t v = 0; v <= c.max; ++v) f.smallTable[ch][v] = c.table[v];
        f.quarters[ch] = static_cast<uint8_t>(c.max / 16 + 1);
    }
}

void deepPixels(const RowPlan& deep, const uint32_t* values, uint8_t* out, uint32_t count,
                bool avx2) {
    const ChannelTables& t = *deep.channels;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(values);
    uint32_t done = !avx2 || t.identity ? 0
                    : deep.topBits      ? topBitsRow32Avx2(t, src, out, count, false)
                    : deep.facts.gather ? deepRow32Avx2(t, src, out, count, false)
                                        : 0;
    deepRowAny<4, false>(t, src + 4 * done, out + 4 * done, count - done);
}
