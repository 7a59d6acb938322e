// The 512-bit index kernel (kernels.h), bit-sliced: each row of the map goes
// once into a row of bits (1 where a pixel is 2), and the index is counted
// 512 pixels a step over the bits of three rows at once.
//
// For a step, the three rows' bits summed column by column give two bit
// planes (the sum's low bit and its carry); the same planes one pixel to the
// left and to the right, summed with them, give the four bit planes of n
// (0 .. 9) at 512 pixels, and the row's own bits say which pixels changed.
// A pixel's contribution is a function of those five bits; written as a sum
// of products of the bits (each product's factor worked out once from the
// weights), the index is the pixel count times the constant term plus each
// product's factor times the number of pixels where all its bits are set.
// Those numbers are popcounts of ANDs of the planes, multiplied by their
// factors and summed in 64-bit lanes of which only the low 32 bits matter,
// as the index wraps at 32 bits.
//
// This only fits when no contribution stops the scan (the pixels are not
// counted in scan order) and a row's bits fit the kernel's buffers; other
// jobs go to the AVX2 kernel. Everything after the target line has internal
// linkage or the kernel's own name.
#include "motion/kernels.h"

#if ZRV2_MOTION_X86
#include <immintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi2,avx512vpopcntdq,avx512ifma")

namespace zr {
namespace {
constexpr size_t kStepWords = 8;                  // 512 pixels
constexpr size_t kGuard = kStepWords;             // zero words before and after a row's bits
constexpr size_t kMaxWords = kIndexAvx512MaxWidth / 64;
constexpr size_t kRowWords = kGuard + kMaxWords + kGuard;

// The products of bits that can be set together, each by its bits: 1, 2, 4
// and 8 are n's, 16 is set for a changed pixel. n >= 8 leaves bits 2 and 4
// clear, and n = 9 (bits 1 and 8) is only ever a changed pixel's, so bits
// 1 and 8 set together count the same pixels as 1, 8 and 16.
constexpr int kTerms = 18;
constexpr uint8_t kTerm[kTerms] = {1, 2, 4, 8, 16, 3, 5, 6, 9, 17, 18, 20, 24, 7, 19, 21, 22, 23};

struct Factors {
  uint64_t factor[kTerms] = {};  // below 2^32: a 52-bit multiply keeps the low 32 bits
  uint32_t constant = 0;         // the contribution of an unchanged pixel with n = 0

  explicit Factors(const IndexJob& job) {
    // f(bits) = sum over the subsets of bits of c[subset]: c from f by
    // taking away, bit by bit, the value without the bit. f of a code that
    // no pixel has (n = 9 unchanged, n = 0 changed, n > 9) may be anything:
    // the sum holds for every code, and so for those that pixels have.
    uint32_t c[32] = {};
    for (int n = 0; n < 10; ++n) {
      c[n] = job.weight[n];
      if (n > 0) c[16 + n] = job.weight[10 + n];
    }
    for (int bit = 1; bit < 32; bit <<= 1)
      for (int s = 0; s < 32; ++s)
        if (s & bit) c[s] -= c[s ^ bit];
    constant = c[0];
    for (int k = 0; k < kTerms; ++k) factor[k] = c[kTerm[k]];
    factor[8] = uint32_t(factor[8] + c[25]);  // bits 1, 8 and 16 count as 1 and 8
  }
};

// Row bits: 1 where the pixel is 2, 0 past the width; words up to the last
// step's end are left as they were (0). True when the row holds a 2.
// Unless null, `ahead` is a row further down whose lines are prefetched
// beside the loads, a few at a time.
[[gnu::always_inline]] inline bool RowBits(const uint8_t* row, size_t width, uint64_t* bits, const uint8_t* ahead) {
  const __m512i two = _mm512_set1_epi8(char(kChanged));
  size_t x = 0, w = 0;
  // Whether there is a 2 at all: the least byte of the pixels XOR 2 is 0.
  // Kept in vectors, beside the masks, rather than as an OR of the masks.
  __m512i lo = _mm512_set1_epi8(-1), lo1 = lo;
  for (; x + 256 <= width; x += 256, w += 4) {
    const __m512i v0 = _mm512_loadu_si512(row + x), v1 = _mm512_loadu_si512(row + x + 64);
    const __m512i v2 = _mm512_loadu_si512(row + x + 128), v3 = _mm512_loadu_si512(row + x + 192);
    if (ahead) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead + x + 64), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead + x + 128), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead + x + 192), _MM_HINT_T0);
    }
    _store_mask64(reinterpret_cast<__mmask64*>(bits + w), _mm512_cmpeq_epi8_mask(v0, two));
    _store_mask64(reinterpret_cast<__mmask64*>(bits + w + 1), _mm512_cmpeq_epi8_mask(v1, two));
    _store_mask64(reinterpret_cast<__mmask64*>(bits + w + 2), _mm512_cmpeq_epi8_mask(v2, two));
    _store_mask64(reinterpret_cast<__mmask64*>(bits + w + 3), _mm512_cmpeq_epi8_mask(v3, two));
    lo = _mm512_min_epu8(lo, _mm512_min_epu8(_mm512_xor_si512(v0, two), _mm512_xor_si512(v1, two)));
    lo1 = _mm512_min_epu8(lo1, _mm512_min_epu8(_mm512_xor_si512(v2, two), _mm512_xor_si512(v3, two)));
  }
  if (ahead) {
    for (size_t a = x; a < width; a += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + a), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + width - 1), _MM_HINT_T0);  // a row's end on its own line
  }
  for (; x + 64 <= width; x += 64, ++w) {
    const __m512i v = _mm512_loadu_si512(row + x);
    _store_mask64(reinterpret_cast<__mmask64*>(bits + w), _mm512_cmpeq_epi8_mask(v, two));
    lo = _mm512_min_epu8(lo, _mm512_xor_si512(v, two));
  }
  if (x < width) {
    const __mmask64 part = ~__mmask64(0) >> (64 - (width - x));
    const __m512i v = _mm512_maskz_loadu_epi8(part, row + x);
    const __mmask64 m = _mm512_mask_cmpeq_epi8_mask(part, v, two);
    _store_mask64(reinterpret_cast<__mmask64*>(bits + w), m);
    lo = _mm512_min_epu8(lo, _mm512_xor_si512(v, two));  // 0 ^ 2 past the width
  }
  const __m512i m = _mm512_min_epu8(lo, lo1);
  return _mm512_cmpeq_epi8_mask(m, _mm512_setzero_si512()) != 0;
}

class BitIndex {
 public:
  explicit BitIndex(const IndexJob& j) : job(j), f(j) {}

  uint32_t Run() {
    const size_t width = job.width, height = job.height;
    const size_t words = (width + 63) / 64;
    steps = (words + kStepWords - 1) / kStepWords;
    used = kGuard + steps * kStepWords + kGuard;
    for (auto& slot : rows)
      for (size_t k = 0; k < 3; ++k) std::memset(slot + k * kPlaneWords, 0, used * sizeof(uint64_t));
    // The pixels of the last step: every bit before the width.
    uint64_t last[kStepWords];
    for (size_t k = 0; k < kStepWords; ++k) {
      const size_t from = (steps - 1) * 512 + 64 * k;
      last[k] = from >= width ? 0 : width - from >= 64 ? ~uint64_t(0) : ~uint64_t(0) >> (64 - (width - from));
    }
    const __m512i valid = _mm512_loadu_si512(last);
    // Row y + 2's bits are made at row y and their sums along the row at row
    // y + 1: loads right after the narrow stores they read would wait for them.
    for (size_t y = 0; y < 2 && y < height; ++y)
      any[y] = RowBits(job.pixels + y * job.stride, width, Plane(y, kBits), nullptr);
    if (height > 0) Across(0);
    __m512i acc[kSums];
    for (auto& a : acc) a = _mm512_setzero_si512();
    for (size_t y = 0; y < height; ++y) {
      // The map comes from far caches or memory: the row kAhead rows below
      // the one made now is prefetched as it goes, so that its lines arrive
      // while the steps count, and are near when their turn comes.
      const uint8_t* ahead = y + 2 + kAhead < height ? job.pixels + (y + 2 + kAhead) * job.stride : nullptr;
      if (y + 2 < height)
        any[(y + 2) % kRing] = RowBits(job.pixels + (y + 2) * job.stride, width, Plane(y + 2, kBits), ahead);
      const bool below = y + 1 < height;
      if (below) Across(y + 1);
      const bool anyAbove = y > 0 && any[(y - 1) % kRing], anyBelow = below && any[(y + 1) % kRing];
      // Three rows without a 2: every pixel of the row has n = 0.
      if (!(anyAbove || any[y % kRing] || anyBelow)) continue;
      const uint64_t* zero = rows[kRing] + kGuard;  // the rows outside the map
      const uint64_t* above = y > 0 ? Plane(y - 1, kLow) : zero;
      const uint64_t* mid = Plane(y, kLow);
      const uint64_t* next = below ? Plane(y + 1, kLow) : zero;
      size_t i = 0;
      for (size_t s = 1; s < steps; ++s, i += kStepWords) Step<false>(above, mid, next, i, valid, acc);
      Step<true>(above, mid, next, i, valid, acc);
    }
    uint64_t lanes[kStepWords];
    for (int k = 1; k < kSums; ++k) acc[0] = _mm512_add_epi64(acc[0], acc[k]);
    _mm512_storeu_si512(lanes, acc[0]);
    uint32_t index = uint32_t(width) * uint32_t(height) * f.constant;
    for (uint64_t lane : lanes) index += uint32_t(lane);
    return index;
  }

 private:
  const IndexJob& job;
  const Factors f;
  static constexpr size_t kRing = 4;
  static constexpr size_t kAhead = 4;  // rows between the one made and the one prefetched (3 to 6 measure alike)
  // Sums in a few registers, taking turns: each multiply-add waits for the
  // one before in its register. Three in a 64-bit build; the 32-bit one has
  // eight vector registers, and with more than two of them its steps go to
  // the stack. (Six measured slower in both.)
#if defined(__x86_64__)
  static constexpr int kSums = 3;
#else
  static constexpr int kSums = 2;
#endif
  // Each row's planes: its bits, and the sum of each bit with its left and
  // right neighbours as low bit and carry. The carry plane follows the low
  // one at kPlaneWords, so that one pointer reaches both.
  enum Kind { kLow = 0, kCarry = 1, kBits = 2 };
  static constexpr size_t kPlaneWords = kRowWords;
  uint64_t rows[kRing + 1][3 * kRowWords];  // rows by y mod kRing, and one of zeros
  bool any[kRing] = {};                    // the row holds a 2
  bool across[kRing] = {};                 // its sums have a bit set
  size_t steps = 0, used = 0;

  uint64_t* Plane(size_t y, Kind kind) { return rows[y % kRing] + kind * kPlaneWords + kGuard; }

  // Row y's sums along the row, from its bits.
  void Across(size_t y) {
    uint64_t* low = Plane(y, kLow);
    uint64_t* carry = Plane(y, kCarry);
    if (!any[y % kRing]) {
      if (across[y % kRing]) {
        std::memset(low - kGuard, 0, used * sizeof(uint64_t));
        std::memset(carry - kGuard, 0, used * sizeof(uint64_t));
        across[y % kRing] = false;
      }
      return;
    }
    across[y % kRing] = true;
    const uint64_t* bits = Plane(y, kBits);
    for (size_t i = 0; i < steps * kStepWords; i += kStepWords) {
      const __m512i b = Load(bits + i);
      const __m512i left = _mm512_shldi_epi64(b, Load(bits + i - 1), 1);
      const __m512i right = _mm512_shrdi_epi64(b, Load(bits + i + 1), 1);
      _mm512_storeu_si512(low + i, _mm512_ternarylogic_epi64(left, b, right, 0x96));
      _mm512_storeu_si512(carry + i, _mm512_ternarylogic_epi64(left, b, right, 0xE8));
    }
  }

  static __m512i Load(const uint64_t* p) { return _mm512_loadu_si512(p); }

  // acc += the pixels of a product times its factor.
  [[gnu::always_inline]] static void Add(__m512i& acc, __m512i product, const uint64_t* factor, int k) {
    acc = _mm512_madd52lo_epu64(acc, _mm512_popcnt_epi64(product), _mm512_set1_epi64(int64_t(factor[k])));
  }

  // Pixels 64 i .. 64 i + 511 of the middle row, from the low planes of
  // the three rows. kLast: the row's last step, whose pixels past the width
  // do not count.
  template <bool kLast>
  [[gnu::always_inline]] void Step(const uint64_t* above, const uint64_t* mid, const uint64_t* below, size_t i,
                                   __m512i valid, __m512i* acc) const {
    // n = (the three rows' low bits) + 2 (their carries).
    constexpr size_t kC = kPlaneWords;
    __m512i n0 = _mm512_ternarylogic_epi64(Load(above + i), Load(mid + i), Load(below + i), 0x96);
    const __m512i low1 = _mm512_ternarylogic_epi64(Load(above + i), Load(mid + i), Load(below + i), 0xE8);
    const __m512i high0 = _mm512_ternarylogic_epi64(Load(above + kC + i), Load(mid + kC + i), Load(below + kC + i), 0x96);
    const __m512i high1 = _mm512_ternarylogic_epi64(Load(above + kC + i), Load(mid + kC + i), Load(below + kC + i), 0xE8);
    __m512i n1 = _mm512_xor_si512(low1, high0);
    __m512i n2 = _mm512_ternarylogic_epi64(low1, high0, high1, 0x6A);  // (low1 & high0) ^ high1
    __m512i n3 = _mm512_ternarylogic_epi64(low1, high0, high1, 0x80);  // low1 & high0 & high1
    if (kLast) {
      n0 = _mm512_and_si512(n0, valid);
      n1 = _mm512_and_si512(n1, valid);
      n2 = _mm512_and_si512(n2, valid);
      n3 = _mm512_and_si512(n3, valid);
    }
    // No 2 near any of the pixels (a changed one has n >= 1): each of them
    // only counts as an unchanged pixel with n = 0, as every pixel already does.
    const __m512i some = _mm512_or_si512(_mm512_ternarylogic_epi64(n0, n1, n2, 0xFE), n3);
    if (_mm512_test_epi64_mask(some, some) == 0) return;
    const __m512i self = Load(mid + 2 * kC + i);  // the row's bits, 0 past the width
    // The factors are read from memory at each step (broadcast as they are
    // read), not held in registers: there are not enough of them for the
    // factors and the step's planes, and a compiler spilling to the stack
    // may assume an alignment that a 64-bit Windows stack does not give.
    const uint64_t* factor = f.factor;
    __asm__("" : "+r"(factor));
    const __m512i n01 = _mm512_and_si512(n0, n1), n02 = _mm512_and_si512(n0, n2);
    const __m512i n12 = _mm512_and_si512(n1, n2), n012 = _mm512_and_si512(n01, n2);
    // Written out: as a loop over an array of the products, the compilers
    // keep the array in memory.
    Add(acc[0 % kSums], n0, factor, 0);
    Add(acc[1 % kSums], n1, factor, 1);
    Add(acc[2 % kSums], n2, factor, 2);
    Add(acc[3 % kSums], n3, factor, 3);
    Add(acc[4 % kSums], self, factor, 4);
    Add(acc[5 % kSums], n01, factor, 5);
    Add(acc[6 % kSums], n02, factor, 6);
    Add(acc[7 % kSums], n12, factor, 7);
    Add(acc[8 % kSums], _mm512_and_si512(n0, n3), factor, 8);
    Add(acc[9 % kSums], _mm512_and_si512(n0, self), factor, 9);
    Add(acc[10 % kSums], _mm512_and_si512(n1, self), factor, 10);
    Add(acc[11 % kSums], _mm512_and_si512(n2, self), factor, 11);
    Add(acc[12 % kSums], _mm512_and_si512(n3, self), factor, 12);
    Add(acc[13 % kSums], n012, factor, 13);
    Add(acc[14 % kSums], _mm512_and_si512(n01, self), factor, 14);
    Add(acc[15 % kSums], _mm512_and_si512(n02, self), factor, 15);
    Add(acc[16 % kSums], _mm512_and_si512(n12, self), factor, 16);
    Add(acc[17 % kSums], _mm512_and_si512(n012, self), factor, 17);
  }
};
}  // namespace

uint32_t IndexAvx512(const IndexJob& job) {
  if (job.width > kIndexAvx512MaxWidth || IndexPlanes(job).mayStop) return IndexAvx2(job);
  return BitIndex(job).Run();
}
}  // namespace zr

#pragma GCC pop_options
#endif
