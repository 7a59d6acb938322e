// AVX2 kernels of the merge and the index (kernels.h), for CPUs and OSes
// that report AVX2: 32 pixels a step, each 128-bit lane doing what the SSE4.1
// kernels do for 16. Everything after the target line has internal linkage
// or a kernel's own name.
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

// The channel flags of 32 pixels, 96 bytes in order, to pixel flags. The
// lanes are regrouped so that the low ones hold the 48 bytes of pixels
// 0 .. 15 and the high ones those of 16 .. 31; then PixelsByShuffle runs in
// each lane.
inline __m256i Changed32(__m256i f0, __m256i f1, __m256i f2) {
  const __m256i c0 = _mm256_permute2x128_si256(f0, f1, 0x30);  // bytes 0 .. 15, 48 .. 63
  const __m256i c1 = _mm256_permute2x128_si256(f0, f2, 0x21);  // 16 .. 31, 64 .. 79
  const __m256i c2 = _mm256_permute2x128_si256(f1, f2, 0x30);  // 32 .. 47, 80 .. 95
  const __m256i t0 = _mm256_or_si256(c0, _mm256_or_si256(_mm256_alignr_epi8(c1, c0, 1), _mm256_alignr_epi8(c1, c0, 2)));
  const __m256i t1 = _mm256_or_si256(c1, _mm256_or_si256(_mm256_alignr_epi8(c2, c1, 1), _mm256_alignr_epi8(c2, c1, 2)));
  const __m256i t2 = _mm256_or_si256(c2, _mm256_or_si256(_mm256_srli_si256(c2, 1), _mm256_srli_si256(c2, 2)));
  const __m256i p0 = Twice(_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i p1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1));
  const __m256i p2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(t0, p0), _mm256_shuffle_epi8(t1, p1)),
                         _mm256_shuffle_epi8(t2, p2));
}

inline void Flush(__m256i* counter, __m256i* total) {
  *total = _mm256_add_epi64(*total, _mm256_sad_epu8(*counter, _mm256_setzero_si256()));
  *counter = _mm256_setzero_si256();
}

// ---- index ----------------------------------------------------------------

// Bytes x .. x + 31 of a row, reading nothing past its last pixel (width):
// those bytes, padding included, come back 0.
inline __m256i Load32(const uint8_t* row, size_t x, size_t width) {
  if (x + 32 <= width) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
  uint8_t part[32] = {};
  if (x < width) std::memcpy(part, row + x, width - x);
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part));
}

// Column16 for 32 columns.
template <bool kPrev, bool kNext>
inline __m256i Column32(const uint8_t* prev, const uint8_t* mid, const uint8_t* next, size_t x, size_t width,
                        __m256i* self) {
  const __m256i two = _mm256_set1_epi8(kChanged);
  __m256i v = *self = _mm256_cmpeq_epi8(Load32(mid, x, width), two);
  if (kPrev) v = _mm256_add_epi8(v, _mm256_cmpeq_epi8(Load32(prev, x, width), two));
  if (kNext) v = _mm256_add_epi8(v, _mm256_cmpeq_epi8(Load32(next, x, width), two));
  return v;
}

// DenseByShuffle for 32 pixels a block: every block by table lookup, with
// no branch on its content; short blocks and blocks where the scan may stop
// go pixel by pixel.
struct Index32 {
  const IndexJob& job;
  const IndexPlanes planes;
  __m256i unchanged[4], changed[4], stopsUnchanged, stopsChanged;
  __m256i total0, total1, total2, total3;  // sums of plane j, in 64-bit lanes
  uint32_t blocks = 0;                     // summed by planes, 32 pixels each
  uint32_t sum = 0;                        // what went pixel by pixel

  static __m256i Load(const uint8_t* p) { return Twice(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

  explicit Index32(const IndexJob& j) : job(j), planes(j) {
    for (int k = 0; k < 4; ++k) {
      unchanged[k] = Load(planes.unchanged[k]);
      changed[k] = Load(planes.changed[k]);
    }
    stopsUnchanged = Load(planes.stopsUnchanged);
    stopsChanged = Load(planes.stopsChanged);
    total0 = total1 = total2 = total3 = _mm256_setzero_si256();
  }

  static __m256i Lookup(__m256i ifUnchanged, __m256i ifChanged, __m256i n, __m256i self) {
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(ifUnchanged, n), _mm256_shuffle_epi8(ifChanged, n), self);
  }

  static __m256i Plane(__m256i total, __m256i ifUnchanged, __m256i ifChanged, __m256i n, __m256i self) {
    return _mm256_add_epi64(total, _mm256_sad_epu8(Lookup(ifUnchanged, ifChanged, n, self), _mm256_setzero_si256()));
  }

  bool Add(__m256i n, __m256i self, size_t count) {
    if (count < 32 || (planes.mayStop && _mm256_movemask_epi8(Lookup(stopsUnchanged, stopsChanged, n, self)) != 0)) {
      uint8_t codes[32];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes),
                          _mm256_add_epi8(n, _mm256_and_si256(self, _mm256_set1_epi8(10))));
      return IndexPixels(job, codes, count, &sum);
    }
    if (planes.varies[0]) total0 = Plane(total0, unchanged[0], changed[0], n, self);
    if (planes.varies[1]) total1 = Plane(total1, unchanged[1], changed[1], n, self);
    if (planes.varies[2]) total2 = Plane(total2, unchanged[2], changed[2], n, self);
    if (planes.varies[3]) total3 = Plane(total3, unchanged[3], changed[3], n, self);
    ++blocks;
    return false;
  }

  // One row, 32 pixels a block; true when the scan stops.
  template <bool kPrev, bool kNext>
  bool Row(const uint8_t* mid) {
    // Rows outside the map are never read; mid stands in for them.
    const uint8_t* prev = kPrev ? mid - job.stride : mid;
    const uint8_t* next = kNext ? mid + job.stride : mid;
    const size_t width = job.width;
    __m256i self, nextSelf;
    __m256i before = _mm256_setzero_si256();
    __m256i here = Column32<kPrev, kNext>(prev, mid, next, 0, width, &self);
    for (size_t x = 0; x < width; x += 32) {
      const __m256i after = Column32<kPrev, kNext>(prev, mid, next, x + 32, width, &nextSelf);
      // Columns x - 1 + i and x + 1 + i, across the lanes.
      const __m256i left = _mm256_alignr_epi8(here, _mm256_permute2x128_si256(before, here, 0x21), 15);
      const __m256i right = _mm256_alignr_epi8(_mm256_permute2x128_si256(here, after, 0x21), here, 1);
      const __m256i n = _mm256_sub_epi8(_mm256_setzero_si256(), _mm256_add_epi8(_mm256_add_epi8(left, here), right));
      if (Add(n, self, width - x < 32 ? width - x : 32)) return true;
      before = here;
      here = after;
      self = nextSelf;
    }
    return false;
  }

  uint32_t Run() {
    const size_t last = job.height - 1;
    for (size_t y = 0; y <= last; ++y) {
      const uint8_t* row = job.pixels + y * job.stride;
      bool stopped;
      if (last == 0)
        stopped = Row<false, false>(row);
      else if (y == 0)
        stopped = Row<false, true>(row);
      else if (y == last)
        stopped = Row<true, false>(row);
      else
        stopped = Row<true, true>(row);
      if (stopped) break;
    }
    return sum + Sum64(total0) + (Sum64(total1) << 8) + (Sum64(total2) << 16) + (Sum64(total3) << 24) +
           32 * blocks * planes.constant;
  }
};
}  // namespace

void MergeAvx2(const MergeJob& job, MergeCounts* counts) {
  const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi8(kChanged);
  const __m256i tolerance = _mm256_set1_epi8(char(job.tolerance)), limit = _mm256_set1_epi8(char(job.statLimit));
  const __m256i every = _mm256_set1_epi8(job.everyWatched ? -1 : 0);
  const MergeConstants16 k16(job);
  __m256i greater = zero, less = zero, greaterTotal = zero, lessTotal = zero;
  __m128i greater16 = _mm_setzero_si128(), less16 = greater16, greaterTotal16 = greater16, lessTotal16 = greater16;
  int steps = 0;
  const size_t blocks = job.width / 32 * 32;
  for (size_t y = 0; y < job.height; ++y) {
    const uint8_t* a = job.a + y * job.frameStride;
    const uint8_t* b = job.b + y * job.frameStride;
    const uint8_t* mask = job.mask + y * job.maskStride;
    uint8_t* map = job.map + y * job.maskStride;
    // The frames stream from memory: ask for the next row's pixels while
    // this row's are worked on.
    const bool ahead = y + 1 < job.height;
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
    size_t x = blocks;
    if (job.width - x >= 16) {
      MergeStep16<PixelsByShuffle>(a, b, mask, map, x, k16, &greater16, &less16);
      Flush(&greater16, &greaterTotal16);
      Flush(&less16, &lessTotal16);
      x += 16;
    }
    MergeRowTail(job, a, b, mask, map, x, counts);
  }
  Flush(&greater, &greaterTotal);
  Flush(&less, &lessTotal);
  counts->greater += Sum64(greaterTotal) + Sum64(greaterTotal16);
  counts->less += Sum64(lessTotal) + Sum64(lessTotal16);
}

uint32_t IndexAvx2(const IndexJob& job) { return Index32(job).Run(); }
}  // namespace zr

#pragma GCC pop_options
#endif
