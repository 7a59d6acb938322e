// Measuring and copying packed DIBs held in memory blocks.
#pragma once

#include <cstdint>

#include "frame/dib_header.h"
#include "zarvo2/types.h"

namespace zr {

// The DIB's size in bytes: header, colour table and pixels. Writes the image
// size into biSizeImage unless the DIB is run-length coded. 0 when the block
// cannot be locked or the DIB cannot be measured; 4 when the header is not 40
// bytes. (The exported documentation lists every case.)
int32_t DibSize(MemVar dib);

// A new plain block holding the DIB's first DibSize bytes; 0 when there is no
// measurable DIB, when the DIB claims more bytes than its block holds, or when
// the new block cannot be had.
MemVar MakeDuplicateDib(MemVar dib);

// A new plain block of the block's own size holding all of it; 0 when the
// block cannot be locked or the new block cannot be had.
MemVar DibCopy(MemVar block);
}  // namespace zr
