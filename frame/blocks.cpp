/*
 * Wraps the platform's global memory calls so that a block is allocated and locked in one step,
 * and unlocked and freed in another. A failed allocation leaves both address and handle at zero.
 */
#include "frame/blocks.h"

#include "platform/platform.h"

namespace zr {
namespace {
uint8_t* Alloc(int64_t size, MemVar* handle, bool zeroed) {
  *handle = 0;
  // Tested while still 64 bits wide: -1 cast to uint32_t would ask for 4294967295 bytes.
  if (size < 0 || size > 0x7FFFFFFF) return nullptr;
  MemVar h = plat::GlobalAllocBlock(uint32_t(size), zeroed);
  if (!h) return nullptr;
  auto* p = static_cast<uint8_t*>(plat::GlobalLockBlock(h));
  if (!p) {
    plat::GlobalFreeBlock(h);
    return nullptr;
  }
  *handle = h;
  return p;
}
}  // namespace

uint8_t* AllocZeroed(int64_t size, MemVar* handle) { return Alloc(size, handle, true); }
uint8_t* AllocPlain(int64_t size, MemVar* handle) { return Alloc(size, handle, false); }

void FreeBlock(MemVar* handle) {
  if (*handle) {
    plat::GlobalUnlockBlock(*handle);
    plat::GlobalFreeBlock(*handle);
  }
  *handle = 0;
}

uint8_t* LockBlock(MemVar handle) {
  return handle ? static_cast<uint8_t*>(plat::GlobalLockBlock(handle)) : nullptr;
}

uint32_t BlockSize(MemVar handle) { return handle ? plat::GlobalSizeBlock(handle) : 0; }
}  // namespace zr
