#include "support/loader.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zrbb {
namespace {
void* Handle() {
  static void* h = [] {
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
