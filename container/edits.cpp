/*
 * Changes stored content at a position or to a new size, mostly in segment 1; segment 0 can only
 * be replaced whole. Segment 1 edits open and check the segment before they touch anything.
 * Compressed content is rebuilt in a work buffer and handed to StoreSegData; plain content is
 * mostly moved inside the image, while an insert takes the buffer route in either mode. In-place
 * edits put the new descriptor into the record's prefix first, because the table and the trim that
 * follow work from the record.
 */
#include "container/edits.h"

#include <algorithm>
#include <cstring>

#include "container/blockstore.h"
#include "container/prefix.h"
#include "container/segment.h"
#include "container/storage.h"
#include "frame/blocks.h"
#include "platform/platform.h"

namespace zr {
namespace {
// Sizes and ends are summed in 64 bits and held against this before they are narrowed to the
// 32-bit descriptor fields.
constexpr int64_t kMaxContent = 0x7FFFFFFF;

// Segment 1, whole and sound, or a status: an edit of a damaged segment
// changes nothing.
StatusCode OpenWholeSeg1(SiloRecord* rec, SegImage* img) {
  StatusCode st = OpenSeg1(rec, img);
  return st ? st : CheckSeg1(*img);
}

// Sets segment 1's content size to size (at most its current one) in place,
// with the plain table behind it, and trims the block.
void ShrinkPlain(SiloRecord* rec, const SegImage& img, int32_t size) {
  // The content's first size bytes must already be final, since the table lands right behind them.
  // With size 1000 and blocks of 300 there are 4 blocks, so the table takes 20 bytes and
  // StoredSize becomes 1020.
  SegDescriptor d = img.d1;
  d.ContentSize = size;
  d.StoredSize = int32_t(size + TableBytes(size, d.BlockSize));
  // The descriptor goes in before the trim, which takes the image size from the prefix.
  PutDesc(rec->Prefix, 1, d);
  WriteBlockTable(rec);
  TrimImage(rec);
}
}  // namespace

StatusCode ResizeSegData(SiloRecord* rec, int32_t size) {
  if (rec->ImageHandle == 0) return ST_OK;
  SegImage img;
  StatusCode st = OpenWholeSeg1(rec, &img);
  if (st) return st;
  SegDescriptor d = img.d1;
  // Emptying comes before the block size test, so a segment whose block size is unusable can still
  // be emptied.
  if (size == 0) {
    // The stored bytes stay until the segment is next stored anew.
    d.ContentSize = 0;
    PutDesc(rec->Prefix, 1, d);
    TrimImage(rec);
    return ST_OK;
  }
  if (size < 0 || !UsableBlockSize(d.BlockSize)) return ST_BAD_SIZE;
  const int32_t old = d.ContentSize;

  if (Compressed(d)) {
    OwnedBlock buf = OwnedBlock::Plain(size);
    if (!buf) return ST_NO_MEMORY;
    // Growing from 100 to 150 keeps 100 bytes and clears 50; shrinking to 60 reads only 60 and
    // clears none.
    const int32_t keep = std::min(old, size);
    if ((st = ReadSegData(rec, 0, keep, buf.data()))) return st;
    std::memset(buf.data() + keep, 0, size_t(size - keep));
    return StoreSegData(rec, buf.data(), size, true);
  }

  if (old > 0 && size <= old) {
    ShrinkPlain(rec, img, size);
    return ST_OK;
  }
  // The content and its new table: 70000 bytes in blocks of 32000 make 3 blocks, so 70000 + 16.
  const int64_t stored = size + TableBytes(size, d.BlockSize);
  if (stored > kMaxContent) return ST_NO_MEMORY;
  MemVar h = 0;
  // The old image stays in place until the new one is filled, so a refused allocation changes
  // nothing. The trailer's room is reserved here; WriteImagePrefix fills it.
  uint8_t* fresh = AllocImage(img.seg1Offset + stored + kTrailerSize, &h);
  if (!fresh) return ST_NO_MEMORY;
  // Carries over the prefix and segment 0 unchanged. The prefix copy in the image may lag behind
  // the record's, which is the current one.
  std::memcpy(fresh, img.image, size_t(img.seg1Offset));
  uint8_t* content = fresh + img.seg1Offset;
  std::memcpy(content, img.image + img.seg1Offset, size_t(old));
  std::memset(content + old, 0, size_t(size - old));
  // Frees the old block, so img.image is dead from here on. The swap must precede WriteBlockTable,
  // which reaches the image through the record.
  SwapImage(rec, h);
  d.ContentSize = size;
  d.StoredSize = int32_t(stored);
  PutDesc(rec->Prefix, 1, d);
  WriteBlockTable(rec);
  return ST_OK;
}

StatusCode WriteSeg1Data(SiloRecord* rec, const uint8_t* source, int32_t length, int32_t position) {
  SegImage img;
  StatusCode st = OpenWholeSeg1(rec, &img);
  if (st) return st;
  if (position < 0) return ST_BAD_RANGE;
  if (length <= 0) {
    StampNow(rec->Prefix);
    return ST_OK;
  }
  const int32_t old = img.d1.ContentSize;
  // A write never shortens the content. With 100 bytes stored, 50 bytes at 80 end at 130, while 50
  // bytes at 10 leave the end at 100.
  const int64_t end64 = std::max<int64_t>(int64_t(position) + length, old);
  if (end64 > kMaxContent) return ST_BAD_RANGE;
  const int32_t end = int32_t(end64);

  if (Compressed(img.d1)) {
    if (!UsableBlockSize(img.d1.BlockSize)) return ST_BAD_SIZE;
    OwnedBlock buf = OwnedBlock::Plain(end);
    if (!buf) return ST_NO_MEMORY;
    if ((st = ReadSegData(rec, 0, old, buf.data()))) return st;
    // Only a write that starts beyond the old end leaves a gap: from 100 bytes, a write at 120
    // clears bytes 100 to 119.
    if (position > old) std::memset(buf.data() + old, 0, size_t(position - old));
    std::memcpy(buf.data() + position, source, size_t(length));
    if ((st = StoreSegData(rec, buf.data(), end, true))) return st;
  } else {
    if (end > old) {
      // The grown image comes with its table.
      if ((st = ResizeSegData(rec, end))) return st;
      // ResizeSegData has put the image into another block, so the view must be taken again before
      // writing through it. The resize also cleared everything past the old end, which covers a
      // gap before position.
      if ((st = OpenWholeSeg1(rec, &img))) return st;
      std::memmove(img.image + img.seg1Offset + position, source, size_t(length));
    } else {
      // Within the content the image keeps its size: the write goes in place.
      std::memmove(img.image + img.seg1Offset + position, source, size_t(length));
      WriteBlockTable(rec);
    }
  }
  // Reached only after the write succeeded, so a failed one keeps the old stamp.
  StampNow(rec->Prefix);
  return ST_OK;
}

StatusCode WriteData(SiloRecord* rec, int16_t seg, const void* source, int32_t sourceOffset, int32_t length,
                     int32_t position) {
  const uint8_t* from = HostAddress(source, sourceOffset);
  // Segment 0 is replaced whole and position is ignored; any other seg value goes to segment 1.
  if (seg == 0) {
    if (length < 0) return ST_BAD_SIZE;
    if (!plat::IsReadable(from, size_t(length))) return ST_BAD_BUFFER;
    return ReplaceSeg0Data(rec, from, length);
  }
  // With length 0 or less the source is never read, so its address is not tested.
  if (length > 0 && !plat::IsReadable(from, size_t(length))) return ST_BAD_BUFFER;
  return WriteSeg1Data(rec, from, length, position);
}

StatusCode InsertData(SiloRecord* rec, const void* source, int32_t sourceOffset, int32_t length, int16_t seg,
                      int32_t position) {
  // Only segment 1 takes edits at a position.
  if (seg != 1) return ST_BAD_SEG;
  // A negative offset or position counts as nothing to do and reports success, before the
  // container is even opened.
  if (sourceOffset < 0 || position < 0) return ST_OK;
  if (length < 0) return ST_BAD_RANGE;
  SegImage img;
  StatusCode st = OpenWholeSeg1(rec, &img);
  if (st) return st;
  const uint8_t* from = HostAddress(source, sourceOffset);
  if (!plat::IsReadable(from, size_t(length))) return ST_BAD_BUFFER;
  const bool compress = img.d1.BlockSize <= 0;
  const int32_t old = img.d1.ContentSize;
  // The second term wins when the insert starts past the end: with 100 bytes stored, 10 bytes at
  // 150 give 160, but at 40 they give 110. A length of 0 past the end still grows the content to
  // position.
  const int64_t total64 = std::max<int64_t>(int64_t(old) + length, int64_t(position) + length);
  if (total64 > kMaxContent) return ST_BAD_RANGE;
  const int32_t total = int32_t(total64);

  OwnedBlock buf = OwnedBlock::Plain(total);
  if (!buf) return ST_NO_MEMORY;
  uint8_t* b = buf.data();
  if (position >= old) {
    if ((st = ReadSegData(rec, 0, old, b))) return st;
    std::memset(b + old, 0, size_t(position - old));
  } else {
    if ((st = ReadSegData(rec, 0, position, b))) return st;
    // The tail is read straight to its shifted place. With 100 bytes stored and 10 inserted at 40,
    // bytes 40 to 99 land at 50 to 109, leaving the hole that the source fills.
    if ((st = ReadSegData(rec, position, old - position, b + position + length))) return st;
  }
  if (length > 0) std::memcpy(b + position, from, size_t(length));
  return StoreSegData(rec, b, total, compress);
}

StatusCode DeleteData(SiloRecord* rec, int32_t position, int32_t length) {
  SegImage img;
  StatusCode st = OpenWholeSeg1(rec, &img);
  if (st) return st;
  if (position < 0) return ST_BAD_RANGE;
  const int32_t old = img.d1.ContentSize;
  if (length <= 0 || position >= old) return ST_OK;
  // Clips the range to the content without forming position + length, which could overflow. With
  // 100 bytes stored, deleting 50 at 90 removes 10 and leaves 90.
  const int32_t count = std::min(length, old - position);
  const int32_t rest = old - count;
  if (rest == 0) {
    // The stored bytes and the mode stay until the segment is stored anew.
    SegDescriptor d = img.d1;
    d.ContentSize = 0;
    PutDesc(rec->Prefix, 1, d);
    TrimImage(rec);
    return ST_OK;
  }
  if (Compressed(img.d1)) {
    if (!UsableBlockSize(img.d1.BlockSize)) return ST_BAD_SIZE;
    OwnedBlock buf = OwnedBlock::Plain(rest);
    // The work buffer's refusal has always shown as the read's buffer status.
    if (!buf) return ST_BAD_BUFFER;
    if ((st = ReadSegData(rec, 0, position, buf.data()))) return st;
    // The two reads skip the deleted range, so the buffer holds the joined content.
    if ((st = ReadSegData(rec, position + count, old - position - count, buf.data() + position))) return st;
    return StoreSegData(rec, buf.data(), rest, true);
  }
  uint8_t* content = img.image + img.seg1Offset;
  // Source and target may overlap, hence memmove. The gap must close before ShrinkPlain, whose
  // table would otherwise overwrite tail bytes not yet moved.
  std::memmove(content + position, content + position + count, size_t(old - position - count));
  ShrinkPlain(rec, img, rest);
  return ST_OK;
}

StatusCode SetDataSize(SiloRecord* rec, int16_t seg, int32_t size) {
  // A size for segment 0 is accepted without effect; any other seg value resizes segment 1.
  if (seg == 0) return ST_OK;
  return ResizeSegData(rec, size);
}
}  // namespace zr
