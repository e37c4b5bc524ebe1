#include "reader/merge.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <string.h>

namespace {

inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Bits of every byte swapped between two vectors: for the bits c of a
// where c & J is set, and the bits c - J of b, as one step of a transpose:
//   t = ((a >> J) ^ b) & M;  b ^= t;  a ^= t << J
// (M marks the low bit of each pair of J-bit groups: 0x0f, 0x33, 0x55.)
template <int J>
inline void swapAcross(__m128i& a, __m128i& b, __m128i m) {
    __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(a, J), b), m);
    b = _mm_xor_si128(b, t);
    a = _mm_xor_si128(a, _mm_slli_epi16(t, J));
}

// For every byte position i, the 8x8 bit matrix whose row k is byte i of
// p[k] is transposed: afterwards bit k of byte i of p[c] is what bit c of
// byte i of p[k] was. Rows from `count` on are zero (and cheaper).
inline void transposeBits(__m128i p[8], uint32_t count) {
    const __m128i m4 = _mm_set1_epi8(0x0f), m2 = _mm_set1_epi8(0x33), m1 = _mm_set1_epi8(0x55);
    for (uint32_t k = 0; k < 4; ++k) {
        if (k + 4 < count) {
            swapAcross<4>(p[k], p[k + 4], m4);
        } else {  // row k + 4 is zero: it takes the high half of row k
            p[k + 4] = _mm_and_si128(_mm_srli_epi16(p[k], 4), m4);
            p[k] = _mm_and_si128(p[k], m4);
        }
    }
    for (uint32_t k = 0; k < 8; ++k)
        if ((k & 2) == 0) swapAcross<2>(p[k], p[k + 2], m2);
    for (uint32_t k = 0; k < 8; k += 2) swapAcross<1>(p[k], p[k + 1], m1);
}

// Bytes of 8 vectors interleaved: output vector j holds, for the input byte
// positions 2j and 2j+1, byte i of q[0], q[1], .. q[7] in turn.
inline void interleave8(const __m128i q[8], __m128i out[8]) {
    __m128i a[4][2], b[2][4];
    for (uint32_t k = 0; k < 4; ++k) {
        a[k][0] = _mm_unpacklo_epi8(q[2 * k], q[2 * k + 1]);
        a[k][1] = _mm_unpackhi_epi8(q[2 * k], q[2 * k + 1]);
    }
    for (uint32_t h = 0; h < 2; ++h) {
        b[0][2 * h] = _mm_unpacklo_epi16(a[0][h], a[1][h]);
        b[0][2 * h + 1] = _mm_unpackhi_epi16(a[0][h], a[1][h]);
        b[1][2 * h] = _mm_unpacklo_epi16(a[2][h], a[3][h]);
        b[1][2 * h + 1] = _mm_unpackhi_epi16(a[2][h], a[3][h]);
    }
    for (uint32_t j = 0; j < 4; ++j) {
        out[2 * j] = _mm_unpacklo_epi32(b[0][j], b[1][j]);
        out[2 * j + 1] = _mm_unpackhi_epi32(b[0][j], b[1][j]);
    }
}

// Loads 16 bytes of each of up to 8 planes (planes from `count` on read as
// zero) and transposes them: then p[c] holds, for each input byte, the value
// of the pixel at bit c of that byte, plane k giving its bit k. That pixel
// is 7 - c when the first pixel of a byte is its high bit, c when it is the
// low bit; `pixel` gets the vectors in pixel order.
inline void planeValues(const uint8_t* const* planes, uint32_t count, uint32_t at, bool lsbFirst,
                        __m128i pixel[8]) {
    __m128i p[8];
    for (uint32_t k = 0; k < 8; ++k) p[k] = k < count ? load16(planes[k] + at) : _mm_setzero_si128();
    transposeBits(p, count);
    for (uint32_t c = 0; c < 8; ++c) pixel[lsbFirst ? c : 7 - c] = p[c];
}

// The values of 128 pixels from 16 bytes of each of up to 8 planes: vector
// j holds pixels 16j .. 16j+15, one byte each, plane k giving bit k.
void transposePlanes(const uint8_t* const* planes, uint32_t count, uint32_t at, bool lsbFirst,
                     __m128i values[8]) {
    __m128i pixel[8];
    planeValues(planes, count, at, lsbFirst, pixel);
    interleave8(pixel, values);
}

// Four planes, 128 pixels, two to an output byte, the first in the high
// nibble:  r[m] = pixel 2m << 4 | pixel 2m + 1  for each input byte, then
// the four r interleaved give the output bytes in order.
void mergeBlock4(uint8_t* o, const uint8_t* const* planes, uint32_t at, bool lsbFirst) {
    __m128i pixel[8];
    planeValues(planes, 4, at, lsbFirst, pixel);
    __m128i r[4];
    for (uint32_t m = 0; m < 4; ++m)
        r[m] = _mm_or_si128(_mm_slli_epi16(pixel[2 * m], 4), pixel[2 * m + 1]);
    __m128i lo01 = _mm_unpacklo_epi8(r[0], r[1]), hi01 = _mm_unpackhi_epi8(r[0], r[1]);
    __m128i lo23 = _mm_unpacklo_epi8(r[2], r[3]), hi23 = _mm_unpackhi_epi8(r[2], r[3]);
    store16(o, _mm_unpacklo_epi16(lo01, lo23));
    store16(o + 16, _mm_unpackhi_epi16(lo01, lo23));
    store16(o + 32, _mm_unpacklo_epi16(hi01, hi23));
    store16(o + 48, _mm_unpackhi_epi16(hi01, hi23));
}

// The value of each of 16 pixels as 4 bytes, least significant first, from
// up to four sets of byte values (the planes 8g .. 8g+7 of set g):
//   [s0 s1 s2 s3] per pixel, by interleaving bytes, then byte pairs.
inline void widen(const __m128i* s, uint32_t sets, __m128i out[4]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s2 = sets > 2 ? s[2] : zero, s3 = sets > 3 ? s[3] : zero;
    __m128i lo01 = _mm_unpacklo_epi8(s[0], s[1]), hi01 = _mm_unpackhi_epi8(s[0], s[1]);
    __m128i lo23 = _mm_unpacklo_epi8(s2, s3), hi23 = _mm_unpackhi_epi8(s2, s3);
    out[0] = _mm_unpacklo_epi16(lo01, lo23);
    out[1] = _mm_unpackhi_epi16(lo01, lo23);
    out[2] = _mm_unpacklo_epi16(hi01, hi23);
    out[3] = _mm_unpackhi_epi16(hi01, hi23);
}

// AVX2: the same merges of 8 and of 4 planes, 256 pixels (32 bytes of each
// plane) at a time. The byte interleaves work within each 16-byte half, so
// the low half gives the first 128 pixels and the high half the next.
template <int J>
__attribute__((target("avx2"))) inline void swapAcross256(__m256i& a, __m256i& b, __m256i m) {
    __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi16(a, J), b), m);
    b = _mm256_xor_si256(b, t);
    a = _mm256_xor_si256(a, _mm256_slli_epi16(t, J));
}

// The values of 256 pixels from 32 bytes of each of 8 planes `p` (taken
// apart), as transposePlanes makes them: vector j holds, in its low half,
// pixels 16j .. 16j+15 and, in its high half, those 128 further on. Inlined
// with its loops laid out, so that the block stays in registers as far as
// 32-bit x86's eight go.
template <bool Lsb>
__attribute__((target("avx2"), always_inline)) inline void transpose256(__m256i p[8],
                                                                        __m256i values[8]) {
    const __m256i m4 = _mm256_set1_epi8(0x0f), m2 = _mm256_set1_epi8(0x33);
    const __m256i m1 = _mm256_set1_epi8(0x55);
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) swapAcross256<4>(p[k], p[k + 4], m4);
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k)
        if ((k & 2) == 0) swapAcross256<2>(p[k], p[k + 2], m2);
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 8; k += 2) swapAcross256<1>(p[k], p[k + 1], m1);
    __m256i q[8];
#pragma GCC unroll 8
    for (uint32_t c = 0; c < 8; ++c) q[Lsb ? c : 7 - c] = p[c];
    __m256i a[4][2], b[2][4];
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) {
        a[k][0] = _mm256_unpacklo_epi8(q[2 * k], q[2 * k + 1]);
        a[k][1] = _mm256_unpackhi_epi8(q[2 * k], q[2 * k + 1]);
    }
#pragma GCC unroll 2
    for (uint32_t h = 0; h < 2; ++h) {
        b[0][2 * h] = _mm256_unpacklo_epi16(a[0][h], a[1][h]);
        b[0][2 * h + 1] = _mm256_unpackhi_epi16(a[0][h], a[1][h]);
        b[1][2 * h] = _mm256_unpacklo_epi16(a[2][h], a[3][h]);
        b[1][2 * h + 1] = _mm256_unpackhi_epi16(a[2][h], a[3][h]);
    }
#pragma GCC unroll 4
    for (uint32_t j = 0; j < 4; ++j) {
        values[2 * j] = _mm256_unpacklo_epi32(b[0][j], b[1][j]);
        values[2 * j + 1] = _mm256_unpackhi_epi32(b[0][j], b[1][j]);
    }
}

// transpose256 of the planes' bytes at `at`; planes from `count` on read as zero.
template <bool Lsb>
__attribute__((target("avx2"))) inline void planeSet256Of(const uint8_t* const* planes,
                                                          uint32_t at, __m256i values[8],
                                                          uint32_t count) {
    __m256i p[8];
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k)
        p[k] = k < count ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[k] + at))
                         : _mm256_setzero_si256();
    transpose256<Lsb>(p, values);
}

__attribute__((target("avx2"))) void planeSet256(const uint8_t* const* planes, uint32_t at,
                                                 bool lsbFirst, __m256i values[8],
                                                 uint32_t count = 8) {
    if (lsbFirst)
        planeSet256Of<true>(planes, at, values, count);
    else
        planeSet256Of<false>(planes, at, values, count);
}

// Eight planes, 256 pixels a block from plane byte 0 up to `bytes` (a
// multiple of 32), in one row loop.
template <bool Lsb>
__attribute__((target("avx2"))) void mergeRow8Avx2(uint8_t* o, const uint8_t* const* planes,
                                                   uint32_t bytes) {
    for (uint32_t at = 0; at < bytes; at += 32, o += 256) {
        __m256i p[8], v[8];
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; ++k)
            p[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[k] + at));
        transpose256<Lsb>(p, v);
        // pixels 32j .. 32j+31 of each half
#pragma GCC unroll 4
        for (uint32_t j = 0; j < 4; ++j) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32 * j),
                                _mm256_permute2x128_si256(v[2 * j], v[2 * j + 1], 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 128 + 32 * j),
                                _mm256_permute2x128_si256(v[2 * j], v[2 * j + 1], 0x31));
        }
    }
}

// Four planes by table, as no bit moves across a byte this way. The two
// pixels of one output byte are a 2-bit field of each plane byte; the
// fields of two planes side by side make a nibble that looks up those
// planes' four bits of the output byte (first pixel at 4 + k, second at k
// for plane k). Tables by bit order and pair of planes, for the nibble
// [field of plane 2g+1, field of plane 2g], each field's bits as they lie
// in the plane byte; both halves the same for the 256-bit lookup.
struct Merge4Tables {
    uint8_t t[2][2][32];
};
constexpr Merge4Tables makeMerge4Tables() {
    Merge4Tables m{};
    for (uint32_t lsb = 0; lsb < 2; ++lsb)
        for (uint32_t g = 0; g < 2; ++g)
            for (uint32_t v = 0; v < 32; ++v) {
                uint32_t e = 0;
                for (uint32_t j = 0; j < 2; ++j) {  // plane 2g + j
                    uint32_t lo = (v >> (2 * j)) & 1, hi = (v >> (2 * j + 1)) & 1;
                    uint32_t first = lsb ? lo : hi, second = lsb ? hi : lo;
                    uint32_t k = 2 * g + j;
                    e |= first << (4 + k) | second << k;
                }
                m.t[lsb][g][v] = static_cast<uint8_t>(e);
            }
    return m;
}
alignas(32) constexpr Merge4Tables kMerge4 = makeMerge4Tables();

// 256 pixels a block, from plane byte 0 up to `bytes` (a multiple of 32).
template <bool Lsb>
__attribute__((target("avx2"))) void mergeRow4Avx2(uint8_t* o, const uint8_t* const* planes,
                                                   uint32_t bytes) {
    const __m256i nibble = _mm256_set1_epi8(0x0f), low = _mm256_set1_epi8(0x33);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0xcc));
    for (uint32_t at = 0; at < bytes; at += 32, o += 128) {
        // f[m]: output byte m of each input byte, pixels 2m and 2m + 1.
        __m256i f[4];
#pragma GCC unroll 2
        for (uint32_t g = 0; g < 2; ++g) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[2 * g] + at));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[2 * g + 1] + at));
            // Nibble h of t[p]: field p (bits 2p, 2p + 1) of nibble h of both.
            __m256i t0 = _mm256_or_si256(_mm256_and_si256(a, low),
                                         _mm256_slli_epi16(_mm256_and_si256(b, low), 2));
            __m256i t1 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(a, 2), low),
                                         _mm256_and_si256(b, high));
            __m256i x[4] = {_mm256_and_si256(t0, nibble),  // low nibble, field 0
                            _mm256_and_si256(t1, nibble),  // low nibble, field 1
                            _mm256_and_si256(_mm256_srli_epi16(t0, 4), nibble),
                            _mm256_and_si256(_mm256_srli_epi16(t1, 4), nibble)};
            const __m256i table =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kMerge4.t[Lsb ? 1 : 0][g]));
#pragma GCC unroll 4
            for (uint32_t m = 0; m < 4; ++m) {
                // The pixel order of the fields: low nibble first when the
                // first pixel is a byte's low bit.
                __m256i c = _mm256_shuffle_epi8(table, x[Lsb ? m : 3 - m]);
                f[m] = g == 0 ? c : _mm256_or_si256(f[m], c);
            }
        }
        __m256i a0 = _mm256_unpacklo_epi8(f[0], f[1]), a1 = _mm256_unpackhi_epi8(f[0], f[1]);
        __m256i b0 = _mm256_unpacklo_epi8(f[2], f[3]), b1 = _mm256_unpackhi_epi8(f[2], f[3]);
        // Each half: input bytes 0..3, 4..7, 8..11, 12..15 of the half.
        __m256i w0 = _mm256_unpacklo_epi16(a0, b0), w1 = _mm256_unpackhi_epi16(a0, b0);
        __m256i w2 = _mm256_unpacklo_epi16(a1, b1), w3 = _mm256_unpackhi_epi16(a1, b1);
        __m256i* out = reinterpret_cast<__m256i*>(o);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(w0, w1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(w2, w3, 0x20));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(w0, w1, 0x31));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(w2, w3, 0x31));
    }
}

// AVX2, the deep merge of 24 or 32 planes whose levels equal their values:
// 256 pixels (32 bytes of each plane) from `at`, host pixels into `o`.
__attribute__((target("avx2"))) void mergeKeep256(const uint8_t* const* planes, uint32_t at,
                                                  bool lsbFirst, uint8_t* o) {
    __m256i v[3][8];
#pragma GCC unroll 8
    for (uint32_t g = 0; g < 3; ++g) planeSet256(planes + 8 * g, at, lsbFirst, v[g]);
    const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; ++j) {
        // [set 0, set 1, set 2, 0] per pixel: blue, green, red, 0
        __m256i lo01 = _mm256_unpacklo_epi8(v[0][j], v[1][j]);
        __m256i hi01 = _mm256_unpackhi_epi8(v[0][j], v[1][j]);
        __m256i lo2 = _mm256_unpacklo_epi8(v[2][j], zero);
        __m256i hi2 = _mm256_unpackhi_epi8(v[2][j], zero);
        __m256i w[4] = {_mm256_unpacklo_epi16(lo01, lo2), _mm256_unpackhi_epi16(lo01, lo2),
                        _mm256_unpacklo_epi16(hi01, hi2), _mm256_unpackhi_epi16(hi01, hi2)};
#pragma GCC unroll 8
        for (uint32_t q = 0; q < 4; ++q) {
            store16(o + 4 * (16 * j + 4 * q), _mm256_castsi256_si128(w[q]));
            store16(o + 4 * (128 + 16 * j + 4 * q), _mm256_extracti128_si256(w[q], 1));
        }
    }
}

// Planes 8g .. 8g+7 of each set; the last set may have fewer.
inline uint32_t setPlanes(uint32_t n, uint32_t g) { return n - 8 * g < 8 ? n - 8 * g : 8; }

// AVX2, the values of 256 pixels of 9 to 32 planes from `at`: as 16-bit
// values (least significant byte first) when `narrow` (up to 16 planes),
// else 32-bit.
// Vector j of set g holds, in its low half, byte g of pixels 16j .. 16j+15
// and, in its high half, of pixels 128 + 16j .. 128 + 16j + 15.
__attribute__((target("avx2"))) void values256(const uint8_t* const* planes, uint32_t n,
                                               uint32_t at, bool lsbFirst, bool narrow,
                                               uint8_t* o) {
    __m256i v[4][8];
    const uint32_t sets = (n + 7) / 8;
    const __m256i zero = _mm256_setzero_si256();
    for (uint32_t g = 0; g < 4; ++g)
        if (g < sets)
            planeSet256(planes + 8 * g, at, lsbFirst, v[g], setPlanes(n, g));
        else
            for (__m256i& x : v[g]) x = zero;
#pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; ++j) {
        __m256i lo01 = _mm256_unpacklo_epi8(v[0][j], v[1][j]);
        __m256i hi01 = _mm256_unpackhi_epi8(v[0][j], v[1][j]);
        if (narrow) {
            uint8_t* first = o + 2 * 16 * j;
            uint8_t* second = o + 2 * (128 + 16 * j);
            store16(first, _mm256_castsi256_si128(lo01));
            store16(first + 16, _mm256_castsi256_si128(hi01));
            store16(second, _mm256_extracti128_si256(lo01, 1));
            store16(second + 16, _mm256_extracti128_si256(hi01, 1));
            continue;
        }
        __m256i lo23 = _mm256_unpacklo_epi8(v[2][j], v[3][j]);
        __m256i hi23 = _mm256_unpackhi_epi8(v[2][j], v[3][j]);
        __m256i w[4] = {_mm256_unpacklo_epi16(lo01, lo23), _mm256_unpackhi_epi16(lo01, lo23),
                        _mm256_unpacklo_epi16(hi01, hi23), _mm256_unpackhi_epi16(hi01, hi23)};
#pragma GCC unroll 8
        for (uint32_t q = 0; q < 4; ++q) {
            store16(o + 4 * (16 * j + 4 * q), _mm256_castsi256_si128(w[q]));
            store16(o + 4 * (128 + 16 * j + 4 * q), _mm256_extracti128_si256(w[q], 1));
        }
    }
}

bool fastCount(uint32_t n) { return n >= 4 && n <= 32; }

// Bits appended to a big-endian stream 16 at a time: at most 16 bits a
// push, fewer than 16 left over between pushes.
struct BitStream {
    uint8_t* o;
    uint32_t acc = 0, bits = 0;

    void push(uint32_t v, uint32_t count) {
        acc = acc << count | v;
        bits += count;
        if (bits >= 16) {
            bits -= 16;
            o[0] = static_cast<uint8_t>(acc >> (bits + 8));
            o[1] = static_cast<uint8_t>(acc >> bits);
            o += 2;
        }
    }
};

// Values of n bits (9 to 32) packed from the high bit of o[0], the value's
// high bit first: count is even, so count * n bits make whole 16-bit pushes.
void packValues(const uint32_t* v, uint32_t count, uint32_t n, uint8_t* o) {
    if (n % 8 == 0) {
        const uint32_t bytes = n / 8;
        for (uint32_t x = 0; x < count; ++x, o += bytes)
            for (uint32_t b = 0; b < bytes; ++b)
                o[b] = static_cast<uint8_t>(v[x] >> (8 * (bytes - 1 - b)));
        return;
    }
    BitStream out{o};
    if (n <= 16) {
        for (uint32_t x = 0; x < count; ++x) out.push(v[x], n);
    } else {
        for (uint32_t x = 0; x < count; ++x) {
            out.push(v[x] >> 16, n - 16);
            out.push(v[x] & 0xffff, 16);
        }
    }
}

// 128 pixels of plane rows from byte `at` merged into output `o`, n bits
// per pixel, for the counts fastCount admits.
void mergeBlock(uint32_t n, uint8_t* o, const uint8_t* const* planes, uint32_t at, bool lsbFirst) {
    if (n == 4) return mergeBlock4(o, planes, at, lsbFirst);
    __m128i v[4][8];
    const uint32_t sets = (n + 7) / 8;
    for (uint32_t g = 0; g < sets; ++g) transposePlanes(planes + 8 * g, n - 8 * g, at, lsbFirst, v[g]);
    if (n == 8) {
        for (uint32_t j = 0; j < 8; ++j) store16(o + 16 * j, v[0][j]);
    } else if (n < 8) {
        // n bits per pixel, packed from the high bit of the first byte.
        uint8_t values[128];
        for (uint32_t j = 0; j < 8; ++j) store16(values + 16 * j, v[0][j]);
        uint32_t acc = 0, bits = 0, put = 0;
        for (uint32_t x = 0; x < 128; ++x) {
            acc = acc << n | values[x];
            bits += n;
            if (bits >= 8) {
                bits -= 8;
                o[put++] = static_cast<uint8_t>(acc >> bits);
            }
        }
    } else {
        alignas(16) uint32_t values[128];
        for (uint32_t j = 0; j < 8; ++j) {
            const __m128i zero = _mm_setzero_si128();
            __m128i s[4] = {v[0][j], v[1][j], sets > 2 ? v[2][j] : zero, sets > 3 ? v[3][j] : zero};
            __m128i w[4];
            widen(s, sets, w);
            for (uint32_t q = 0; q < 4; ++q)
                _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * j + 4 * q), w[q]);
        }
        packValues(values, 128, n, o);
    }
}

// Up to 3 planes: each input byte (8 pixels) gives N output bytes. Entry b
// of table N-1 puts bit j of a plane byte (pixel 7 - j) at bit N * j, the
// lowest bit of that pixel's group in the 8N-bit big-endian output:
//   N = 2, b = [a b c d e f g h]  ->  0a0b 0c0d 0e0f 0g0h
// A plane's entry shifted left by the plane's number lands each bit at its
// place in the group.
struct SpreadTables {
    uint32_t v[3][256];
};
constexpr SpreadTables makeSpreadTables() {
    SpreadTables t{};
    for (uint32_t n = 1; n <= 3; ++n)
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t s = 0;
            for (uint32_t j = 0; j < 8; ++j)
                if (b & (1u << j)) s |= 1u << (n * j);
            t.v[n - 1][b] = s;
        }
    return t;
}
constexpr SpreadTables kSpread = makeSpreadTables();

template <uint32_t N>
void mergeFew(uint8_t* out, const uint8_t* const* planes, uint32_t groups) {
    const uint32_t* t = kSpread.v[N - 1];
    const uint8_t* p[N];
    for (uint32_t k = 0; k < N; ++k) p[k] = planes[k];
    for (uint32_t i = 0; i < groups; ++i) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < N; ++k) v |= t[p[k][i]] << k;
        for (uint32_t j = 0; j < N; ++j) out[i * N + j] = static_cast<uint8_t>(v >> (8 * (N - 1 - j)));
    }
}

}  // namespace

void mergeBitsFrom(uint32_t planeCount, uint8_t* out, uint32_t outBytes,
                   const uint8_t* const* planes, uint32_t planeBytes, uint32_t i0, uint32_t o0) {
    if (i0 >= planeBytes || o0 >= outBytes) return;
    // Input bit b of byte i of every plane is one pixel; its planeCount bits
    // go to the output from bit q of byte o on, the last plane's bit first.
    uint32_t i = i0, o = o0;
    int b = 7, q = 7;
    for (;;) {
        for (int k = static_cast<int>(planeCount) - 1; k >= 0; --k) {
            uint32_t bit = (planes[k][i] >> b) & 1u;
            out[o] = static_cast<uint8_t>(out[o] | (bit << q));
            if (--q < 0) {
                q = 7;
                if (++o == outBytes) return;
            }
        }
        if (--b < 0) {
            b = 7;
            if (++i == planeBytes) return;
        }
    }
}

uint32_t mergeFastBytes(uint32_t n, uint32_t outBytes, uint32_t planeBytes) {
    if (n == 0) return 0;
    // Input byte i is output bytes [i*n, i*n + n): whole groups only.
    uint32_t groups = planeBytes < outBytes / n ? planeBytes : outBytes / n;
    if (n <= 3) return groups;
    if (!fastCount(n)) return 0;
    return groups / 16 * 16;
}

bool mergeReadsLsbFirst(uint32_t n) { return fastCount(n); }

namespace {

void mergeRowWith(uint32_t n, uint8_t* out, uint32_t outBytes, const uint8_t* const* planes,
                  uint32_t planeBytes, bool lsbFirst, bool avx2) {
    uint32_t fast = mergeFastBytes(n, outBytes, planeBytes);
    if (n == 1) {
        memcpy(out, planes[0], fast);
    } else if (n == 2) {
        mergeFew<2>(out, planes, fast);
    } else if (n == 3) {
        mergeFew<3>(out, planes, fast);
    } else {
        uint32_t i = 0;
        if (avx2 && n == 8) {
            i = fast / 32 * 32;
            (lsbFirst ? mergeRow8Avx2<true> : mergeRow8Avx2<false>)(out, planes, i);
        }
        if (avx2 && n == 4) {
            i = fast / 32 * 32;
            (lsbFirst ? mergeRow4Avx2<true> : mergeRow4Avx2<false>)(out, planes, i);
        }
        if (avx2 && n > 8) {
            alignas(32) uint32_t values[256];
            for (; i + 32 <= fast; i += 32) {
                values256(planes, n, i, lsbFirst, false, reinterpret_cast<uint8_t*>(values));
                packValues(values, 256, n, out + i * n);
            }
        }
        for (; i < fast; i += 16) mergeBlock(n, out + i * n, planes, i, lsbFirst);
    }
    if (fast * n == outBytes) return;
    memset(out + fast * n, 0, outBytes - fast * n);
    mergeBitsFrom(n, out, outBytes, planes, planeBytes, fast, fast * n);
}

// deep16: the conversion of 16-bit pixels, least significant byte first,
// that pixel values of up to 16 planes go through (table lookups by byte
// shuffle where the instruction set has them).
bool mergeDeepWith(uint32_t n, const uint8_t* const* planes, uint32_t planeBytes, uint32_t width,
                   bool lsbFirst, const RowPlan& deep, uint8_t* out, bool avx2,
                   ConvertRoutine deep16) {
    if (n < 9 || n > 32 || deep.channels == nullptr || !deep.facts.tabled ||
        uint64_t{planeBytes} * 8 < width)
        return false;
    const uint32_t sets = (n + 7) / 8;
    // Levels equal to values under the usual 8-bit masks: the low three bytes
    // of each value are the host pixel. Values of fewer than 24 bits have
    // nothing in the bytes their planes do not reach.
    const bool identity = deep.channels->identity;
    const uint32_t keepSets = sets < 3 ? sets : 3;
    uint8_t tail[32][16];
    const uint8_t* tailPlanes[32];
    // Values of up to 16 bits, not kept as they are, go as 16-bit pixels
    // into the second half of the host row and are converted there at the
    // end, in one pass: pixel x is read from byte 2 * width + 2x before
    // anything is written at 4x and beyond (for every x below width).
    const bool narrowRow = sets == 2 && !identity;
    uint8_t* values16 = out + 2 * static_cast<size_t>(width);
    uint32_t x0 = 0;
    if (avx2) {
        alignas(32) uint32_t values[256];
        for (; x0 + 256 <= width && x0 / 8 + 32 <= planeBytes; x0 += 256) {
            if (n >= 24 && identity) {
                mergeKeep256(planes, x0 / 8, lsbFirst, out + 4 * x0);
            } else if (narrowRow) {
                values256(planes, n, x0 / 8, lsbFirst, true, values16 + 2 * x0);
            } else {
                values256(planes, n, x0 / 8, lsbFirst, false,
                          reinterpret_cast<uint8_t*>(values));
                deepPixels(deep, values, out + 4 * x0, 256, true);
            }
        }
    }
    for (; x0 < width; x0 += 128) {
        uint32_t at = x0 / 8;
        const uint8_t* const* src = planes;
        if (at + 16 > planeBytes) {  // the row's last bytes, padded with zeros
            for (uint32_t k = 0; k < n; ++k) {
                memset(tail[k], 0, 16);
                memcpy(tail[k], planes[k] + at, planeBytes - at);
                tailPlanes[k] = tail[k];
            }
            src = tailPlanes;
            at = 0;
        }
        __m128i v[4][8];
        for (uint32_t g = 0; g < sets; ++g)
            transposePlanes(src + 8 * g, setPlanes(n, g), at, lsbFirst, v[g]);
        uint32_t count = width - x0 < 128 ? width - x0 : 128;
        if (narrowRow) {
            // [low high] per pixel; the last block only as far as the row.
            alignas(16) uint8_t block[256];
            for (uint32_t j = 0; j < 8; ++j) {
                store16(block + 32 * j, _mm_unpacklo_epi8(v[0][j], v[1][j]));
                store16(block + 32 * j + 16, _mm_unpackhi_epi8(v[0][j], v[1][j]));
            }
            memcpy(values16 + 2 * x0, block, 2 * count);
            continue;
        }
        const bool keep = identity && count == 128;
        alignas(16) uint32_t values[128];
        for (uint32_t j = 0; j < 8; ++j) {
            const __m128i zero = _mm_setzero_si128();
            __m128i s[4] = {v[0][j], v[1][j], sets > 2 ? v[2][j] : zero, sets > 3 ? v[3][j] : zero};
            __m128i w[4];
            widen(s, keep ? keepSets : sets, w);
            for (uint32_t q = 0; q < 4; ++q) {
                if (keep)
                    store16(out + 4 * (x0 + 16 * j + 4 * q), w[q]);
                else
                    _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * j + 4 * q), w[q]);
            }
        }
        if (!keep) deepPixels(deep, values, out + 4 * x0, count, avx2);
    }
    if (narrowRow) {
        RowPlan narrow = deep;
        narrow.path = RowPath::DeepWide;
        narrow.srcBits = 16;
        narrow.msbBytes = false;
        narrow.srcBytes = 2 * width;
        deep16(narrow, values16, out);
    }
    return true;
}

}  // namespace

void mergeRowPlain(uint32_t n, uint8_t* out, uint32_t outBytes, const uint8_t* const* planes,
                   uint32_t planeBytes, bool) {
    memset(out, 0, outBytes);
    mergeBitsFrom(n, out, outBytes, planes, planeBytes, 0, 0);
}

void mergeRowSse2(uint32_t n, uint8_t* out, uint32_t outBytes, const uint8_t* const* planes,
                  uint32_t planeBytes, bool lsbFirst) {
    mergeRowWith(n, out, outBytes, planes, planeBytes, lsbFirst, false);
}

void mergeRowAvx2(uint32_t n, uint8_t* out, uint32_t outBytes, const uint8_t* const* planes,
                  uint32_t planeBytes, bool lsbFirst) {
    mergeRowWith(n, out, outBytes, planes, planeBytes, lsbFirst, true);
}

bool mergeDeepSse2(uint32_t n, const uint8_t* const* planes, uint32_t planeBytes, uint32_t width,
                   bool lsbFirst, const RowPlan& deep, uint8_t* out) {
    return mergeDeepWith(n, planes, planeBytes, width, lsbFirst, deep, out, false,
                         convertDeepSse2);
}

bool mergeDeepSsse3(uint32_t n, const uint8_t* const* planes, uint32_t planeBytes, uint32_t width,
                    bool lsbFirst, const RowPlan& deep, uint8_t* out) {
    return mergeDeepWith(n, planes, planeBytes, width, lsbFirst, deep, out, false,
                         convertDeepSsse3);
}

bool mergeDeepAvx2(uint32_t n, const uint8_t* const* planes, uint32_t planeBytes, uint32_t width,
                   bool lsbFirst, const RowPlan& deep, uint8_t* out) {
    return mergeDeepWith(n, planes, planeBytes, width, lsbFirst, deep, out, true,
                         convertDeepAvx2);
}
