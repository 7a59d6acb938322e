#include "support/loader.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zrbb {
namespace {
#if defined(_WIN64)
// In a 64-bit process a handle or an address may lie above 4 GB, but a young
// process has its heaps below, where a value cut to 32 bits still works. So
// before the library is loaded the address space below 4 GB is reserved and
// the heaps' free space there used up: from then on every block the library
// allocates, and every buffer of the program, lies above 4 GB.
void TakeLowMemory() {
  constexpr uintptr_t k4G = uintptr_t(1) << 32;
  for (uintptr_t p = 0x10000; p < k4G;) {
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(reinterpret_cast<void*>(p), &info, sizeof info)) break;
    uintptr_t start = reinterpret_cast<uintptr_t>(info.BaseAddress), end = start + info.RegionSize;
    if (end > k4G) end = k4G;
    const uintptr_t first = (start + 0xFFFF) & ~uintptr_t(0xFFFF);  // reservations start on 64 KB
    if (info.State == MEM_FREE && end > first)
      VirtualAlloc(reinterpret_cast<void*>(first), end - first, MEM_RESERVE, PAGE_NOACCESS);
    p = end > start ? end : start + 0x10000;
  }
  // Blocks of falling sizes until each size lands high; the low ones stay
  // taken for the life of the process.
  for (size_t size : {size_t(65536), size_t(4096), size_t(256), size_t(16)}) {
    for (int i = 0; i < (1 << 20); ++i) {
      void* g = GlobalAlloc(GMEM_FIXED, size);
      if (!g || reinterpret_cast<uintptr_t>(g) >= k4G) {
        if (g) GlobalFree(g);
        break;
      }
    }
    for (int i = 0; i < (1 << 20); ++i) {
      void* m = std::malloc(size);
      if (!m || reinterpret_cast<uintptr_t>(m) >= k4G) {
        std::free(m);
        break;
      }
    }
  }
}
#endif

void* Handle() {
  static void* h = [] {
#if defined(_WIN64)
    TakeLowMemory();
#endif
#if defined(_WIN32)
    void* p = reinterpret_cast<void*>(LoadLibraryA(ZRV2_LIBRARY_PATH));
#else
    void* p = dlopen(ZRV2_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    if (!p) {
      std::fprintf(stderr, "cannot load %s\n", ZRV2_LIBRARY_PATH);
      std::exit(2);
    }
    return p;
  }();
  return h;
}
}  // namespace

const char* LibraryPath() { return ZRV2_LIBRARY_PATH; }

void* Symbol(const char* name) {
  static std::map<std::string, void*> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
#if defined(_WIN32)
  void* p = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Handle()), name));
#else
  void* p = dlsym(Handle(), name);
#endif
  if (!p) {
    std::fprintf(stderr, "export %s not found in %s\n", name, ZRV2_LIBRARY_PATH);
    std::exit(2);
  }
  cache[name] = p;
  return p;
}
}  // namespace zrbb
