// The motion index: every pixel of a change map weighted by the number of
// changed pixels in its 3 x 3 block.
#include "motion/dib.h"
#include "motion/isa.h"
#include "motion/kernels.h"
#include "motion/motion.h"
#include "platform/platform.h"

namespace zr {
uint32_t IndexScalar(const IndexJob& job) {
  const size_t w = job.width, h = job.height, stride = job.stride;
  uint32_t index = 0;  // wraps at 32 bits
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = job.pixels + y * stride;
    for (size_t x = 0; x < w; ++x) {
      // Positions outside the map count as not changed.
      int n = 0;
      for (int j = -1; j <= 1; ++j) {
        if ((y == 0 && j < 0) || (y + 1 == h && j > 0)) continue;
        const uint8_t* r = row + ptrdiff_t(j) * ptrdiff_t(stride);
        if (x > 0 && r[x - 1] == kChanged) ++n;
        if (r[x] == kChanged) ++n;
        if (x + 1 < w && r[x + 1] == kChanged) ++n;
      }
      const uint32_t contribution = job.weight[row[x] == kChanged ? 10 + n : n];
      index += contribution;
      if (int32_t(contribution) > job.stopLimit) return index;
    }
  }
  return index;
}

int16_t MotionIndex(MD4Record* record) {
  if (!record) return 1;
  record->Index = 0;
  DibView v;
  if (!ReadDibHeader(record->ChangeMap, &v)) return 1;
  if (v.width <= 0 || v.height <= 0) return 0;  // no pixels, nothing to weigh
  // Beyond an unlockable map, one that is not 8-bit or whose rows reach past
  // its block is refused the same way.
  if (!ViewDib(record->ChangeMap, 8, &v)) return 1;

  IndexJob job;
  job.pixels = v.pixels;
  job.stride = v.rowLength;
  job.width = size_t(v.width);
  job.height = size_t(v.height);
  // Weights are unsigned 32-bit; a changed pixel gets half of its weight.
  for (int n = 0; n < 10; ++n) {
    job.weight[n] = uint32_t(record->Weights[n]);
    job.weight[10 + n] = uint32_t(record->Weights[n]) >> 1;
  }
  job.stopLimit = record->StopLimit;

  uint32_t index;
  plat::CountWork(job.height);
  switch (ActiveIsa()) {
#if ZRV2_MOTION_X86
    case Isa::kAvx512: index = IndexAvx512(job); break;
    case Isa::kAvx2: index = IndexAvx2(job); break;
    case Isa::kSse41: index = IndexSse41(job); break;
    case Isa::kSse2: index = IndexSse2(job); break;
#endif
    default: index = IndexScalar(job); break;
  }
  record->Index = int32_t(index);
  return 0;
}
}  // namespace zr
