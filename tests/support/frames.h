// Camera frames and merge records for the black-box suite, frames made in
// host blocks through the library's own exports, as the host makes them.
#pragma once

#include <cstdint>
#include <cstring>

#include "support/loader.h"
#include "support/merge_record.h"

namespace zrbb {
// A 24-bit frame of w x h in a host block, every pixel grey.
inline MemVar GreyFrame(int32_t w, int32_t h) {
  const int32_t row = (w * 24 + 31) / 32 * 4;
  MemVar f = ZR(tauAllocMemVar)(40 + row * h, 0);
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(f));
  const uint32_t header[] = {40, uint32_t(w), uint32_t(h)};
  std::memcpy(p, header, sizeof header);
  p[12] = 1;
  p[14] = 24;
  std::memset(p + 40, 0x80, size_t(row) * h);
  return f;
}

// The record of a merge of frames a and b under mask, everything else zero.
using zrtest::MergeRecord;
}  // namespace zrbb
