// What the segment operations share: the checked view of a container's image,
// the block size rules and the swap of an image block.
#pragma once

#include <cstdint>

#include "container/prefix.h"
#include "frame/registry.h"

namespace zr {
// The largest block length the codec and the 16-bit descriptor field carry.
constexpr int32_t kMaxBlockLength = 32767;

// Content can only be cut into blocks of 1 .. 32767 bytes.
inline bool UsableBlockSize(int16_t blockSize) {
  int32_t b = BlockLength(blockSize);
  return b >= 1 && b <= kMaxBlockLength;
}
// Compressed mode: a negative BlockSize. 0 counts as plain.
inline bool Compressed(const SegDescriptor& d) { return d.BlockSize < 0; }

// A container's image against its block: the block holds, from the magic,
// the bytes the container's mode holds (ImageSize for a whole container), and
// no held segment has a negative StoredSize. The loads make sure of this and
// every operation keeps it, so a segment's stored bytes always lie inside the
// block. Whether a segment's content and table fit its stored bytes is asked
// only by the operations that touch that segment (the checks below), so that
// damage to one segment never stops the other.
struct SegImage {
  uint8_t* image;        // the magic
  uint32_t available;    // bytes of the block from the magic on
  int64_t imageSize;     // ImageSize
  int64_t seg1Offset;    // 68 + StoredSize of segment 0
  bool hasSeg0;          // SegCount is 1 or more
  bool hasSeg1;          // SegCount is 2 (or more)
  SegDescriptor d0, d1;  // all zero for a segment beyond SegCount
};
// 122 when the record has no image or its block does not hold what the
// container's mode holds.
StatusCode OpenImage(SiloRecord* rec, SegImage* out);
// OpenImage, then 134 when the container has no segment 1.
StatusCode OpenSeg1(SiloRecord* rec, SegImage* out);

// Segment 0's content lies inside its stored bytes (it can be read whole).
bool Seg0Readable(const SegImage& img);
// The bytes [0, end) of a plain segment 1's content lie inside its stored bytes.
inline bool Seg1PlainHolds(const SegImage& img, int64_t end) { return end <= img.d1.StoredSize; }
// A content and (while it holds content) its plain table fit the stored bytes.
bool PlainFits(const SegDescriptor& d);

// Table length of a content cut into blocks: 4 * BlockCount + 4.
inline int64_t TableBytes(int32_t contentSize, int16_t blockSize) {
  return 4 * int64_t(BlockCount(contentSize, blockSize)) + 4;
}

// A host range: an address plus a signed offset, as the exports receive them.
inline const uint8_t* HostAddress(const void* base, int32_t offset) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(base) + uintptr_t(intptr_t(offset)));
}
inline uint8_t* HostAddress(void* base, int32_t offset) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(base) + uintptr_t(intptr_t(offset)));
}

// Makes a new block the record's image and frees the old one.
void SwapImage(SiloRecord* rec, MemVar newImage);

// Writes the plain block table of a content of contentSize bytes at table:
// entry i is -(1 + i * |blockSize|); the last is lastEntry.
void PutPlainTable(uint8_t* table, int32_t contentSize, int16_t blockSize, int64_t lastEntry);
}  // namespace zr
