// The 16-pixel loops that the SSE2, SSE4.1 and AVX2 kernels share, each
// kernel supplying the step that differs. Include after the file's target
// line: everything here has internal linkage, so each kernel's file gets its
// own copy compiled for its own instruction set. Loads and stores are all
// unaligned ones, even of local buffers: the host may call in with its stack
// aligned to 4 bytes only.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "motion/kernels.h"

namespace zr {
namespace {
// ---- merge ----------------------------------------------------------------

// 16 channel values of each frame: adds those over and under the limit to
// the byte counters and returns the channels' change flags (non-zero where
// |a - b| > tolerance).
inline __m128i Channels16(const uint8_t* a, const uint8_t* b, __m128i tolerance, __m128i limit, __m128i* greater,
                          __m128i* less) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i over = _mm_subs_epu8(va, vb), under = _mm_subs_epu8(vb, va);
  *greater = _mm_add_epi8(*greater, _mm_min_epu8(_mm_subs_epu8(over, limit), one));
  *less = _mm_add_epi8(*less, _mm_min_epu8(_mm_subs_epu8(under, limit), one));
  return _mm_subs_epu8(_mm_or_si128(over, under), tolerance);
}

// Byte counters take at most 85 steps of 3 channel vectors before 255.
constexpr int kStepsPerFlush = 85;

inline void Flush(__m128i* counter, __m128i* total) {
  *total = _mm_add_epi64(*total, _mm_sad_epu8(*counter, _mm_setzero_si128()));
  *counter = _mm_setzero_si128();
}

inline uint32_t Sum64(__m128i total) {
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), total);
  return uint32_t(lanes[0] + lanes[1]);
}

struct MergeConstants16 {
  __m128i tolerance, limit, every;
  explicit MergeConstants16(const MergeJob& job)
      : tolerance(_mm_set1_epi8(char(job.tolerance))),
        limit(_mm_set1_epi8(char(job.statLimit))),
        every(_mm_set1_epi8(job.everyWatched ? -1 : 0)) {}
};

// 16 pixels at x: their channels into the byte counters (3 steps' worth of
// kStepsPerFlush), their map bytes written. Pixels::Changed turns the 48
// channel flags into 16 pixel flags (non-zero where the pixel changed).
template <class Pixels>
inline void MergeStep16(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* map, size_t x,
                        const MergeConstants16& k, __m128i* greater, __m128i* less) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c0 = Channels16(a + 3 * x, b + 3 * x, k.tolerance, k.limit, greater, less);
  const __m128i c1 = Channels16(a + 3 * x + 16, b + 3 * x + 16, k.tolerance, k.limit, greater, less);
  const __m128i c2 = Channels16(a + 3 * x + 32, b + 3 * x + 32, k.tolerance, k.limit, greater, less);
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
  // No channel past the tolerance (most of a still scene): the mask's bytes.
  const __m128i any = _mm_or_si128(k.every, _mm_or_si128(_mm_or_si128(c0, c1), c2));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(map + x), m);
    return;
  }
  const __m128i changed = _mm_or_si128(k.every, Pixels::Changed(c0, c1, c2));
  const __m128i keep = _mm_or_si128(_mm_cmpeq_epi8(m, zero), _mm_cmpeq_epi8(changed, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(map + x),
                   _mm_or_si128(_mm_and_si128(keep, m), _mm_andnot_si128(keep, _mm_set1_epi8(kChanged))));
}

// The cache lines of the bytes p .. p + last (a prefetch is no read, but it
// too stays inside the block).
inline void Prefetch(const uint8_t* p, size_t last) {
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(p + last), _MM_HINT_T0);
}

// The merge over all rows, 16 pixels a step, the rest of each row scalar.
template <class Pixels>
void Merge16(const MergeJob& job, MergeCounts* counts) {
  const MergeConstants16 k(job);
  __m128i greater = _mm_setzero_si128(), less = greater, greaterTotal = greater, lessTotal = greater;
  int steps = 0;
  const size_t blocks = job.width / 16 * 16;
  for (size_t y = 0; y < job.height; ++y) {
    const uint8_t* a = job.a + y * job.frameStride;
    const uint8_t* b = job.b + y * job.frameStride;
    const uint8_t* mask = job.mask + y * job.maskStride;
    uint8_t* map = job.map + y * job.maskStride;
    // The frames stream from memory: ask for the next row's pixels while
    // this row's are worked on.
    const bool ahead = y + 1 < job.height;
    for (size_t x = 0; x < blocks; x += 16) {
      if (ahead) {
        Prefetch(a + job.frameStride + 3 * x, 47);
        Prefetch(b + job.frameStride + 3 * x, 47);
      }
      MergeStep16<Pixels>(a, b, mask, map, x, k, &greater, &less);
      if (++steps == kStepsPerFlush) {
        Flush(&greater, &greaterTotal);
        Flush(&less, &lessTotal);
        steps = 0;
      }
    }
    MergeRowTail(job, a, b, mask, map, blocks, counts);
  }
  Flush(&greater, &greaterTotal);
  Flush(&less, &lessTotal);
  counts->greater += Sum64(greaterTotal);
  counts->less += Sum64(lessTotal);
}

// ---- index ----------------------------------------------------------------

// Bytes x .. x + 15 of a row, reading nothing past its last pixel (width):
// those bytes, padding included, come back 0.
inline __m128i Load16(const uint8_t* row, size_t x, size_t width) {
  if (x + 16 <= width) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
  uint8_t part[16] = {};
  if (x < width) std::memcpy(part, row + x, width - x);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(part));
}

// Columns x .. x + 15 of rows y - 1, y, y + 1: minus the number of 2s in
// each column (0 .. -3), and in *self the 2s of row y (0xFF).
template <bool kPrev, bool kNext>
inline __m128i Column16(const uint8_t* prev, const uint8_t* mid, const uint8_t* next, size_t x, size_t width,
                        __m128i* self) {
  const __m128i two = _mm_set1_epi8(kChanged);
  __m128i v = *self = _mm_cmpeq_epi8(Load16(mid, x, width), two);
  if (kPrev) v = _mm_add_epi8(v, _mm_cmpeq_epi8(Load16(prev, x, width), two));
  if (kNext) v = _mm_add_epi8(v, _mm_cmpeq_epi8(Load16(next, x, width), two));
  return v;
}

// Codes (kernels.h) of 16 pixels from n and the pixels' own 2s.
inline __m128i Codes16(__m128i n, __m128i self) { return _mm_add_epi8(n, _mm_and_si128(self, _mm_set1_epi8(10))); }

// One row of the index, 16 pixels a block; each block goes to
// dense.Add(job, n, self, count, sum), which adds its pixels' contributions
// as in scan order and says whether one of them stops the scan, and at the
// row's end dense.EndRow(sum) adds what it kept of the row aside. With
// Dense::kSkipsPlain, blocks whose pixels all have n = 0 only count them into
// *plain instead (each adds weight[0]). True when the scan stops.
template <bool kPrev, bool kNext, class Dense>
bool IndexRow16(const IndexJob& job, const uint8_t* mid, Dense& dense, uint32_t* sum, uint32_t* plain) {
  // Rows outside the map are never read; mid stands in for them.
  const uint8_t* prev = kPrev ? mid - job.stride : mid;
  const uint8_t* next = kNext ? mid + job.stride : mid;
  const size_t width = job.width;
  const bool plainStops = int32_t(job.weight[0]) > job.stopLimit;
  __m128i self, nextSelf;
  __m128i before = _mm_setzero_si128();
  __m128i here = Column16<kPrev, kNext>(prev, mid, next, 0, width, &self);
  unsigned beforeBits = 0, hereBits = unsigned(_mm_movemask_epi8(here));
  for (size_t x = 0; x < width; x += 16) {
    const __m128i after = Column16<kPrev, kNext>(prev, mid, next, x + 16, width, &nextSelf);
    const unsigned afterBits = unsigned(_mm_movemask_epi8(after));
    const size_t count = width - x < 16 ? width - x : 16;
    if (Dense::kSkipsPlain && ((beforeBits >> 15) | hereBits | (afterBits & 1)) == 0) {
      // No 2 in columns x - 1 .. x + 16 of the three rows.
      if (plainStops) {
        *sum += job.weight[0];
        return true;
      }
      *plain += uint32_t(count);
    } else {
      const __m128i left = _mm_or_si128(_mm_slli_si128(here, 1), _mm_srli_si128(before, 15));
      const __m128i right = _mm_or_si128(_mm_srli_si128(here, 1), _mm_slli_si128(after, 15));
      const __m128i n = _mm_sub_epi8(_mm_setzero_si128(), _mm_add_epi8(_mm_add_epi8(left, here), right));
      if (dense.Add(job, n, self, count, sum)) return true;
    }
    before = here;
    beforeBits = hereBits;
    here = after;
    hereBits = afterBits;
    self = nextSelf;
  }
  return dense.EndRow(sum);
}

// The index over all rows; dense.Finish(sum) adds what dense kept aside.
template <class Dense>
uint32_t Index16(const IndexJob& job, Dense& dense) {
  uint32_t sum = 0, plain = 0;
  const size_t last = job.height - 1;
  for (size_t y = 0; y <= last; ++y) {
    const uint8_t* row = job.pixels + y * job.stride;
    bool stopped;
    if (last == 0)
      stopped = IndexRow16<false, false>(job, row, dense, &sum, &plain);
    else if (y == 0)
      stopped = IndexRow16<false, true>(job, row, dense, &sum, &plain);
    else if (y == last)
      stopped = IndexRow16<true, false>(job, row, dense, &sum, &plain);
    else
      stopped = IndexRow16<true, true>(job, row, dense, &sum, &plain);
    if (stopped) break;
  }
  return dense.Finish(sum + plain * job.weight[0]);
}

// Dense blocks one pixel at a time.
struct DenseByPixel {
  static constexpr bool kSkipsPlain = true;
  bool Add(const IndexJob& job, __m128i n, __m128i self, size_t count, uint32_t* sum) {
    uint8_t codes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), Codes16(n, self));
    return IndexPixels(job, codes, count, sum);
  }
  bool EndRow(uint32_t*) { return false; }
  uint32_t Finish(uint32_t sum) { return sum; }
};
}  // namespace
}  // namespace zr
