// The library's own block service: every Part allocates, addresses and frees
// memory blocks through these. Blocks are fixed, so an address stays valid
// until its block is freed.
#pragma once

#include <cstdint>

#include "zarvo2/types.h"

namespace zr {
// A block of size bytes (0 .. 2^31 - 1), zero-filled or of undefined content.
// Returns its address and writes its handle to *handle; both are 0 on failure.
uint8_t* AllocZeroed(int64_t size, MemVar* handle);
uint8_t* AllocPlain(int64_t size, MemVar* handle);
// Unlocks and frees the block when the handle is not 0; the variable becomes 0.
void FreeBlock(MemVar* handle);

// Locks a block that may come from outside; nullptr when it cannot be locked.
uint8_t* LockBlock(MemVar handle);
uint32_t BlockSize(MemVar handle);
}  // namespace zr
