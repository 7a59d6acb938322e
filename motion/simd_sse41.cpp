// SSE4.1 kernels of the merge and the index (kernels.h), for CPUs that
// report SSSE3 and SSE4.1: byte shuffles turn channel flags into pixel flags
// and look the index's contributions up 16 at a time. Everything after the
// target line has internal linkage or a kernel's own name.
#include "motion/kernels.h"

#if ZRV2_MOTION_X86
#include <smmintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("sse4.1")

#include "motion/simd16.h"
#include "motion/simd_shuffle.h"

namespace zr {
namespace {
// Every block by table lookup (IndexPlanes), without a branch on its
// content (on a map with scattered changes such a branch is a coin toss).
// The blocks' codes (n, plus 16 where the pixel itself changed) go to a
// buffer, looked up plane by plane once a stretch of the row is in it: each
// of the two loops needs few vector registers, fewer than a 32-bit build has
// (eight). The bytes of each plane are summed apart and put together at the
// end, mod 2^32 as the sum wraps. A stretch where the scan may stop, and a
// row's last pixels short of 16, go pixel by pixel.
struct StagedSums16 : StagedIndex {
  static constexpr bool kSkipsPlain = false;

  explicit StagedSums16(const IndexJob& job) : StagedIndex(job) {}

  static __m128i Table(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  // Contributions (or stop flags) of 16 codes, one byte of each: pshufb
  // looks at the low four bits, blendv at the top one, where a code's 16
  // lands after a shift by 3.
  static __m128i Lookup(__m128i ifUnchanged, __m128i ifChanged, const uint8_t* c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    return _mm_blendv_epi8(_mm_shuffle_epi8(ifUnchanged, v), _mm_shuffle_epi8(ifChanged, v), _mm_slli_epi16(v, 3));
  }

  // The buffer's codes, in scan order; true when the scan stops.
  bool Drain(uint32_t* sum) {
    const size_t count = staged, blocks = count / 16 * 16;
    staged = 0;
    if (planes.mayStop) {
      const __m128i su = Table(planes.stopsUnchanged), sc = Table(planes.stopsChanged);
      __m128i any = _mm_setzero_si128();
      for (size_t x = 0; x < blocks; x += 16) any = _mm_or_si128(any, Lookup(su, sc, codes + x));
      if (_mm_movemask_epi8(any) != 0) return ByPixel(codes, count, sum);
    }
    for (int j = 0; j < 4; ++j) {
      if (!planes.varies[j]) continue;
      const __m128i u = Table(planes.unchanged[j]), c = Table(planes.changed[j]);
      __m128i t = _mm_setzero_si128();
      for (size_t x = 0; x < blocks; x += 16)
        t = _mm_add_epi64(t, _mm_sad_epu8(Lookup(u, c, codes + x), _mm_setzero_si128()));
      uint64_t lanes[2];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), t);
      total[j] += lanes[0] + lanes[1];
    }
    byPlanes += uint32_t(blocks);
    return ByPixel(codes + blocks, count - blocks, sum);
  }

  bool Add(const IndexJob&, __m128i n, __m128i self, size_t count, uint32_t* sum) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + staged), _mm_or_si128(n, _mm_and_si128(self, _mm_set1_epi8(16))));
    staged += count;
    return staged == kStretch && Drain(sum);
  }
  bool EndRow(uint32_t* sum) { return staged && Drain(sum); }
  uint32_t Finish(uint32_t sum) const { return Total(sum); }
};
}  // namespace

void MergeSse41(const MergeJob& job, MergeCounts* counts) { Merge16<PixelsByShuffle>(job, counts); }

uint32_t IndexSse41(const IndexJob& job) {
  StagedSums16 dense(job);
  return Index16(job, dense);
}
}  // namespace zr

#pragma GCC pop_options
#endif
