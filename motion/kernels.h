// The inner loops of the merge and the index, one per instruction set, over
// plain pointers whose extent the callers have checked against the blocks.
// Every kernel gives exactly the bytes and numbers of the scalar one; which
// one runs is decided in one place (isa.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/motion.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZRV2_MOTION_X86 1
#else
#define ZRV2_MOTION_X86 0
#endif

namespace zr {
// A merge over rows the caller has checked. Tolerance and StatLimit come
// brought into byte range, which changes no comparison with a difference of
// two bytes.
struct MergeJob {
  const uint8_t* a = nullptr;  // FrameA's first stored row
  const uint8_t* b = nullptr;  // FrameB's, with the same stride
  size_t frameStride = 0;
  const uint8_t* mask = nullptr;  // the mask's first stored row
  uint8_t* map = nullptr;         // the map's, with the mask's stride
  size_t maskStride = 0;
  size_t width = 0, height = 0;
  uint8_t tolerance = 0;      // a channel changed when |a - b| > tolerance
  bool everyWatched = false;  // negative Tolerance: every watched pixel changes
  uint8_t statLimit = 0;      // counted: a - b > statLimit, b - a > statLimit
};

struct MergeCounts {
  uint32_t greater = 0;  // channels with a - b > statLimit
  uint32_t less = 0;     // channels with b - a > statLimit
};

// Each writes every byte of the map's rows, row padding (a copy of the
// mask's) included, and adds to *counts.
void MergeScalar(const MergeJob& job, MergeCounts* counts);
void MergeSse2(const MergeJob& job, MergeCounts* counts);
void MergeSse41(const MergeJob& job, MergeCounts* counts);
void MergeAvx2(const MergeJob& job, MergeCounts* counts);

struct IndexJob {
  const uint8_t* pixels = nullptr;  // first stored row
  size_t stride = 0;
  size_t width = 0, height = 0;  // both above 0
  // The contribution of a pixel by its code: n, the changed pixels of its
  // 3 x 3 block, plus 10 when the pixel itself changed (then halved).
  uint32_t weight[20] = {};
  int32_t stopLimit = 0;
};

// The 32-bit sum up to and including the first pixel whose contribution,
// as signed, is above stopLimit; over the whole map when there is none.
uint32_t IndexScalar(const IndexJob& job);
uint32_t IndexSse2(const IndexJob& job);
uint32_t IndexSse41(const IndexJob& job);
uint32_t IndexAvx2(const IndexJob& job);
// Bit-sliced, 512 pixels a step; jobs where a contribution can stop the scan,
// or wider than kIndexAvx512MaxWidth, go to IndexAvx2.
uint32_t IndexAvx512(const IndexJob& job);
inline constexpr size_t kIndexAvx512MaxWidth = 16384;

// Scalar pieces the vector kernels share: rows' ends, single pixels, tables.
// Internal linkage: each kernel's file compiles its own copy for its target.
namespace {
// Pixels from .. width - 1 of one row, then the row's padding.
inline void MergeRowTail(const MergeJob& job, const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* map,
                         size_t from, MergeCounts* counts) {
  // Locals, as every byte stored to the map could alias the job's fields.
  uint32_t greater = counts->greater, less = counts->less;
  const int limit = job.statLimit, tolerance = job.tolerance;
  const bool every = job.everyWatched;
  const size_t width = job.width, stride = job.maskStride;
  for (size_t x = from; x < width; ++x) {
    bool changed = every;
    for (int k = 0; k < 3; ++k) {
      const int d = int(a[3 * x + k]) - int(b[3 * x + k]);
      const int magnitude = d < 0 ? -d : d;
      if (magnitude > limit) ++(d < 0 ? less : greater);
      changed |= magnitude > tolerance;
    }
    map[x] = changed && mask[x] != kNotWatched ? kChanged : mask[x];
  }
  for (size_t x = width; x < stride; ++x) map[x] = mask[x];
  counts->greater = greater;
  counts->less = less;
}

// Adds the contributions of count pixels given by their codes, in scan
// order; true when one of them stops the scan (its contribution is added).
inline bool IndexPixels(const IndexJob& job, const uint8_t* codes, size_t count, uint32_t* sum) {
  uint32_t s = *sum;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = job.weight[codes[i]];
    s += c;
    if (int32_t(c) > job.stopLimit) {
      *sum = s;
      return true;
    }
  }
  *sum = s;
  return false;
}

// The contributions as byte planes, for looking 16 pixels up at once by n:
// plane j holds byte j of weight[n] (unchanged pixels) and of weight[10 + n]
// (changed ones, which always have n >= 1). A plane whose byte is the same
// for every contribution a pixel can have needs no lookup.
struct IndexPlanes {
  uint8_t unchanged[4][16] = {}, changed[4][16] = {};
  uint8_t stopsUnchanged[16] = {}, stopsChanged[16] = {};  // 0xFF where the scan stops
  bool mayStop = false;
  bool varies[4] = {};
  uint32_t constant = 0;  // the bytes of the planes that do not vary, in place

  explicit IndexPlanes(const IndexJob& job) {
    for (int n = 0; n < 10; ++n) {
      for (int j = 0; j < 4; ++j) {
        unchanged[j][n] = uint8_t(job.weight[n] >> (8 * j));
        changed[j][n] = uint8_t(job.weight[10 + n] >> (8 * j));
      }
      stopsUnchanged[n] = int32_t(job.weight[n]) > job.stopLimit ? 0xFF : 0;
      stopsChanged[n] = n > 0 && int32_t(job.weight[10 + n]) > job.stopLimit ? 0xFF : 0;
      mayStop = mayStop || stopsUnchanged[n] || stopsChanged[n];
    }
    for (int j = 0; j < 4; ++j) {
      const uint8_t first = unchanged[j][0];
      for (int n = 0; n < 10; ++n)
        varies[j] = varies[j] || unchanged[j][n] != first || (n > 0 && changed[j][n] != first);
      if (!varies[j]) constant |= uint32_t(first) << (8 * j);
    }
  }
};
}  // namespace
}  // namespace zr
