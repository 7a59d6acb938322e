#include "frame/hostblocks.h"

#include <cstring>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/platform.h"

namespace zr {
MemVar TauAlloc(int32_t size, int16_t plain) {
  MemVar h = 0;
  if (plain == 0)
    AllocZeroed(size, &h);
  else
    AllocPlain(size, &h);
  return h;
}

int32_t TauFree(MemVar handle) {
  FreeBlock(&handle);
  return 0;
}

int16_t TauIsValidBuffer(void* address, int32_t length) {
  // As the system's own test answers a length of 0: no byte to fault on,
  // whatever the address.
  if (length == 0) return ZRV2_TRUE;
  if (!address || length < 0) return ZRV2_FALSE;
  return plat::IsWritable(address, size_t(length)) ? ZRV2_TRUE : ZRV2_FALSE;
}

int16_t TauIsValidMemVar(MemVar handle) { return LockBlock(handle) ? ZRV2_TRUE : ZRV2_FALSE; }

void* TauMemVarPtr(MemVar handle) { return LockBlock(handle); }

int32_t TauMemVarSize(MemVar handle) { return int32_t(BlockSize(handle)); }

void* TauMemCopy(void* dst, int32_t dstOffset, const void* src, int32_t srcOffset, int32_t count) {
  auto* d = static_cast<uint8_t*>(dst) + dstOffset;
  // A count of 0 or less copies nothing; overlapping ranges copy as if
  // through a temporary.
  if (count > 0) std::memmove(d, static_cast<const uint8_t*>(src) + srcOffset, size_t(count));
  return d;
}

int16_t TauCompare(const void* a, const void* b, int16_t length) {
  if (length <= 0) return 0;
  int r = std::memcmp(a, b, size_t(length));
  return int16_t(r < 0 ? -1 : r > 0 ? 1 : 0);
}

uintptr_t TauBStrHandle(uintptr_t* variable) {
  if (!variable || *variable == 0) return 0;
  auto* chars = reinterpret_cast<uint8_t*>(*variable);
  *variable = 0;
  uint8_t* block = chars - 4;
  // The block: the 4-byte length, the characters and their 2-byte terminator.
  uint32_t size = 4 + Rd32(block) + 2;
  MemVar h = plat::AdoptForeignBlock(block, size);
  return h;
}
}  // namespace zr
