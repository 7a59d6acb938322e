// The AVX2 index kernel (kernels.h): FusedIndex 32 pixels a step, each
// 128-bit lane looking its 16 up in the same tables. Everything after the
// target line has internal linkage or the kernel's own name.
#include "motion/kernels.h"

#if ZRV2_MOTION_X86
#include <immintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "motion/index_fused.h"

namespace zr {
namespace {
// Vector traits through which FusedIndex is compiled for AVX2; masks are 0xFF or 0 per byte, so
// adding Eq results counts downwards from zero.
struct Avx2 {
  using Vec = __m256i;
  static constexpr size_t kWidth = 32;
  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec Splat(uint8_t b) { return _mm256_set1_epi8(char(b)); }
  // A width of ~size_t(0) always takes the plain load. Near the row's end the tail is copied into
  // a zeroed buffer, and x at or past width gives all zeros, since width - x would wrap.
  static Vec Load(const uint8_t* row, size_t x, size_t width) {
    if (x + 32 <= width) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    uint8_t part[32] = {};
    if (x < width) std::memcpy(part, row + x, width - x);
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part));
  }
  static Vec Eq(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi8(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  // The high lane of a and the low lane of b.
  static Vec Cross(Vec a, Vec b) { return _mm256_permute2x128_si256(a, b, 0x21); }
  // alignr shifts within each 128-bit lane, so cross supplies the byte from the lane before: byte
  // 0 gets before's byte 31, byte 16 gets here's byte 15.
  static Vec Left(Vec, Vec here, Vec cross) { return _mm256_alignr_epi8(here, cross, 15); }
  static Vec Right(Vec here, Vec, Vec crossNext) { return _mm256_alignr_epi8(crossNext, here, 1); }
  static Vec Table(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // A set top bit in an index would give 0, so the caller masks indices to 0 .. 15.
  static Vec Lookup(Vec table, Vec idx) { return _mm256_shuffle_epi8(table, idx); }
  static Vec Select(Vec a, Vec b, Vec mask) { return _mm256_blendv_epi8(a, b, mask); }
  static Vec FirstBytes(size_t count) {
    static constexpr struct Ramp {
      uint8_t v[64] = {};
      constexpr Ramp() {
        for (int i = 0; i < 32; ++i) v[i] = 0xFF;
      }
    } kRamp;
    // For count 5 the load starts at v[27]: five 0xFF bytes, then 27 zeros. The count must not
    // exceed 32.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRamp.v + 32 - count));
  }
  static Vec AddSums(Vec acc, Vec bytes) {
    // Each group of eight bytes adds at most 8 x 255 = 2040 to its 64-bit lane.
    return _mm256_add_epi64(acc, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  static uint64_t Total(Vec acc) {
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  static uint32_t Mask(Vec v) { return uint32_t(_mm256_movemask_epi8(v)); }
  static void Store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};
}  // namespace

uint32_t IndexAvx2(const IndexJob& job) { return FusedIndex<Avx2>(job).Run(); }
}  // namespace zr

#pragma GCC pop_options
#endif
