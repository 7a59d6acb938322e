// SSE2 kernels of the merge and the index (kernels.h). Everything after the
// target line has internal linkage or a kernel's own name, so no inline code
// shared with other files can pick up SSE2 instructions from here.
#include "motion/kernels.h"

#if ZRV2_MOTION_X86
#include <emmintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("sse2")

#include "motion/simd16.h"

namespace zr {
namespace {
// kPixelFlags[bits]: for 12 channel flags (4 pixels of 3 channels), a byte
// 0xFF for each pixel with a flag set.
struct PixelFlags {
  uint32_t v[4096];
  constexpr PixelFlags() : v() {
    for (uint32_t bits = 0; bits < 4096; ++bits)
      for (uint32_t p = 0; p < 4; ++p)
        if ((bits >> (3 * p)) & 7) v[bits] |= 0xFFu << (8 * p);
  }
};
constexpr PixelFlags kPixelFlags;

// Without a byte shuffle, the channel flags go through their bit masks, 4
// pixels (12 bits) at a time.
struct PixelsByTable {
  static __m128i Changed(__m128i c0, __m128i c1, __m128i c2) {
    const __m128i zero = _mm_setzero_si128();
    const uint32_t lo = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(c0, zero))) & 0xFFFF;
    const uint32_t mid = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(c1, zero))) & 0xFFFF;
    const uint32_t hi = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(c2, zero))) & 0xFFFF;
    const uint32_t low32 = lo | mid << 16;
    return _mm_setr_epi32(int(kPixelFlags.v[low32 & 0xFFF]), int(kPixelFlags.v[(low32 >> 12) & 0xFFF]),
                          int(kPixelFlags.v[(low32 >> 24) | (hi & 0xF) << 8]), int(kPixelFlags.v[hi >> 4]));
  }
};
}  // namespace

void MergeSse2(const MergeJob& job, MergeCounts* counts) { Merge16<PixelsByTable>(job, counts); }

uint32_t IndexSse2(const IndexJob& job) {
  DenseByPixel dense;
  return Index16(job, dense);
}
}  // namespace zr

#pragma GCC pop_options
#endif
