// POSIX memory blocks: a table of 32-bit handles over heap blocks. Handles are
// never 0 and never reused, so a freed or unknown handle is recognised.
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/posix/blocks.h"
#include "platform/seams.h"

namespace plat {
namespace {
struct Entry {
  uint8_t* address;
  uint32_t size;
  bool foreign;
};
struct Table {
  std::unordered_map<MemVar, Entry> byHandle;
  std::map<uintptr_t, MemVar> byAddress;  // start address -> handle
  MemVar next = 0x00010000u;
};
Table& T() {
  static Table* t = new Table;  // outlives every static destructor
  return *t;
}
MemVar NewHandle() {
  Table& t = T();
  MemVar h = t.next++;
  if (t.next == 0) t.next = 0x00010000u;
  return h;
}
Entry* Find(MemVar h) {
  auto it = T().byHandle.find(h);
  return it == T().byHandle.end() ? nullptr : &it->second;
}
}  // namespace

MemVar GlobalAllocBlock(uint32_t size, bool zeroed) {
  if (seam::detail::ShouldFailAllocation()) return 0;
  // Exactly the size asked (a zero-size block still gets a distinct address),
  // so that the sanitizers see any access past a block's end.
  size_t n = size ? size_t(size) : 1;
  uint8_t* p = static_cast<uint8_t*>(zeroed ? std::calloc(n, 1) : std::malloc(n));
  if (!p) return 0;
  uint8_t pattern;
  if (!zeroed && seam::detail::PlainFill(&pattern)) std::memset(p, pattern, n);
  MemVar h = NewHandle();
  T().byHandle[h] = Entry{p, size, false};
  T().byAddress[reinterpret_cast<uintptr_t>(p)] = h;
  seam::detail::NoteAlloc();
  return h;
}

void* GlobalLockBlock(MemVar h) {
  Entry* e = Find(h);
  return e ? e->address : nullptr;
}

void GlobalUnlockBlock(MemVar) {}

uint32_t GlobalSizeBlock(MemVar h) {
  Entry* e = Find(h);
  return e ? e->size : 0;
}

bool GlobalShrinkInPlace(MemVar h, uint32_t newSize) {
  Entry* e = Find(h);
  if (!e || newSize > e->size) return false;
  if (seam::detail::ShouldFailAllocation()) return false;
  e->size = newSize;  // the memory stays where it is
  return true;
}

void GlobalFreeBlock(MemVar h) {
  Entry* e = Find(h);
  if (!e) return;
  T().byAddress.erase(reinterpret_cast<uintptr_t>(e->address));
  if (!e->foreign) {
    std::free(e->address);
    seam::detail::NoteFree();
  }
  T().byHandle.erase(h);
}

// The heap keeps freed memory warm by itself, so nothing is parked here.
void ReleaseParkedBlocks() {}

MemVar AdoptForeignBlock(void* address, uint32_t size) {
  if (!address) return 0;
  MemVar h = NewHandle();
  T().byHandle[h] = Entry{static_cast<uint8_t*>(address), size, true};
  T().byAddress[reinterpret_cast<uintptr_t>(address)] = h;
  return h;
}

namespace posix {
bool InsideLiveBlock(const void* p, size_t n) {
  auto& m = T().byAddress;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  auto it = m.upper_bound(a);
  if (it == m.begin()) return false;
  --it;
  const Entry* e = Find(it->second);
  if (!e || e->foreign) return false;
  uintptr_t start = it->first;
  return a - start <= e->size && n <= e->size - (a - start);
}
}  // namespace posix
}  // namespace plat
