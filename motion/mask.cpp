// The motion mask: an 8-bit packed DIB with a fixed 256-entry colour table.
#include <algorithm>
#include <cstring>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "motion/dib.h"
#include "motion/motion.h"
#include "platform/platform.h"

namespace zr {
int16_t InitMask(int32_t width, int32_t height, int16_t fill, MemVar* outMask) {
  if (!outMask) return 0;
  *outMask = 0;
  // A negative size has no bottom-up layout and would shrink the block below
  // its header; 0 is an empty but valid mask.
  if (width < 0 || height < 0) return 0;
  // 64-bit, so a huge width cannot wrap into a short row.
  int64_t rowLength = (int64_t(width) * 8 + 31) / 32 * 4;
  int64_t pixelBytes = rowLength * height;
  int64_t blockSize = kMaskPixelOffset + pixelBytes;
  // biSizeImage is 32-bit, and the block service refuses more than 2^31 - 1.
  if (blockSize > 0x7FFFFFFF) return 0;
  MemVar handle = 0;
  uint8_t* p = AllocZeroed(blockSize, &handle);
  if (!p) return 0;

  Wr32(p + kBiSize, kDibHeaderSize);
  Wr32(p + kBiWidth, uint32_t(width));
  Wr32(p + kBiHeight, uint32_t(height));
  Wr16(p + kBiPlanes, 1);
  Wr16(p + kBiBitCount, 8);
  Wr32(p + kBiCompression, kBiRgb);
  Wr32(p + kBiSizeImage, uint32_t(pixelBytes));
  Wr32(p + kBiClrUsed, kMaskColours);
  Wr32(p + kBiClrImportant, kMaskColours);
  // Blue, green, red, reserved; the other entries stay black from the zeroing.
  p[kDibHeaderSize + kDibColourSize * kWatched + 1] = 255;
  p[kDibHeaderSize + kDibColourSize * kChanged + 1] = 128;
  // Row padding too: the whole pixel area holds the fill value.
  std::memset(p + kMaskPixelOffset, uint8_t(fill), size_t(pixelBytes));
  *outMask = handle;
  return 0;
}

int16_t MaskSize(MemVar mask, int32_t* outWidth, int32_t* outHeight) {
  DibView v;
  bool ok = ReadDibHeader(mask, &v);
  if (outWidth) *outWidth = ok ? v.width : 0;
  if (outHeight) *outHeight = ok ? v.height : 0;
  return ok ? 0 : 1;
}

int16_t ApplyFrame(MemVar mask, int16_t value, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  DibView v;
  // A block that is no 8-bit DIB, or whose rows do not fit, is left alone.
  if (!ViewDib(mask, 8, &v) || v.width == 0 || v.height == 0) return 0;
  const int64_t w = v.width, h = v.height;
  // Products in 64 bits: any 32-bit position maps to a column or row far
  // outside the mask instead of wrapping around into it.
  const int64_t q0 = int64_t(left) * w / 10000, q1 = int64_t(right) * w / 10000;
  const int64_t t = int64_t(top) * h / 10000, b = int64_t(bottom) * h / 10000;
  // One column wider on the left only; one row wider at the top and bottom.
  const int64_t x0 = q0 > 0 ? q0 - 1 : 0;
  const int64_t x1 = q1 < w ? q1 : w - 1;
  const int64_t firstRow = t > 0 ? t - 1 : 0;           // picture rows, 0 = top
  const int64_t lastRow = std::clamp<int64_t>(b + 1, 0, h - 1);
  // Rows are stored bottom-up.
  const int64_t r0 = h - 1 - lastRow, r1 = h - 1 - firstRow;
  if (x0 > x1 || r0 > r1) return 0;
  plat::CountWork(uint64_t(r1 - r0 + 1));
  for (int64_t r = r0; r <= r1; ++r)
    std::memset(v.pixels + size_t(r) * v.rowLength + size_t(x0), uint8_t(value), size_t(x1 - x0 + 1));
  return 0;
}
}  // namespace zr
