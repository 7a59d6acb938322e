// What the segment operations share: the checked view of a container's image,
// the block size rules and the swap of an image block.
#pragma once

#include <cstdint>

#include "container/prefix.h"
#include "frame/registry.h"

namespace zr {
// The largest block length the codec and the 16-bit descriptor field carry.
constexpr int32_t kMaxBlockLength = 32767;

// |BlockSize|; 32768 for -32768, which no stored form can use.
inline int32_t BlockLength(int16_t blockSize) { return blockSize < 0 ? -int32_t(blockSize) : blockSize; }
// Content can only be cut into blocks of 1 .. 32767 bytes.
inline bool UsableBlockSize(int16_t blockSize) {
  int32_t b = BlockLength(blockSize);
  return b >= 1 && b <= kMaxBlockLength;
}
// Compressed mode: a negative BlockSize. 0 counts as plain.
inline bool Compressed(const SegDescriptor& d) { return d.BlockSize < 0; }

// A container's image, checked against its block and its descriptors: the
// block holds ImageSize bytes from the magic, no size is negative, each
// segment's content and table fit its stored bytes. Everything the segment
// operations address lies inside the block once this has passed.
struct SegImage {
  uint8_t* image;        // the magic
  uint32_t available;    // bytes of the block from the magic on
  int64_t imageSize;     // ImageSize
  int64_t seg1Offset;    // 68 + StoredSize of segment 0
  bool hasSeg1;          // SegCount is 2 (or more)
  SegDescriptor d0, d1;  // d1 is all zero without segment 1
};
// 122 when the record has no image or the image does not pass the checks.
StatusCode OpenImage(SiloRecord* rec, SegImage* out);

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
