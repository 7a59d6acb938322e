#include "container/storage.h"

#include <algorithm>
#include <cstring>

#include "container/blockstore.h"
#include "container/prefix.h"
#include "container/segment.h"
#include "frame/blocks.h"
#include "platform/platform.h"

namespace zr {
namespace {
constexpr int64_t kMaxStored = 0x7FFFFFFF;
}  // namespace

namespace {
// Segment 1's new stored form, before it is placed in the image.
struct StoredForm {
  SegDescriptor d;              // the new descriptor
  const uint8_t* bytes;         // what goes to the segment's offset
  int64_t length;               // of them, before any plain table
  OwnedBlock coded;             // holds bytes when compressed
  int16_t blockLength;          // |BlockSize|
};

// The stored form of size bytes of source in either mode. 0, 124 (no block
// for the coded form, or a plain form too long for an image) or 129.
StatusCode ComputeStoredForm(const SegImage& img, CodecWorkspace* ws, const uint8_t* source, int32_t size,
                             bool compress, StoredForm* out) {
  // A block size of 0 cuts nothing into blocks and -32768 has no positive
  // twin: neither can carry content or a mode switch.
  if (!UsableBlockSize(img.d1.BlockSize)) return ST_BAD_SIZE;
  const int16_t bs = int16_t(BlockLength(img.d1.BlockSize));
  out->blockLength = bs;
  out->d = img.d1;
  out->d.ContentSize = size;
  out->d.BlockSize = compress ? int16_t(-bs) : bs;
  out->bytes = source;
  out->length = 0;
  if (size == 0) {
    out->d.StoredSize = 0;
  } else if (compress) {
    int32_t length = 0;
    MemVar h = 0;
    if (StatusCode st = EncodeSegBlocks(source, size, bs, ws, &h, &length)) return st;
    out->coded = OwnedBlock(h, LockBlock(h));
    out->bytes = out->coded.data();
    out->length = length;
    out->d.StoredSize = length;
  } else {
    int64_t total = size + TableBytes(size, bs);
    if (total > kMaxStored) return ST_NO_MEMORY;
    out->length = size;
    out->d.StoredSize = int32_t(total);
  }
  return ST_OK;
}

// Puts the stored form in segment 1's place: in the image block when it gets
// no longer, else in a new one. 0, 1 (emptying, the block cannot be shrunk)
// or 124, with the image and descriptors as they were on failure.
StatusCode PlaceStoredForm(SiloRecord* rec, const SegImage& img, const StoredForm& form) {
  const int32_t size = form.d.ContentSize;
  const int64_t newSize = img.seg1Offset + form.d.StoredSize + kTrailerSize;
  uint8_t* at;
  if (newSize <= img.imageSize) {
    if (size == 0) {
      // Emptying it only drops the image's tail; a refused shrink leaves
      // everything as it was.
      if (!ShrinkImage(rec, newSize)) return ST_SHRINK_FAILED;
      at = nullptr;
    } else {
      at = img.image + img.seg1Offset;
      std::memmove(at, form.bytes, size_t(form.length));
    }
  } else {
    MemVar h = 0;
    uint8_t* fresh = AllocImage(newSize, &h);
    if (!fresh) return ST_NO_MEMORY;
    std::memcpy(fresh, img.image, size_t(img.seg1Offset));
    at = fresh + img.seg1Offset;
    std::memcpy(at, form.bytes, size_t(form.length));
    SwapImage(rec, h);
  }
  const int16_t bs = form.blockLength;
  if (at && !Compressed(form.d)) PutPlainTable(at + size, size, bs, -(1 + int64_t(BlockCount(size, bs)) * bs));
  PutDesc(rec->Prefix, 1, form.d);
  // A block that stays longer than the image is harmless: its tail is no
  // part of the image.
  if (at && newSize < img.imageSize) (void)ShrinkImage(rec, newSize);
  return ST_OK;
}
}  // namespace

StatusCode StoreSegData(SiloRecord* rec, const uint8_t* source, int32_t size, bool compress) {
  if (size < 0) return ST_BAD_SIZE;
  SegImage img;
  StatusCode st = OpenSeg1(rec, &img);
  if (st) return st;
  StoredForm form;
  if ((st = ComputeStoredForm(img, rec->Workspace, source, size, compress, &form))) return st;
  if ((st = PlaceStoredForm(rec, img, form))) return st;
  StampNow(rec->Prefix);
  return ST_OK;
}

StatusCode ReadSegData(SiloRecord* rec, int32_t offset, int32_t length, uint8_t* dest) {
  if (offset < 0 || length < 0) return ST_BAD_RANGE;
  if (!plat::IsWritable(dest, size_t(length))) return ST_BAD_BUFFER;
  SegImage img;
  StatusCode st = OpenSeg1(rec, &img);
  if (st) return st;
  const SegDescriptor& d = img.d1;
  const int64_t end = int64_t(offset) + length;
  if (end > d.ContentSize) return ST_BAD_RANGE;  // also an offset past the end
  if (length == 0) return ST_OK;
  if (!Compressed(d)) {
    // What lies inside the stored bytes reads, even under a content size
    // that does not fit them.
    if (!Seg1PlainHolds(img, end)) return ST_BAD_SILO;
    std::memcpy(dest, img.image + img.seg1Offset + offset, size_t(length));
    return ST_OK;
  }
  if (offset == 0 && length == d.ContentSize) return ReadSegBlocks(rec, dest);
  return ReadSegBlockRange(rec, offset, length, dest);
}

StatusCode ReplaceSeg0Data(SiloRecord* rec, const uint8_t* source, int32_t size) {
  if (size < 0) return ST_BAD_SIZE;
  // Those images lack segment 1's bytes, which a new segment 0 would move.
  if (PartialLoad(rec)) return ST_SEG_NOT_LOADED;
  SegImage img;
  StatusCode st = OpenImage(rec, &img);
  if (st) return st;
  if (RecordSegCount(rec) < 1) return ST_BAD_SEG;
  const SegDescriptor& d = img.d0;
  if (size > 0 && !UsableBlockSize(d.BlockSize)) return ST_BAD_SIZE;
  const int64_t oldStored = d.StoredSize;
  const int64_t seg1Bytes = img.d1.StoredSize;
  uint8_t* const data = img.image + kPrefixSize;
  SegDescriptor nd = d;

  if (size == 0) {
    nd.ContentSize = 0;
    nd.StoredSize = 0;
    if (UsableBlockSize(d.BlockSize)) nd.BlockSize = int16_t(BlockLength(d.BlockSize));
    const int64_t newSize = kPrefixSize + seg1Bytes + kTrailerSize;
    // Rotated rather than moved down, so that a refused shrink can be undone.
    std::rotate(data, data + oldStored, data + oldStored + seg1Bytes);
    if (!ShrinkImage(rec, newSize)) {
      std::rotate(data, data + seg1Bytes, data + seg1Bytes + oldStored);
      return ST_SHRINK_FAILED;
    }
  } else {
    const int64_t stored = size + TableBytes(size, d.BlockSize);
    if (stored > kMaxStored) return ST_NO_MEMORY;
    nd.ContentSize = size;
    nd.StoredSize = int32_t(stored);
    const int64_t newSize = kPrefixSize + stored + seg1Bytes + kTrailerSize;
    uint8_t* at;
    if (stored <= oldStored) {
      at = data;
      std::memmove(at, source, size_t(size));
      if (stored < oldStored) std::memmove(at + stored, data + oldStored, size_t(seg1Bytes));
    } else {
      MemVar h = 0;
      uint8_t* fresh = AllocImage(newSize, &h);
      if (!fresh) return ST_NO_MEMORY;
      std::memcpy(fresh, img.image, kPrefixSize);
      at = fresh + kPrefixSize;
      std::memcpy(at, source, size_t(size));
      std::memcpy(at + stored, data + oldStored, size_t(seg1Bytes));
      SwapImage(rec, h);
    }
    PutPlainTable(at + size, size, d.BlockSize, size);
    if (stored < oldStored) (void)ShrinkImage(rec, newSize);
  }
  PutDesc(rec->Prefix, 0, nd);
  StampNow(rec->Prefix);
  return ST_OK;
}

void WriteBlockTable(SiloRecord* rec) {
  SegImage img;
  if (OpenSeg1(rec, &img)) return;
  const SegDescriptor& d = img.d1;
  if (d.ContentSize <= 0 || !PlainFits(d)) return;
  const int64_t b = BlockLength(d.BlockSize);
  PutPlainTable(img.image + img.seg1Offset + d.ContentSize, d.ContentSize, d.BlockSize,
                -(1 + int64_t(BlockCount(d)) * b));
}

StatusCode SetSegCompression(SiloRecord* rec, bool on) {
  SegImage img;
  StatusCode st = OpenSeg1(rec, &img);
  if (st) return st;
  const int16_t b = img.d1.BlockSize;
  // Only a real switch acts; an empty plain segment stays plain.
  if (!((b < 0 && !on) || (b > 0 && img.d1.ContentSize > 0 && on))) return ST_OK;
  MemVar h = 0;
  int32_t size = 0;
  if ((st = FetchSegData(rec, &h, &size))) return st;
  OwnedBlock block(h, LockBlock(h));
  return StoreSegData(rec, block.data(), size, on);
}

StatusCode ReadData(SiloRecord* rec, int16_t seg, int32_t offset, int32_t length, void* dest, int32_t destOffset) {
  uint8_t* to = HostAddress(dest, destOffset);
  if (seg != 0) return ReadSegData(rec, offset, length, to);
  // Segment 0 is read whole, whatever the length says: the buffer must hold
  // all of its content.
  SegImage img;
  StatusCode st = OpenImage(rec, &img);
  if (st) return st;
  if (!img.hasSeg0) return ST_BAD_SEG;
  if (!Seg0Readable(img)) return ST_BAD_SILO;
  if (!plat::IsWritable(to, size_t(img.d0.ContentSize))) return ST_BAD_BUFFER;
  if (img.d0.ContentSize > 0) std::memcpy(to, img.image + kPrefixSize, size_t(img.d0.ContentSize));
  return ST_OK;
}

StatusCode ReplaceData(SiloRecord* rec, const void* source, int32_t size, int16_t seg, bool compress) {
  if (size < 0) return ST_BAD_SIZE;
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (!plat::IsReadable(from, size_t(size))) return ST_BAD_BUFFER;
  if (seg == 0) return ReplaceSeg0Data(rec, from, size);
  return StoreSegData(rec, from, size, compress);
}

StatusCode SetDataCprs(SiloRecord* rec, int16_t seg, bool on) {
  if (seg == 0) return ST_OK;
  return SetSegCompression(rec, on);
}
}  // namespace zr
