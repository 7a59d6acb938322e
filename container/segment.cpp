#include "container/segment.h"

#include "frame/blocks.h"
#include "frame/bytes.h"

namespace zr {
namespace {
// A segment's content and (while it holds content) its table fit its stored
// bytes. A compressed segment's blocks are checked by the readers.
bool Fits(const SegDescriptor& d, bool compressed) {
  if (d.StoredSize < 0 || d.ContentSize < 0) return false;
  if (d.ContentSize == 0) return true;
  if (compressed) return UsableBlockSize(d.BlockSize) && d.StoredSize >= TableBytes(d.ContentSize, d.BlockSize);
  return int64_t(d.StoredSize) >= d.ContentSize + TableBytes(d.ContentSize, d.BlockSize);
}
}  // namespace

StatusCode OpenImage(SiloRecord* rec, SegImage* out) {
  uint32_t available = 0;
  uint8_t* img = rec ? LockImage(rec->ImageHandle, nullptr, &available) : nullptr;
  if (!img) return ST_BAD_SILO;
  int16_t segCount = RecordSegCount(rec);
  SegImage v{};
  v.image = img;
  v.available = available;
  v.hasSeg1 = segCount >= 2;
  if (segCount >= 1) v.d0 = GetDesc(rec->Prefix, 0);
  if (v.hasSeg1) v.d1 = GetDesc(rec->Prefix, 1);
  // A partial load (mode 1 or 2) holds no segment 1 bytes, and in mode 2 no
  // segment 0 bytes either; only what it holds is checked.
  const bool partial = rec->Mode == kModeSeg0 || rec->Mode == kModePrefixOnly;
  // Segment 0 is never compressed: its table is always the plain one.
  if (!Fits(v.d0, false) || (!partial && !Fits(v.d1, Compressed(v.d1)))) return ST_BAD_SILO;
  v.imageSize = ImageSize(rec->Prefix);
  const int64_t held = rec->Mode == kModeSeg0         ? kPrefixSize + int64_t(v.d0.StoredSize)
                       : rec->Mode == kModePrefixOnly ? int64_t(kPrefixSize)
                                                      : v.imageSize;
  if (held > int64_t(available)) return ST_BAD_SILO;
  v.seg1Offset = kPrefixSize + int64_t(v.d0.StoredSize);
  *out = v;
  return ST_OK;
}

void SwapImage(SiloRecord* rec, MemVar newImage) {
  MemVar old = rec->ImageHandle;
  rec->ImageHandle = newImage;
  FreeIfAny(&old);
}

void PutPlainTable(uint8_t* table, int32_t contentSize, int16_t blockSize, int64_t lastEntry) {
  int32_t n = BlockCount(contentSize, blockSize);
  int64_t b = BlockLength(blockSize);
  for (int32_t i = 0; i < n; ++i) Wr32(table + 4 * int64_t(i), uint32_t(-(1 + int64_t(i) * b)));
  Wr32(table + 4 * int64_t(n), uint32_t(lastEntry));
}
}  // namespace zr
