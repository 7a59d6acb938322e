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

// The index's sums of 32 pixels at a time, from n (0 .. 9) and the pixels'
// own 2s, by table lookup (IndexPlanes) without a branch on the pixels'
// content. The blocks' codes (n, plus 16 where the pixel itself changed) go
// to a buffer, which is looked up plane by plane once a stretch of the row
// is in it: each of the two loops needs few vector registers, fewer than a
// 32-bit build has (eight), and the lookup tables stay in them. A stretch
// where the scan may stop, and a row's last pixels short of 32, go pixel by
// pixel.
struct StagedSums : StagedIndex {
  uint32_t sum = 0;  // what went pixel by pixel

  explicit StagedSums(const IndexJob& job) : StagedIndex(job) {}

  static __m256i Table(const uint8_t* p) { return Twice(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

  // Contributions (or stop flags) of 32 codes, one byte of each: pshufb
  // looks at the low four bits, blendv at the top one, where a code's 16
  // lands after a shift by 3.
  static __m256i Lookup(__m256i ifUnchanged, __m256i ifChanged, const uint8_t* c) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(ifUnchanged, v), _mm256_shuffle_epi8(ifChanged, v),
                              _mm256_slli_epi16(v, 3));
  }

  // The buffer's codes, in scan order; true when the scan stops.
  bool Drain() {
    const size_t count = staged, blocks = count / 32 * 32;
    staged = 0;
    if (planes.mayStop) {
      const __m256i su = Table(planes.stopsUnchanged), sc = Table(planes.stopsChanged);
      __m256i any = _mm256_setzero_si256();
      for (size_t x = 0; x < blocks; x += 32) any = _mm256_or_si256(any, Lookup(su, sc, codes + x));
      if (_mm256_movemask_epi8(any) != 0) return ByPixel(codes, count, &sum);
    }
    for (int j = 0; j < 4; ++j) {
      if (!planes.varies[j]) continue;
      const __m256i u = Table(planes.unchanged[j]), c = Table(planes.changed[j]);
      __m256i t = _mm256_setzero_si256();
      for (size_t x = 0; x < blocks; x += 32)
        t = _mm256_add_epi64(t, _mm256_sad_epu8(Lookup(u, c, codes + x), _mm256_setzero_si256()));
      uint64_t lanes[4];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), t);
      total[j] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    byPlanes += uint32_t(blocks);
    return ByPixel(codes + blocks, count - blocks, &sum);
  }

  bool Block(__m256i n, __m256i self, size_t, size_t count) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + staged),
                        _mm256_or_si256(n, _mm256_and_si256(self, _mm256_set1_epi8(16))));
    staged += count;
    return staged == kStretch && Drain();
  }
  bool EndRow() { return staged && Drain(); }
  uint32_t Finish() const { return Total(sum); }
};

// The rows of the map, 32 pixels a block, into Sums.
template <class Sums>
struct Index32 {
  const IndexJob& job;
  Sums sums;

  explicit Index32(const IndexJob& j) : job(j), sums(j) {}

  // One row; true when the scan stops.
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
      if (sums.Block(n, self, x, width - x < 32 ? width - x : 32)) return true;
      before = here;
      here = after;
      self = nextSelf;
    }
    return sums.EndRow();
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
    return sums.Finish();
  }
};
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

uint32_t IndexAvx2(const IndexJob& job) { return Index32<StagedSums>(job).Run(); }
}  // namespace zr

#pragma GCC pop_options
#endif
