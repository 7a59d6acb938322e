// The motion index: every pixel of a change map weighted by the number of
// changed pixels in its 3 x 3 block.
#include "motion/dib.h"
#include "motion/motion.h"

namespace zr {
int16_t MotionIndex(MD4Record* record) {
  if (!record) return 1;
  record->Index = 0;
  DibView v;
  if (!ReadDibHeader(record->ChangeMap, &v)) return 1;
  if (v.width <= 0 || v.height <= 0) return 0;  // no pixels, nothing to weigh
  // Beyond an unlockable map, one that is not 8-bit or whose rows reach past
  // its block is refused the same way.
  if (!ViewDib(record->ChangeMap, 8, &v)) return 1;

  uint32_t weights[10];
  for (int n = 0; n < 10; ++n) weights[n] = uint32_t(record->Weights[n]);
  const int32_t stopLimit = record->StopLimit;
  const int32_t w = v.width, h = v.height;
  const size_t stride = v.rowLength;
  uint32_t index = 0;  // wraps at 32 bits
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = v.pixels + size_t(y) * stride;
    for (int32_t x = 0; x < w; ++x) {
      // Positions outside the map count as not changed.
      int n = 0;
      for (int32_t j = -1; j <= 1; ++j) {
        if (y + j < 0 || y + j >= h) continue;
        const uint8_t* r = row + ptrdiff_t(j) * ptrdiff_t(stride);
        for (int32_t i = -1; i <= 1; ++i)
          if (x + i >= 0 && x + i < w && r[x + i] == kChanged) ++n;
      }
      uint32_t contribution = weights[n];
      if (row[x] == kChanged) contribution >>= 1;
      index += contribution;
      if (int32_t(contribution) > stopLimit) {
        record->Index = int32_t(index);
        return 0;
      }
    }
  }
  record->Index = int32_t(index);
  return 0;
}
}  // namespace zr
