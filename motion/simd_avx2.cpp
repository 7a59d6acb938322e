// The AVX2 merge kernel (kernels.h), for CPUs and OSes that report AVX2: 32
// pixels a step, each 128-bit lane doing what the SSE4.1 kernel does for 16.
// Everything after the target line has internal linkage or the kernel's own
// name.
#include "motion/kernels.h"

#if ZRV2_MOTION_X86
#include <immintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "motion/simd16.h"
#include "motion/simd_shuffle.h"

namespace zr {
namespace {
inline __m256i Twice(__m128i lane) { return _mm256_broadcastsi128_si256(lane); }

inline uint32_t Sum64(__m256i total) {
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), total);
  return uint32_t(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
}

// ---- merge ----------------------------------------------------------------

// Channels16 for 32 channel bytes.
inline __m256i Channels32(const uint8_t* a, const uint8_t* b, __m256i tolerance, __m256i limit, __m256i* greater,
                          __m256i* less) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  const __m256i over = _mm256_subs_epu8(va, vb), under = _mm256_subs_epu8(vb, va);
  *greater = _mm256_add_epi8(*greater, _mm256_min_epu8(_mm256_subs_epu8(over, limit), one));
  *less = _mm256_add_epi8(*less, _mm256_min_epu8(_mm256_subs_epu8(under, limit), one));
  return _mm256_subs_epu8(_mm256_or_si256(over, under), tolerance);
}

// The channel flags of 32 pixels to pixel flags, from the flags regrouped
// so that the low lanes of c0, c1, c2 hold the 48 bytes of pixels 0 .. 15
// and the high ones those of 16 .. 31: PixelsByShuffle in each lane.
inline __m256i ChangedRegrouped(__m256i c0, __m256i c1, __m256i c2) {
  const __m256i p0 = Twice(_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i p1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1));
  const __m256i p2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
  // Each third's flags are shuffled as soon as they are made, which keeps
  // fewer vectors live than making all three first.
  __m256i t = _mm256_or_si256(c0, _mm256_or_si256(_mm256_alignr_epi8(c1, c0, 1), _mm256_alignr_epi8(c1, c0, 2)));
  __m256i flags = _mm256_shuffle_epi8(t, p0);
  t = _mm256_or_si256(c1, _mm256_or_si256(_mm256_alignr_epi8(c2, c1, 1), _mm256_alignr_epi8(c2, c1, 2)));
  flags = _mm256_or_si256(flags, _mm256_shuffle_epi8(t, p1));
  t = _mm256_or_si256(c2, _mm256_or_si256(_mm256_srli_si256(c2, 1), _mm256_srli_si256(c2, 2)));
  return _mm256_or_si256(flags, _mm256_shuffle_epi8(t, p2));
}

// The channel flags of 32 pixels, 96 bytes in order, to pixel flags.
inline __m256i Changed32(__m256i f0, __m256i f1, __m256i f2) {
  return ChangedRegrouped(_mm256_permute2x128_si256(f0, f1, 0x30),   // bytes 0 .. 15, 48 .. 63
                          _mm256_permute2x128_si256(f0, f2, 0x21),   // 16 .. 31, 64 .. 79
                          _mm256_permute2x128_si256(f1, f2, 0x30));  // 32 .. 47, 80 .. 95
}

inline void Flush(__m256i* counter, __m256i* total) {
  *total = _mm256_add_epi64(*total, _mm256_sad_epu8(*counter, _mm256_setzero_si256()));
  *counter = _mm256_setzero_si256();
}

}  // namespace

namespace {
// The merge's two ways through a row's full blocks of 32 pixels.
//
// Direct: channels, counts and map bytes of each block at once, which keeps
// a dozen vectors live: a build with sixteen registers holds them.
struct DirectBlocks {
  const __m256i tolerance, limit, every;
  __m256i greater, less, greaterTotal, lessTotal;
  int steps = 0;

  explicit DirectBlocks(const MergeJob& job)
      : tolerance(_mm256_set1_epi8(char(job.tolerance))),
        limit(_mm256_set1_epi8(char(job.statLimit))),
        every(_mm256_set1_epi8(job.everyWatched ? -1 : 0)),
        greater(_mm256_setzero_si256()),
        less(greater),
        greaterTotal(greater),
        lessTotal(greater) {}

  void Row(const MergeJob& job, const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* map, size_t blocks,
           bool ahead) {
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi8(kChanged);
    for (size_t x = 0; x < blocks; x += 32) {
      if (ahead) {
        Prefetch(a + job.frameStride + 3 * x, 95);
        Prefetch(b + job.frameStride + 3 * x, 95);
      }
      const __m256i c0 = Channels32(a + 3 * x, b + 3 * x, tolerance, limit, &greater, &less);
      const __m256i c1 = Channels32(a + 3 * x + 32, b + 3 * x + 32, tolerance, limit, &greater, &less);
      const __m256i c2 = Channels32(a + 3 * x + 64, b + 3 * x + 64, tolerance, limit, &greater, &less);
      const __m256i changed = _mm256_or_si256(every, Changed32(c0, c1, c2));
      const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + x));
      const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi8(m, zero), _mm256_cmpeq_epi8(changed, zero));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(map + x), _mm256_blendv_epi8(two, m, keep));
      if (++steps == kStepsPerFlush) {
        Flush(&greater, &greaterTotal);
        Flush(&less, &lessTotal);
        steps = 0;
      }
    }
  }

  void Finish(MergeCounts* counts) {
    Flush(&greater, &greaterTotal);
    Flush(&less, &lessTotal);
    counts->greater += Sum64(greaterTotal);
    counts->less += Sum64(lessTotal);
  }
};

// Staged: a stretch of the row in two loops, each with few vectors live, as
// a 32-bit build has eight registers. The first counts the channels and
// keeps their differences |a - b| in a buffer; the second turns those into
// map bytes.
struct StagedBlocks {
  static constexpr size_t kStretch = 256;  // pixels; a multiple of 32
  const MergeJob& job;
  uint64_t greater = 0, less = 0;
  uint8_t differences[3 * kStretch];

  explicit StagedBlocks(const MergeJob& j) : job(j) {}

  void Row(const MergeJob&, const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* map, size_t blocks,
           bool ahead) {
    const __m256i limit = _mm256_set1_epi8(char(job.statLimit)), one = _mm256_set1_epi8(1);
    const __m256i tolerance = _mm256_set1_epi8(char(job.tolerance));
    const __m256i every = _mm256_set1_epi8(job.everyWatched ? -1 : 0);
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi8(kChanged);
    // The last row asks for its own bytes again, which costs less than a test.
    const uint8_t* aheadA = ahead ? a + job.frameStride : a;
    const uint8_t* aheadB = ahead ? b + job.frameStride : b;
    for (size_t from = 0; from < blocks; from += kStretch) {
      const size_t to = blocks - from < kStretch ? blocks : from + kStretch;
      // At most 3 * kStretch / 32 steps: the byte counters never reach 255.
      __m256i g = zero, l = zero;
      for (size_t i = 3 * from; i < 3 * to; i += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(aheadA + i), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(aheadB + i), _MM_HINT_T0);
      }
      // Each block's 96 bytes are read regrouped as ChangedRegrouped wants
      // them (the counts do not mind the order), so the second loop needs no
      // lane crossing.
      for (size_t x = from; x < to; x += 32) {
        uint8_t* d = differences + 3 * (x - from);
        for (int k = 0; k < 3; ++k) {
          const size_t i = 3 * x + 16 * size_t(k);
          const __m256i va = Regrouped(a + i), vb = Regrouped(b + i);
          const __m256i over = _mm256_subs_epu8(va, vb), under = _mm256_subs_epu8(vb, va);
          g = _mm256_add_epi8(g, _mm256_min_epu8(_mm256_subs_epu8(over, limit), one));
          l = _mm256_add_epi8(l, _mm256_min_epu8(_mm256_subs_epu8(under, limit), one));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * k), _mm256_or_si256(over, under));
        }
      }
      greater += Sum64Of(_mm256_sad_epu8(g, zero));
      less += Sum64Of(_mm256_sad_epu8(l, zero));
      for (size_t x = from; x < to; x += 32) {
        const uint8_t* d = differences + 3 * (x - from);
        const __m256i c0 = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), tolerance);
        const __m256i c1 = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32)), tolerance);
        const __m256i c2 = _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 64)), tolerance);
        const __m256i changed = _mm256_or_si256(every, ChangedRegrouped(c0, c1, c2));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + x));
        const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi8(m, zero), _mm256_cmpeq_epi8(changed, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(map + x), _mm256_blendv_epi8(two, m, keep));
      }
    }
  }

  // Bytes p .. p + 15 in the low lane, p + 48 .. p + 63 in the high one.
  static __m256i Regrouped(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
  }

  static uint64_t Sum64Of(__m256i t) {
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), t);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }

  void Finish(MergeCounts* counts) {
    counts->greater += uint32_t(greater);
    counts->less += uint32_t(less);
  }
};

// The merge over all rows, 32 pixels a step through Blocks, the rest of each
// row 16 pixels and then one at a time.
template <class Blocks>
void MergeRows(const MergeJob& job, MergeCounts* counts) {
  Blocks full(job);
  const MergeConstants16 k16(job);
  __m128i greater16 = _mm_setzero_si128(), less16 = greater16, greaterTotal16 = greater16, lessTotal16 = greater16;
  const size_t blocks = job.width / 32 * 32;
  for (size_t y = 0; y < job.height; ++y) {
    const uint8_t* a = job.a + y * job.frameStride;
    const uint8_t* b = job.b + y * job.frameStride;
    const uint8_t* mask = job.mask + y * job.maskStride;
    uint8_t* map = job.map + y * job.maskStride;
    // The frames stream from memory: ask for the next row's pixels while
    // this row's are worked on.
    full.Row(job, a, b, mask, map, blocks, y + 1 < job.height);
    size_t x = blocks;
    if (job.width - x >= 16) {
      MergeStep16<PixelsByShuffle>(a, b, mask, map, x, k16, &greater16, &less16);
      Flush(&greater16, &greaterTotal16);
      Flush(&less16, &lessTotal16);
      x += 16;
    }
    MergeRowTail(job, a, b, mask, map, x, counts);
  }
  full.Finish(counts);
  counts->greater += Sum64(greaterTotal16);
  counts->less += Sum64(lessTotal16);
}
}  // namespace

void MergeAvx2(const MergeJob& job, MergeCounts* counts) {
#if defined(__x86_64__)
  MergeRows<DirectBlocks>(job, counts);
#else
  MergeRows<StagedBlocks>(job, counts);
#endif
}
}  // namespace zr

#pragma GCC pop_options
#endif
