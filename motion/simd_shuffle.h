// The byte-shuffle (SSSE3) pieces that the SSE4.1 and AVX2 kernels share.
// Include after the file's target line, after simd16.h; internal linkage.
#pragma once

#include <tmmintrin.h>

#include "motion/simd16.h"

namespace zr {
namespace {
// A pixel's three channel flags lie at 3p, 3p + 1, 3p + 2 of the 48: fold
// each byte with the two after it, then pick every third byte.
struct PixelsByShuffle {
  static __m128i Changed(__m128i c0, __m128i c1, __m128i c2) {
    const __m128i t0 = _mm_or_si128(c0, _mm_or_si128(_mm_alignr_epi8(c1, c0, 1), _mm_alignr_epi8(c1, c0, 2)));
    const __m128i t1 = _mm_or_si128(c1, _mm_or_si128(_mm_alignr_epi8(c2, c1, 1), _mm_alignr_epi8(c2, c1, 2)));
    const __m128i t2 = _mm_or_si128(c2, _mm_or_si128(_mm_srli_si128(c2, 1), _mm_srli_si128(c2, 2)));
    const __m128i p0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i p1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i p2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(t0, p0), _mm_shuffle_epi8(t1, p1)), _mm_shuffle_epi8(t2, p2));
  }
};

}  // namespace
}  // namespace zr
