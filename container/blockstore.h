// The compressed stored form of segment 1: its blocks back to back, each coded
// or plain, then a table of BlockCount + 1 signed 32-bit entries. Entry i is
// 1 + the offset of block i within the stored bytes, positive for a coded
// block (the coded block without its 2-byte header), negative for a plain
// one; the last entry is 1 + the length of the block bytes. The plain stored
// form has the same shape, every entry negative and a last entry of
// -(1 + BlockCount * |BlockSize|); the readers here read both.
#pragma once

#include <cstdint>

#include "container/segment.h"
#include "frame/registry.h"

namespace zr {
// Cuts size bytes of content into blocks of blockLength (1 .. 32767) and codes
// each; a block stays coded only when its coded form, header included, is
// shorter than the block. *out receives a new block (the caller's) holding the
// stored form, *length its length (the block may be longer). 0, or 124 with
// nothing allocated. A size of 0 or less produces nothing and returns 0.
// A large content is coded on worker threads as well, which have ended when
// this returns; the stored form is the same bytes whatever the threads, and a
// worker that cannot be had (its buffers, its thread) is only done without.
StatusCode EncodeSegBlocks(const uint8_t* content, int32_t size, int32_t blockLength, CodecWorkspace* ws,
                           MemVar* out, int32_t* length);

// Segment 1's stored form as the readers see it.
struct StoredBlocks {
  const uint8_t* stored;  // the stored bytes
  const uint8_t* table;   // the block table behind the block bytes
  int64_t dataLength;     // bytes before the table
  int32_t count;          // BlockCount
  int32_t blockLength;    // |BlockSize|
  int32_t contentSize;
};
// Where segment 1's stored form puts its blocks and table, from its descriptor
// alone (dataLength is negative when the table does not fit).
StoredBlocks SegBlocks(const SegImage& img);

// Plain length of block i.
inline int32_t BlockPlainLength(const StoredBlocks& sb, int32_t i) {
  return i == sb.count - 1 ? sb.contentSize - i * sb.blockLength : sb.blockLength;
}

// Segment 1 whole, as an edit needs it: a plain content and its table fit the
// stored bytes, or every entry of a compressed table places its block inside
// the block bytes. 0, 122 or 134 (no segment 1). Coded blocks are not decoded.
StatusCode CheckSeg1(const SegImage& img);

// All blocks of segment 1, decoded straight into dest (ContentSize bytes).
StatusCode ReadSegBlocks(SiloRecord* rec, uint8_t* dest);
// length bytes of segment 1 from content position q (0 <= q, q + length <=
// ContentSize): only the blocks that cover the range are decoded.
StatusCode ReadSegBlockRange(SiloRecord* rec, int32_t q, int32_t length, uint8_t* dest);

// The exports' operations (segment already checked by the frame).
StatusCode SiloToHDta(SiloRecord* rec, int16_t seg, MemVar* outBlock, int32_t* outSize);
StatusCode SiloToPDta(SiloRecord* rec, int16_t seg, uint8_t* dest);
}  // namespace zr
