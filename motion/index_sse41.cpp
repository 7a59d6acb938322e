// The SSE4.1 index kernel (kernels.h), for CPUs that report SSSE3 and
// SSE4.1: FusedIndex 16 pixels a step. Everything after the target line has
// internal linkage or the kernel's own name.
#include "motion/kernels.h"

#if ZRV2_MOTION_X86
#include <smmintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("sse4.1")

#include "motion/index_fused.h"

namespace zr {
namespace {
// Stateless operations on 16 unsigned byte lanes, passed to FusedIndex as a template argument.
struct Sse41 {
  using Vec = __m128i;
  static constexpr size_t kWidth = 16;
  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec Splat(uint8_t b) { return _mm_set1_epi8(char(b)); }
  // Reads nothing at or past row + width; those lanes come back 0. With width 20, x = 16 copies 4
  // bytes and leaves 12 zero, and x = 32 gives all zeros.
  static Vec Load(const uint8_t* row, size_t x, size_t width) {
    if (x + 16 <= width) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    uint8_t part[16] = {};
    if (x < width) std::memcpy(part, row + x, width - x);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(part));
  }
  static Vec Eq(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi8(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  // One lane: the neighbours come straight from the vectors on either side.
  static Vec Cross(Vec, Vec) { return _mm_setzero_si128(); }
  // Lane 0 takes before's lane 15, and lane i takes here's lane i - 1.
  static Vec Left(Vec before, Vec here, Vec) { return _mm_alignr_epi8(here, before, 15); }
  static Vec Right(Vec here, Vec after, Vec) { return _mm_alignr_epi8(after, here, 1); }
  static Vec Table(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  // An index with its top bit set yields 0; otherwise its low four bits pick the entry.
  static Vec Lookup(Vec table, Vec idx) { return _mm_shuffle_epi8(table, idx); }
  // Takes b where the mask byte's top bit is set, else a.
  static Vec Select(Vec a, Vec b, Vec mask) { return _mm_blendv_epi8(a, b, mask); }
  // Slides a 16-byte window over 16 bytes of 0xFF and 16 of 0: count 3 loads from v + 13, so three
  // lanes are set. count must be 0 to 16, or the load leaves the array.
  static Vec FirstBytes(size_t count) {
    static constexpr struct Ramp {
      uint8_t v[32] = {};
      constexpr Ramp() {
        for (int i = 0; i < 16; ++i) v[i] = 0xFF;
      }
    } kRamp;
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRamp.v + 16 - count));
  }
  // Sums each half's eight bytes into a 64-bit lane, so byte totals cannot wrap.
  static Vec AddSums(Vec acc, Vec bytes) { return _mm_add_epi64(acc, _mm_sad_epu8(bytes, _mm_setzero_si128())); }
  static uint64_t Total(Vec acc) {
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    return lanes[0] + lanes[1];
  }
  static uint32_t Mask(Vec v) { return uint32_t(_mm_movemask_epi8(v)); }
  static void Store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};
}  // namespace

uint32_t IndexSse41(const IndexJob& job) { return FusedIndex<Sse41>(job).Run(); }
}  // namespace zr

#pragma GCC pop_options
#endif
