// The container prefix, its segment descriptors and the serialized image
// around them.
//
// Image layout (offsets from the magic): the 68-byte prefix (scrambled in
// the image), segment 0's stored bytes, segment 1's stored bytes, and a
// 4-byte trailer (prefix bytes 8..11). A block may carry the image 4 bytes in,
// after a 4-byte length (a host string's block).
#pragma once

#include <cstdint>

#include "frame/registry.h"

namespace zr {
constexpr int kTrailerSize = 4;
constexpr int16_t kDefaultBlockSize = 32000;

struct SegDescriptor {
  int32_t DataOffset;
  int32_t StoredSize;
  int32_t ContentSize;
  uint16_t SegTag;
  int16_t BlockSize;  // negative: segment 1 is stored compressed
};
SegDescriptor GetDesc(const uint8_t* pfx, int seg);  // seg 0 or 1
void PutDesc(uint8_t* pfx, int seg, const SegDescriptor& d);

void NormaliseName(char* text);
void StampNow(uint8_t* pfx);
void NewRandomWords(uint8_t* pfx);
// 68 + the stored sizes of the segments below SegCount + 4 (64-bit, so that
// damaged sizes cannot wrap).
int64_t ImageSize(const uint8_t* pfx);
// |BlockSize|; 32768 for -32768, which no stored form can use.
inline int32_t BlockLength(int16_t blockSize) { return blockSize < 0 ? -int32_t(blockSize) : blockSize; }
// Blocks of a content: ceil(contentSize / |blockSize|); 0 for empty content
// or a block size of 0.
int32_t BlockCount(int32_t contentSize, int16_t blockSize);
inline int32_t BlockCount(const SegDescriptor& d) { return BlockCount(d.ContentSize, d.BlockSize); }

// The address of the image's magic, or nullptr. *magicOffset receives 0 or 4,
// *available the bytes of the block from the magic on.
uint8_t* LockImage(MemVar image, uint32_t* magicOffset = nullptr, uint32_t* available = nullptr);
// A plain block of exactly size bytes (at least 68) with "SILO" at its start.
uint8_t* AllocImage(int64_t size, MemVar* handle);
// Shrinks the image block in place to ImageSize when it is larger.
void TrimImage(SiloRecord* rec);
// Shrinks the image block in place so that it holds imageSize bytes from the
// magic. False when the system refused.
bool ShrinkImage(SiloRecord* rec, int64_t imageSize);

StatusCode WriteImagePrefix(MemVar image, uint8_t* pfx);
StatusCode ReadImagePrefix(MemVar image, uint8_t* dest68);

// The scramble of the prefix copy in an image (exposed for tests).
void ScramblePrefix(uint8_t* pfx68);
void UnscramblePrefix(uint8_t* pfx68);
}  // namespace zr
