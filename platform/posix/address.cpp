// POSIX address tests: ranges inside our own blocks are known good; anything
// else is checked against the process's mappings.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/blocks.h"

namespace plat {
namespace {
// True when every byte of [p, p + n) lies in mappings carrying permission
// perm ('r' or 'w').
bool MappedWith(const void* p, size_t n, char perm) {
  uintptr_t lo = reinterpret_cast<uintptr_t>(p);
  if (lo == 0) return false;
  uintptr_t hi = lo + n;
  if (hi < lo) return false;
  FILE* f = std::fopen("/proc/self/maps", "re");
  if (!f) return true;  // cannot tell: treat as accessible
  char line[512];
  uintptr_t cursor = lo;
  bool ok = false;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long a, b;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &a, &b, perms) != 3) continue;
    if (b <= cursor) continue;
    if (a > cursor) break;  // a hole
    if (std::strchr(perms, perm) == nullptr) break;
    cursor = b;
    if (cursor >= hi) {
      ok = true;
      break;
    }
  }
  std::fclose(f);
  return ok;
}
}  // namespace

bool IsReadable(const void* p, size_t n) {
  if (n == 0) return true;
  if (posix::InsideLiveBlock(p, n)) return true;
  return MappedWith(p, n, 'r');
}

bool IsWritable(void* p, size_t n) {
  if (n == 0) return true;
  if (posix::InsideLiveBlock(p, n)) return true;
  return MappedWith(p, n, 'w');
}
}  // namespace plat
