// The masked merge: two frames compared channel by channel into a fresh copy
// of the mask, with brightness statistics over the whole picture.
#include <cstring>

#include "frame/blocks.h"
#include "motion/dib.h"
#include "motion/motion.h"

namespace zr {
namespace {
// Checks everything the merge reads before anything is written, so that a
// refusal leaves the counts as they were and makes no block.
bool ViewInputs(const MD4Record& rec, DibView* a, DibView* b, DibView* mask) {
  if (!ReadDibHeader(rec.FrameA, a) || !ReadDibHeader(rec.FrameB, b)) return false;
  if (a->height != b->height || a->width != b->width) return false;
  // Frames must be 24-bit, the mask 8-bit, all three of one size and with
  // every row inside its block.
  if (!ViewDib(rec.FrameA, 24, a) || !ViewDib(rec.FrameB, 24, b)) return false;
  if (!ViewDib(rec.Mask, 8, mask)) return false;
  return mask->width == a->width && mask->height == a->height;
}
}  // namespace

int16_t MergeDibs(MD4Record* record) {
  if (!record) return 1;
  record->ChangeMap = 0;
  DibView a, b, mask;
  if (!ViewInputs(*record, &a, &b, &mask)) return 1;

  // The map is the whole mask block, header and colour table included.
  MemVar mapHandle = 0;
  uint8_t* map = AllocPlain(mask.blockSize, &mapHandle);
  if (!map) return 1;
  std::memcpy(map, mask.base, mask.blockSize);
  record->ChangeMap = mapHandle;
  uint8_t* mapPixels = map + (mask.pixels - mask.base);

  const int32_t tolerance = record->Tolerance, statLimit = record->StatLimit;
  uint32_t above = 0, below = 0, within = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* pa = a.pixels + size_t(y) * a.rowLength;
    const uint8_t* pb = b.pixels + size_t(y) * a.rowLength;
    uint8_t* pm = mapPixels + size_t(y) * mask.rowLength;
    for (int32_t x = 0; x < a.width; ++x, pa += 3, pb += 3, ++pm) {
      bool changed = false;
      for (int k = 0; k < 3; ++k) {
        const int32_t d = int32_t(pa[k]) - int32_t(pb[k]);
        const int32_t magnitude = d < 0 ? -d : d;
        if (magnitude <= statLimit)
          ++within;
        else if (d < 0)
          ++below;
        else
          ++above;
        if (magnitude > tolerance) changed = true;
      }
      if (changed && *pm != kNotWatched) *pm = kChanged;
    }
  }
  record->CountAbove = above;
  record->CountBelow = below;
  record->CountWithin = within;
  return 0;
}
}  // namespace zr
