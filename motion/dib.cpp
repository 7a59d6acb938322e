#include "motion/dib.h"

#include "frame/blocks.h"
#include "frame/bytes.h"

namespace zr {
bool ReadDibHeader(MemVar handle, DibView* view) {
  *view = DibView{};
  uint8_t* base = LockBlock(handle);
  if (!base) return false;
  uint32_t size = BlockSize(handle);
  if (size < kDibHeaderSize) return false;
  view->base = base;
  view->blockSize = size;
  view->width = Rd32s(base + kBiWidth);
  view->height = Rd32s(base + kBiHeight);
  view->bitCount = Rd16(base + kBiBitCount);
  return true;
}

bool ViewDib(MemVar handle, uint16_t bitCount, DibView* view) {
  if (!ReadDibHeader(handle, view)) return false;
  if (view->bitCount != bitCount || view->width < 0 || view->height < 0) return false;
  uint64_t pixelOffset = kDibHeaderSize + kDibColourSize * uint64_t(Rd32(view->base + kBiClrUsed));
  uint64_t rowLength = (uint64_t(view->width) * bitCount + 31) / 32 * 4;
  // The row is below 2^33 bytes and the height below 2^31: no wrap.
  uint64_t end = pixelOffset + rowLength * uint64_t(view->height);
  if (pixelOffset > view->blockSize || end > view->blockSize) return false;
  view->pixels = view->base + pixelOffset;
  // With no rows the stride means nothing and need not fit in a size_t.
  view->rowLength = view->height ? size_t(rowLength) : 0;
  return true;
}
}  // namespace zr
