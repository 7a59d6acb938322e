// The packed DIBs of motion detection (24-bit frames, 8-bit masks and change
// maps) as seen through their blocks. Every header field that decides where
// pixels are read or written is checked against the block's real size, since
// masks and frames arrive from the host and may be anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/dib_header.h"
#include "zarvo2/types.h"

namespace zr {

struct DibView {
  uint8_t* base = nullptr;    // the locked block
  uint32_t blockSize = 0;
  int32_t width = 0;          // biWidth
  int32_t height = 0;         // biHeight
  uint16_t bitCount = 0;      // biBitCount
  uint8_t* pixels = nullptr;  // first stored row: 40 + 4 x biClrUsed
  size_t rowLength = 0;       // ((width x bitCount) + 31) / 32 x 4; 0 without rows
};

// Locks the block and reads its header. False when the handle cannot be
// locked or the block cannot hold a 40-byte header.
bool ReadDibHeader(MemVar handle, DibView* view);

// ReadDibHeader, then: biBitCount is bitCount, width and height are not
// negative, and the colour table and all rows lie inside the block. The
// arithmetic runs in 64 bits, so huge fields cannot wrap into a small area.
bool ViewDib(MemVar handle, uint16_t bitCount, DibView* view);
}  // namespace zr
