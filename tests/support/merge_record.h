// The record of a merge of frames a and b under mask, for the suites that
// call the merge: its other fields hold fill (0, or a pattern that shows a
// field the merge must not read).
#pragma once

#include <cstdint>
#include <cstring>

#include "zarvo2/motion.h"

namespace zrtest {
inline MD4Record MergeRecord(MemVar a, MemVar b, MemVar mask, int32_t tolerance, int32_t statLimit,
                             uint8_t fill = 0) {
  MD4Record r;
  std::memset(&r, fill, sizeof r);
  r.FrameA = a;
  r.FrameB = b;
  r.Mask = mask;
  r.Tolerance = tolerance;
  r.StatLimit = statLimit;
  return r;
}
}  // namespace zrtest
