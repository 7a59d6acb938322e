// win32 memory blocks: the system's global memory. Fixed blocks have a handle
// equal to their address.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
HGLOBAL H(MemVar h) { return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h)); }
}  // namespace

MemVar GlobalAllocBlock(uint32_t size, bool zeroed) {
  if (seam::detail::ShouldFailAllocation()) return 0;
  HGLOBAL g = GlobalAlloc(zeroed ? GPTR : GMEM_FIXED, size);
  if (!g) return 0;
  uint8_t pattern;
  if (!zeroed && seam::detail::PlainFill(&pattern)) std::memset(g, pattern, size);
  seam::detail::NoteAlloc();
  return static_cast<MemVar>(reinterpret_cast<uintptr_t>(g));
}

void* GlobalLockBlock(MemVar h) { return h ? GlobalLock(H(h)) : nullptr; }

void GlobalUnlockBlock(MemVar h) {
  if (h) GlobalUnlock(H(h));
}

uint32_t GlobalSizeBlock(MemVar h) {
  if (!h) return 0;
  SIZE_T n = GlobalSize(H(h));
#if defined(_WIN64)
  // A host's block beyond 4 GB reads as its first 4 GB - 1, never as less
  // than a 32-bit size can say nor as more than it holds.
  if (n > 0xFFFFFFFFu) return 0xFFFFFFFFu;
#endif
  return static_cast<uint32_t>(n);
}

bool GlobalShrinkInPlace(MemVar h, uint32_t newSize) {
  if (!h || newSize > GlobalSizeBlock(h)) return false;
  if (seam::detail::ShouldFailAllocation()) return false;
  // Without GMEM_MOVEABLE a fixed block is resized in place or not at all.
  HGLOBAL g = GlobalReAlloc(H(h), newSize, 0);
  return g == H(h);
}

void GlobalFreeBlock(MemVar h) {
  if (!h) return;
  if (GlobalFree(H(h)) == nullptr) seam::detail::NoteFree();
}

MemVar AdoptForeignBlock(void* address, uint32_t) {
  return static_cast<MemVar>(reinterpret_cast<uintptr_t>(address));
}

bool IsReadable(const void* p, size_t n) { return n == 0 || !IsBadHugeReadPtr(p, n); }
bool IsWritable(void* p, size_t n) { return n == 0 || !IsBadWritePtr(p, n); }
}  // namespace plat
