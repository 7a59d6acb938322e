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

inline void Flush(__m256i* counter, __m256i* total) {
  *total = _mm256_add_epi64(*total, _mm256_sad_epu8(*counter, _mm256_setzero_si256()));
  *counter = _mm256_setzero_si256();
}

}  // namespace

namespace {
// A row's full blocks of 32 pixels, each in one pass: its 96 channels
// counted, then its map bytes. A block none of whose differences is above
// the tolerance (most of a still scene) changes nothing: its map bytes are
// the mask's, and the work of telling which of its pixels changed is
// skipped.
//
// The loop is written out by hand, as the compilers' register allocation
// spills in a 32-bit build (eight vector registers) at every step of it:
// here the two byte counters and six working vectors fill the eight
// registers exactly, and the constants are memory operands at their offsets
// in Constants. Both builds run this loop; a 64-bit build, which has
// registers to spare, holds the constants in registers.
#if defined(__x86_64__)
#define ZRV2_MERGE_K(name, offset) "%t[" #name "]"
#define ZRV2_MERGE_K_OPERANDS                                                                                \
  , [limit] "x"(k.limit), [one] "x"(k.one), [tolerance] "x"(k.tolerance), [two] "x"(k.two), [every] "x"(k.every), \
      [p0] "x"(k.p0), [p1] "x"(k.p1), [p2] "x"(k.p2)
#else
#define ZRV2_MERGE_K(name, offset) #offset "(%[k])"
#define ZRV2_MERGE_K_OPERANDS
#endif
// One 32-byte third of a block at byte offset `at` of a and b: its
// differences |a - b| into ymm`diff`, its channels counted into the counters.
// ymm5 holds the limit.
// clang-format off
#define ZRV2_MERGE_COUNT(reg, counter)                                  \
  "vpsubusb %%ymm5, %%ymm" reg ", %%ymm" reg "\n\t"                     \
  "vpminub " ZRV2_MERGE_K(one, 32) ", %%ymm" reg ", %%ymm" reg "\n\t"   \
  "vpaddb %%ymm" reg ", %t[" counter "], %t[" counter "]\n\t"
#define ZRV2_MERGE_THIRD(at, diff)                                      \
  "vmovdqu " at "(%[a]), %%ymm0\n\t"                                     \
  "vmovdqu " at "(%[b]), %%ymm1\n\t"                                     \
  "vpsubusb %%ymm1, %%ymm0, %%ymm2\n\t"                                   \
  "vpsubusb %%ymm0, %%ymm1, %%ymm1\n\t"                                   \
  "vpor %%ymm1, %%ymm2, %%ymm" diff "\n\t"                                \
  ZRV2_MERGE_COUNT("2", "g") ZRV2_MERGE_COUNT("1", "l")
// clang-format on
struct MergeBlocks32 {
  // The loop reads these at fixed offsets.
  struct Constants {
    __m256i limit, one, tolerance, two, every, p0, p1, p2;
    const uint8_t* end;  // the mask's end of the run of blocks
  };
  static constexpr size_t kRun = 256;  // pixels; a multiple of 32, at most 85 blocks
  Constants k;
  __m256i greaterTotal = _mm256_setzero_si256(), lessTotal = _mm256_setzero_si256();

  explicit MergeBlocks32(const MergeJob& job) {
    k.limit = _mm256_set1_epi8(char(job.statLimit));
    k.one = _mm256_set1_epi8(1);
    k.tolerance = _mm256_set1_epi8(char(job.tolerance));
    k.two = _mm256_set1_epi8(kChanged);
    // Every watched pixel changes: no block is passed over, and every pixel
    // is taken as above the tolerance (which is then 0).
    k.every = _mm256_set1_epi8(job.everyWatched ? -1 : 0);
    k.p0 = Twice(_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    k.p1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1));
    k.p2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
  }

  // Blocks of a, b (96 bytes each), mask and map (32) up to the mask's
  // k.end, at least one; each adds at most 3 to a byte of the counters, and
  // asks for the cache lines at 0 and 64 bytes past its a and b plus next
  // (block after block, those leave no line of the bytes below out).
  //
  // Per block: the differences |a - b| of its three 32-byte thirds (ymm3 ..
  // ymm5), and the counts: a channel counts as greater when a - b - limit,
  // saturated, is above 0, as less when b - a - limit is. Then the block's
  // largest difference against the tolerance; where some are above it, the
  // largest difference of each pixel: the thirds regrouped by lane (the low
  // lanes hold pixels 0 .. 15, the high ones 16 .. 31), each byte folded with
  // the two after it, every third byte picked. A pixel is marked where both
  // its excess over the tolerance and its mask byte are above 0.
  void Run(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* map, size_t next, __m256i* greater,
           __m256i* less) {
    static_assert(offsetof(Constants, end) == 256, "the loop's offsets");
    // The map's offset from the mask, as the loop addresses it.
    const uintptr_t toMap = uintptr_t(map) - uintptr_t(mask);
    asm volatile(
        "1:\n\t"
        "prefetcht0 (%[a],%[next])\n\t"
        "prefetcht0 (%[b],%[next])\n\t"
        "prefetcht0 64(%[a],%[next])\n\t"
        "prefetcht0 64(%[b],%[next])\n\t"
        "vmovdqu " ZRV2_MERGE_K(limit, 0) ", %%ymm5\n\t"
        ZRV2_MERGE_THIRD("", "3")
        ZRV2_MERGE_THIRD("32", "4")
        ZRV2_MERGE_THIRD("64", "0")
        "vmovdqa %%ymm0, %%ymm5\n\t"
        // The block's largest difference over the tolerance, or all set.
        "vpmaxub %%ymm4, %%ymm3, %%ymm0\n\t"
        "vpmaxub %%ymm5, %%ymm0, %%ymm0\n\t"
        "vpsubusb " ZRV2_MERGE_K(tolerance, 64) ", %%ymm0, %%ymm0\n\t"
        "vpor " ZRV2_MERGE_K(every, 128) ", %%ymm0, %%ymm0\n\t"
        "vptest %%ymm0, %%ymm0\n\t"
        "jnz 3f\n\t"
        "vmovdqu (%[m]), %%ymm1\n\t"
        "vmovdqu %%ymm1, (%[m],%[toMap])\n\t"
        "2:\n\t"
        "add $96, %[a]\n\t"
        "add $96, %[b]\n\t"
        "add $32, %[m]\n\t"
        "cmp 256(%[k]), %[m]\n\t"
        "jb 1b\n\t"
        "jmp 4f\n\t"
        // Some pixel may have changed.
        "3:\n\t"
        "vperm2i128 $0x30, %%ymm4, %%ymm3, %%ymm0\n\t"
        "vperm2i128 $0x21, %%ymm5, %%ymm3, %%ymm1\n\t"
        "vperm2i128 $0x30, %%ymm5, %%ymm4, %%ymm2\n\t"
        "vpalignr $1, %%ymm0, %%ymm1, %%ymm3\n\t"
        "vpalignr $2, %%ymm0, %%ymm1, %%ymm4\n\t"
        "vpmaxub %%ymm4, %%ymm3, %%ymm3\n\t"
        "vpmaxub %%ymm3, %%ymm0, %%ymm0\n\t"
        "vpshufb " ZRV2_MERGE_K(p0, 160) ", %%ymm0, %%ymm0\n\t"
        "vpalignr $1, %%ymm1, %%ymm2, %%ymm3\n\t"
        "vpalignr $2, %%ymm1, %%ymm2, %%ymm4\n\t"
        "vpmaxub %%ymm4, %%ymm3, %%ymm3\n\t"
        "vpmaxub %%ymm3, %%ymm1, %%ymm1\n\t"
        "vpshufb " ZRV2_MERGE_K(p1, 192) ", %%ymm1, %%ymm1\n\t"
        "vpor %%ymm1, %%ymm0, %%ymm0\n\t"
        "vpsrldq $1, %%ymm2, %%ymm3\n\t"
        "vpsrldq $2, %%ymm2, %%ymm4\n\t"
        "vpmaxub %%ymm4, %%ymm3, %%ymm3\n\t"
        "vpmaxub %%ymm3, %%ymm2, %%ymm2\n\t"
        "vpshufb " ZRV2_MERGE_K(p2, 224) ", %%ymm2, %%ymm2\n\t"
        "vpor %%ymm2, %%ymm0, %%ymm0\n\t"
        "vpsubusb " ZRV2_MERGE_K(tolerance, 64) ", %%ymm0, %%ymm0\n\t"
        "vpor " ZRV2_MERGE_K(every, 128) ", %%ymm0, %%ymm0\n\t"
        "vmovdqu (%[m]), %%ymm1\n\t"
        "vpminub %%ymm1, %%ymm0, %%ymm0\n\t"
        "vpxor %%ymm2, %%ymm2, %%ymm2\n\t"
        "vpcmpeqb %%ymm2, %%ymm0, %%ymm0\n\t"
        "vmovdqu " ZRV2_MERGE_K(two, 96) ", %%ymm2\n\t"
        "vpblendvb %%ymm0, %%ymm1, %%ymm2, %%ymm1\n\t"
        "vmovdqu %%ymm1, (%[m],%[toMap])\n\t"
        "jmp 2b\n\t"
        "4:\n\t"
        : [a] "+r"(a), [b] "+r"(b), [m] "+r"(mask), [g] "+x"(*greater), [l] "+x"(*less)
        : [next] "r"(next), [toMap] "r"(toMap), [k] "r"(&k) ZRV2_MERGE_K_OPERANDS
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "cc", "memory");
  }

#undef ZRV2_MERGE_K
#undef ZRV2_MERGE_COUNT
#undef ZRV2_MERGE_THIRD
#undef ZRV2_MERGE_K_OPERANDS

  void Row(const MergeJob& job, const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* map, size_t blocks,
           bool ahead) {
    // The frames stream from memory: each block asks for the next row's
    // bytes under it, from inside the loop (spread over the row, which
    // measured faster than a burst of them before each run of blocks, in
    // both builds). The last row asks for its own bytes again, which costs
    // less than a test.
    const size_t next = ahead ? job.frameStride : 0;
    for (size_t from = 0; from < blocks; from += kRun) {
      const size_t to = blocks - from < kRun ? blocks : from + kRun;
      __m256i greater = _mm256_setzero_si256(), less = _mm256_setzero_si256();
      k.end = mask + to;
      Run(a + 3 * from, b + 3 * from, mask + from, map + from, next, &greater, &less);
      Flush(&greater, &greaterTotal);
      Flush(&less, &lessTotal);
    }
  }

  void Finish(MergeCounts* counts) {
    counts->greater += Sum64(greaterTotal);
    counts->less += Sum64(lessTotal);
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
  MergeRows<MergeBlocks32>(job, counts);
}
}  // namespace zr

#pragma GCC pop_options
#endif
