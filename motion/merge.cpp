// The masked merge: two frames compared channel by channel into a fresh copy
// of the mask, with brightness statistics over the whole picture.
#include <cstring>

#include "frame/blocks.h"
#include "motion/dib.h"
#include "motion/isa.h"
#include "motion/kernels.h"
#include "motion/motion.h"
#include "platform/platform.h"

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

// A difference of two bytes lies in -255 .. 255, so any limit below 0 acts
// as -1 and any above 255 as 255.
uint8_t ByteLimit(int32_t limit) { return uint8_t(limit < 0 ? 0 : limit > 255 ? 255 : limit); }
}  // namespace

void MergeScalar(const MergeJob& job, MergeCounts* counts) {
  for (size_t y = 0; y < job.height; ++y)
    MergeRowTail(job, job.a + y * job.frameStride, job.b + y * job.frameStride, job.mask + y * job.maskStride,
                 job.map + y * job.maskStride, 0, counts);
}

int16_t MergeDibs(MD4Record* record) {
  if (!record) return 1;
  record->ChangeMap = 0;
  DibView a, b, mask;
  if (!ViewInputs(*record, &a, &b, &mask)) return 1;

  // The map is the whole mask block, header and colour table included: the
  // kernels write its rows, the rest is copied here.
  MemVar mapHandle = 0;
  uint8_t* map = AllocPlain(mask.blockSize, &mapHandle);
  if (!map) return 1;
  const size_t pixelOffset = size_t(mask.pixels - mask.base);
  const size_t rowsEnd = pixelOffset + mask.rowLength * size_t(mask.height);
  std::memcpy(map, mask.base, pixelOffset);
  std::memcpy(map + rowsEnd, mask.base + rowsEnd, mask.blockSize - rowsEnd);
  record->ChangeMap = mapHandle;

  MergeJob job;
  job.a = a.pixels;
  job.b = b.pixels;
  job.frameStride = a.rowLength;
  job.mask = mask.pixels;
  job.map = map + pixelOffset;
  job.maskStride = mask.rowLength;
  job.width = size_t(a.width);
  job.height = size_t(a.height);
  job.tolerance = ByteLimit(record->Tolerance);
  job.everyWatched = record->Tolerance < 0;
  job.statLimit = ByteLimit(record->StatLimit);

  // A frame without pixels has nothing to compare, however many rows of no
  // bytes its header claims: the map is the mask's copy, the counts are 0.
  MergeCounts counts;
  if (job.width == 0) job.height = 0;
  plat::CountWork(job.height);
  switch (ActiveIsa()) {
#if ZRV2_MOTION_X86
    case Isa::kAvx512:  // the merge has no 512-bit kernel
    case Isa::kAvx2: MergeAvx2(job, &counts); break;
    case Isa::kSse41: MergeSse41(job, &counts); break;
    case Isa::kSse2: MergeSse2(job, &counts); break;
#endif
    default: MergeScalar(job, &counts); break;
  }

  // Every channel is counted once: over, under, or within the limit. With a
  // negative StatLimit a difference of 0 counts as over and none as within.
  const uint32_t channels = 3 * uint32_t(job.width) * uint32_t(job.height);
  if (record->StatLimit < 0) {
    record->CountAbove = channels - counts.less;
    record->CountBelow = counts.less;
    record->CountWithin = 0;
  } else {
    record->CountAbove = counts.greater;
    record->CountBelow = counts.less;
    record->CountWithin = channels - counts.greater - counts.less;
  }
  return 0;
}
}  // namespace zr
