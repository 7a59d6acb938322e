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
// The bytes of each plane are summed apart and put together at the end,
// mod 2^32 as the sum wraps. Pixels with n = 0 look up weight[0] like the
// others.
struct DenseByShuffle {
  static constexpr bool kSkipsPlain = false;
  const IndexPlanes planes;
  __m128i unchanged[4], changed[4], stopsUnchanged, stopsChanged;
  __m128i total0, total1, total2, total3;  // sums of plane j, in 64-bit lanes
  uint32_t blocks = 0;                     // summed here, 16 pixels each

  static __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  explicit DenseByShuffle(const IndexJob& job) : planes(job) {
    for (int j = 0; j < 4; ++j) {
      unchanged[j] = Load(planes.unchanged[j]);
      changed[j] = Load(planes.changed[j]);
    }
    stopsUnchanged = Load(planes.stopsUnchanged);
    stopsChanged = Load(planes.stopsChanged);
    total0 = total1 = total2 = total3 = _mm_setzero_si128();
  }

  static __m128i Lookup(__m128i ifUnchanged, __m128i ifChanged, __m128i n, __m128i self) {
    return _mm_blendv_epi8(_mm_shuffle_epi8(ifUnchanged, n), _mm_shuffle_epi8(ifChanged, n), self);
  }

  bool Add(const IndexJob& job, __m128i n, __m128i self, size_t count, uint32_t* sum) {
    // A short block, or one where the scan may stop, goes pixel by pixel.
    if (count < 16 || (planes.mayStop && _mm_movemask_epi8(Lookup(stopsUnchanged, stopsChanged, n, self)) != 0))
      return DenseByPixel().Add(job, n, self, count, sum);
    const __m128i zero = _mm_setzero_si128();
    if (planes.varies[0]) total0 = _mm_add_epi64(total0, _mm_sad_epu8(Lookup(unchanged[0], changed[0], n, self), zero));
    if (planes.varies[1]) total1 = _mm_add_epi64(total1, _mm_sad_epu8(Lookup(unchanged[1], changed[1], n, self), zero));
    if (planes.varies[2]) total2 = _mm_add_epi64(total2, _mm_sad_epu8(Lookup(unchanged[2], changed[2], n, self), zero));
    if (planes.varies[3]) total3 = _mm_add_epi64(total3, _mm_sad_epu8(Lookup(unchanged[3], changed[3], n, self), zero));
    ++blocks;
    return false;
  }

  uint32_t Finish(uint32_t sum) {
    return sum + Sum64(total0) + (Sum64(total1) << 8) + (Sum64(total2) << 16) + (Sum64(total3) << 24) +
           16 * blocks * planes.constant;
  }
};
}  // namespace

void MergeSse41(const MergeJob& job, MergeCounts* counts) { Merge16<PixelsByShuffle>(job, counts); }

uint32_t IndexSse41(const IndexJob& job) {
  DenseByShuffle dense(job);
  return Index16(job, dense);
}
}  // namespace zr

#pragma GCC pop_options
#endif
