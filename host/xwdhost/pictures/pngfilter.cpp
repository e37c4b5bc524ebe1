#include "pngfilter.h"

#include <emmintrin.h>
#include <stdlib.h>

namespace host {

namespace {

// Whichever of a (left), b (above) and c (above left) lies nearest
// a + b - c, ties in that order.
inline uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// A filtered byte's distance from zero, as a signed byte.
inline uint32_t cost(uint8_t v) { return v < 128 ? v : 256u - v; }

// Bytes [from, to) of the plain sums; a and c are zero left of the row.
void addPlain(const uint8_t* row, const uint8_t* prev, size_t from, size_t to, size_t bpp,
              uint32_t costs[5]) {
    for (size_t i = from; i < to; ++i) {
        int x = row[i], b = prev[i];
        int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prev[i - bpp] : 0;
        costs[0] += cost(static_cast<uint8_t>(x));
        costs[1] += cost(static_cast<uint8_t>(x - a));
        costs[2] += cost(static_cast<uint8_t>(x - b));
        costs[3] += cost(static_cast<uint8_t>(x - ((a + b) >> 1)));
        costs[4] += cost(static_cast<uint8_t>(x - paeth(a, b, c)));
    }
}

// Sixteen bytes' distances from zero, summed into two 64-bit lanes:
// min(v, -v) as unsigned bytes is v's distance.
inline __m128i distances(__m128i v) {
    __m128i m = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
    return _mm_sad_epu8(m, _mm_setzero_si128());
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Paeth's predictor for eight pixels' bytes widened to 16 bits: a, b or c,
// whichever lies nearest a + b - c, ties in that order.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    __m128i toA = _mm_sub_epi16(b, c);  // p - a
    __m128i toB = _mm_sub_epi16(a, c);  // p - b
    __m128i pa = abs16(toA), pb = abs16(toB), pc = abs16(_mm_add_epi16(toA, toB));
    __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    __m128i notB = _mm_cmpgt_epi16(pb, pc);
    __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
    return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

}  // namespace

void applyFilter(Filter f, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
    switch (f) {
    case kNone: return;
    case kSub:
        for (size_t i = n; i-- > bpp;) row[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
        return;
    case kUp:
        for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] - prev[i]);
        return;
    case kAvg:
        for (size_t i = n; i-- > bpp;)
            row[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        for (size_t i = 0; i < bpp && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1));
        return;
    case kPaeth:
        for (size_t i = n; i-- > bpp;)
            row[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
        for (size_t i = 0; i < bpp && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] - prev[i]);
        return;
    }
}

void filterCostsPlain(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp,
                      uint32_t costs[5]) {
    for (int f = 0; f < 5; ++f) costs[f] = 0;
    addPlain(row, prev, 0, n, bpp, costs);
}

void filterCostsFast(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp,
                     uint32_t costs[5]) {
    for (int f = 0; f < 5; ++f) costs[f] = 0;
    const size_t head = bpp < n ? bpp : n;
    addPlain(row, prev, 0, head, bpp, costs);
    __m128i sum[5];
    for (__m128i& s : sum) s = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    size_t i = head;
    // Each sum gains at most 128 x 16 a step: 2^32 is far off for any row.
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - bpp));
        // The rounded-up average, less the bit it rounded by.
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        const __m128i lo = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                   _mm_unpacklo_epi8(c, zero));
        const __m128i hi = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                   _mm_unpackhi_epi8(c, zero));
        const __m128i paeth = _mm_packus_epi16(lo, hi);
        sum[0] = _mm_add_epi64(sum[0], distances(x));
        sum[1] = _mm_add_epi64(sum[1], distances(_mm_sub_epi8(x, a)));
        sum[2] = _mm_add_epi64(sum[2], distances(_mm_sub_epi8(x, b)));
        sum[3] = _mm_add_epi64(sum[3], distances(_mm_sub_epi8(x, avg)));
        sum[4] = _mm_add_epi64(sum[4], distances(_mm_sub_epi8(x, paeth)));
    }
    for (int f = 0; f < 5; ++f) {
        uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sum[f]);
        costs[f] += lanes[0] + lanes[2];
    }
    addPlain(row, prev, i, n, bpp, costs);
}

}  // namespace host
