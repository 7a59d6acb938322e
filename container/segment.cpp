/*
 * Builds the view of a container's image that segment operations work from, and supplies the fit
 * tests, the block swap and the plain table. OpenImage compares the record's prefix with the real
 * size of the block and fills the view only if the held bytes are there. The view points into the
 * block, so it is dead once SwapImage has replaced that block.
 */
#include "container/segment.h"

#include "frame/blocks.h"
#include "frame/bytes.h"

namespace zr {
bool PlainFits(const SegDescriptor& d) {
  if (d.StoredSize < 0 || d.ContentSize < 0) return false;
  // Empty content needs no table, so even a StoredSize of 0 fits.
  if (d.ContentSize == 0) return true;
  return int64_t(d.StoredSize) >= d.ContentSize + TableBytes(d.ContentSize, d.BlockSize);
}

bool Seg0Readable(const SegImage& img) {
  return img.hasSeg0 && img.d0.ContentSize >= 0 && img.d0.ContentSize <= img.d0.StoredSize;
}

StatusCode OpenImage(SiloRecord* rec, SegImage* out) {
  uint32_t available = 0;
  uint8_t* img = rec ? LockImage(rec->ImageHandle, nullptr, &available) : nullptr;
  if (!img) return ST_BAD_SILO;
  int16_t segCount = RecordSegCount(rec);
  SegImage v{};
  v.image = img;
  v.available = available;
  v.hasSeg0 = segCount >= 1;
  v.hasSeg1 = segCount >= 2;
  if (v.hasSeg0) v.d0 = GetDesc(rec->Prefix, 0);
  if (v.hasSeg1) v.d1 = GetDesc(rec->Prefix, 1);
  // A partial load (mode 1 or 2) holds no segment 1 bytes, and in mode 2 no
  // segment 0 bytes either.
  const bool whole = !PartialLoad(rec);
  // In a partial load segment 1's size goes untested, as none of its bytes are needed.
  if (v.d0.StoredSize < 0 || (whole && v.d1.StoredSize < 0)) return ST_BAD_SILO;
  v.imageSize = ImageSize(rec->Prefix);
  const int64_t held = rec->Mode == kModeSeg0         ? kPrefixSize + int64_t(v.d0.StoredSize)
                       : rec->Mode == kModePrefixOnly ? int64_t(kPrefixSize)
                                                      : v.imageSize;
  if (held > int64_t(available)) return ST_BAD_SILO;
  // Without a segment 0 its descriptor is all zero, which puts segment 1 at 68.
  v.seg1Offset = kPrefixSize + int64_t(v.d0.StoredSize);
  *out = v;
  return ST_OK;
}

StatusCode OpenSeg1(SiloRecord* rec, SegImage* out) {
  StatusCode st = OpenImage(rec, out);
  if (st) return st;
  // The view is filled even when this reports a missing segment 1.
  return out->hasSeg1 ? ST_OK : ST_BAD_SEG;
}

void SwapImage(SiloRecord* rec, MemVar newImage) {
  MemVar old = rec->ImageHandle;
  // newImage must not be the current handle, or the block just installed would be freed.
  rec->ImageHandle = newImage;
  FreeBlock(&old);
}

// Needs TableBytes of room. For 700 bytes in blocks of 300 it writes -1, -301, -601 and then
// lastEntry; empty content gets lastEntry alone.
void PutPlainTable(uint8_t* table, int32_t contentSize, int16_t blockSize, int64_t lastEntry) {
  int32_t n = BlockCount(contentSize, blockSize);
  int64_t b = BlockLength(blockSize);
  for (int32_t i = 0; i < n; ++i) Wr32(table + 4 * int64_t(i), uint32_t(-(1 + int64_t(i) * b)));
  Wr32(table + 4 * int64_t(n), uint32_t(lastEntry));
}
}  // namespace zr
