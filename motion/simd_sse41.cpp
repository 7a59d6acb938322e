// The SSE4.1 merge kernel (kernels.h), for CPUs that report SSSE3 and
// SSE4.1: byte shuffles turn channel flags into pixel flags. Everything
// after the target line has internal linkage or the kernel's own name.
#include "motion/kernels.h"

#if ZRV2_MOTION_X86
#include <smmintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("sse4.1")

#include "motion/simd16.h"
#include "motion/simd_shuffle.h"

namespace zr {
void MergeSse41(const MergeJob& job, MergeCounts* counts) { Merge16<PixelsByShuffle>(job, counts); }
}  // namespace zr

#pragma GCC pop_options
#endif
