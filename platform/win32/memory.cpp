// win32 memory blocks: the system's global memory. Fixed blocks have a handle
// equal to their address.
//
// A large block that the system hands out fresh costs a page fault on every
// first touch of each of its pages, and the system gives a large block back to
// the OS as soon as it is freed. A host that frees the change map of one frame
// and has the next one made would pay that on every frame, so the last few
// large fixed blocks freed here are parked instead: still allocated from the
// system's view, but no block for the library or the host (lock fails, size is
// 0). The next allocation of exactly the same size takes one back, warm.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
HGLOBAL H(MemVar h) { return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h)); }

// Blocks below this size come from the heap's own free lists, warm already.
constexpr uint32_t kParkFrom = 256 * 1024;
// Enough slots for all that one compressed store frees at once: each worker's
// coding buffers and the calling thread's pair room (eight blocks on eight
// threads), the large blocks of the stored form, and a few to spare for the
// frames' change maps. With fewer, every store gave some of them back and
// faulted them in afresh on the next.
constexpr int kParkSlots = 12;
constexpr uint32_t kParkBytes = 48u * 1024 * 1024;

struct Parked {
  MemVar handle;
  uint32_t size;
  uint32_t age;  // larger is newer
};

// Allocations may come from worker threads while an export holds the library
// lock, so the slots have a lock of their own, held for a few loads and stores
// (and the free of a block given up to make room).
class ParkedBlocks {
 public:
  // Takes a parked block of exactly size bytes; 0 when there is none.
  MemVar Take(uint32_t size) {
    if (size < kParkFrom) return 0;
    Guard g(busy_);
    int best = -1;
    for (int i = 0; i < kParkSlots; ++i)
      if (slots_[i].handle && slots_[i].size == size && (best < 0 || slots_[i].age > slots_[best].age)) best = i;
    if (best < 0) return 0;
    const MemVar h = slots_[best].handle;
    bytes_ -= slots_[best].size;
    slots_[best] = Parked{};
    return h;
  }

  // Parks h, a fixed block of size bytes, or frees it when it is not kept;
  // the oldest parked blocks are freed to make room.
  void Park(MemVar h, uint32_t size) {
    if (size < kParkFrom || size > kParkBytes) {
      GlobalFree(H(h));
      return;
    }
    Guard g(busy_);
    for (;;) {
      int free = -1, oldest = -1;
      for (int i = 0; i < kParkSlots; ++i) {
        if (!slots_[i].handle)
          free = i;
        else if (oldest < 0 || slots_[i].age < slots_[oldest].age)
          oldest = i;
      }
      if (free >= 0 && bytes_ + size <= kParkBytes) {
        slots_[free] = Parked{h, size, ++clock_};
        bytes_ += size;
        return;
      }
      GlobalFree(H(slots_[oldest].handle));
      bytes_ -= slots_[oldest].size;
      slots_[oldest] = Parked{};
    }
  }

  bool Holds(MemVar h) {
    if (!h) return false;
    Guard g(busy_);
    for (const Parked& p : slots_)
      if (p.handle == h) return true;
    return false;
  }

  void Release() {
    Guard g(busy_);
    for (Parked& p : slots_)
      if (p.handle) GlobalFree(H(p.handle));
    for (Parked& p : slots_) p = Parked{};
    bytes_ = 0;
  }

 private:
  struct Guard {
    explicit Guard(std::atomic_flag& f) : flag(f) {
      while (flag.test_and_set(std::memory_order_acquire)) Sleep(0);
    }
    ~Guard() { flag.clear(std::memory_order_release); }
    std::atomic_flag& flag;
  };
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  Parked slots_[kParkSlots] = {};
  uint32_t bytes_ = 0, clock_ = 0;
};

constinit ParkedBlocks g_parked;  // usable before any constructor runs

// True for a block whose handle is its address (GMEM_FIXED): only those are
// ever parked, as only those are what the library allocates.
bool IsFixed(MemVar h) {
  void* p = GlobalLock(H(h));
  if (!p) return false;
  GlobalUnlock(H(h));
  return p == H(h);
}
}  // namespace

MemVar GlobalAllocBlock(uint32_t size, bool zeroed) {
  if (seam::detail::ShouldFailAllocation()) return 0;
  HGLOBAL g = nullptr;
  MemVar kept = g_parked.Take(size);
  // A parked block the host freed behind our back (with the system's own
  // call) no longer has its size: it is forgotten, not used.
  if (kept && static_cast<uint32_t>(GlobalSize(H(kept))) == size) {
    g = H(kept);
    if (zeroed) std::memset(g, 0, size);
  } else {
    g = GlobalAlloc(zeroed ? GPTR : GMEM_FIXED, size);
  }
  if (!g) return 0;
  uint8_t pattern;
  if (!zeroed && seam::detail::PlainFill(&pattern)) std::memset(g, pattern, size);
  seam::detail::NoteAlloc();
  return static_cast<MemVar>(reinterpret_cast<uintptr_t>(g));
}

void* GlobalLockBlock(MemVar h) { return h && !g_parked.Holds(h) ? GlobalLock(H(h)) : nullptr; }

void GlobalUnlockBlock(MemVar h) {
  if (h && !g_parked.Holds(h)) GlobalUnlock(H(h));
}

uint32_t GlobalSizeBlock(MemVar h) {
  if (!h || g_parked.Holds(h)) return 0;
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
  if (!h || g_parked.Holds(h)) return;  // a parked block is freed already
  const uint32_t size = GlobalSizeBlock(h);
  if (size >= kParkFrom && IsFixed(h)) {
    seam::detail::NoteFree();
    g_parked.Park(h, size);
    return;
  }
  if (GlobalFree(H(h)) == nullptr) seam::detail::NoteFree();
}

void ReleaseParkedBlocks() { g_parked.Release(); }

MemVar AdoptForeignBlock(void* address, uint32_t) {
  return static_cast<MemVar>(reinterpret_cast<uintptr_t>(address));
}

bool IsReadable(const void* p, size_t n) { return n == 0 || !IsBadHugeReadPtr(p, n); }
bool IsWritable(void* p, size_t n) { return n == 0 || !IsBadWritePtr(p, n); }
}  // namespace plat
