// The DLL unloaded by its host right after a store coded on worker threads,
// loaded again, and unloaded for good: no code may run in it once it is gone.
// Its workers stay parked for a while after a store, each holding the DLL, so
// a host's unload leaves it loaded until the last of them leaves, which then
// unloads it. (The shared library's workers end with their jobs; nothing of
// it outlives a store.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/loader.h"
#include "support/tempdir.h"
#if defined(_WIN32)
#include <windows.h>

namespace {
void* Load(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
void* Find(void* m, const char* name) { return reinterpret_cast<void*>(GetProcAddress(HMODULE(m), name)); }
void Unload(void* m) { FreeLibrary(HMODULE(m)); }
bool Loaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }
unsigned Processors() {
  DWORD_PTR mine = 0, system = 0;
  unsigned n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system))
    for (; mine; mine &= mine - 1) ++n;
  return n;
}

bool UnloadedWithin(const std::string& path, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (Loaded(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Stores content compressed in a new container of the library at m and reads
// it back whole: true when the bytes come back.
bool StoreAndReadBack(void* m, const std::vector<uint8_t>& content) {
  auto create = reinterpret_cast<decltype(&zrv2_CreateSilo)>(Find(m, "zrv2_CreateSilo"));
  auto replace = reinterpret_cast<decltype(&zrv2_ReplaceData)>(Find(m, "zrv2_ReplaceData"));
  auto read = reinterpret_cast<decltype(&zrv2_ReadData)>(Find(m, "zrv2_ReadData"));
  auto release = reinterpret_cast<decltype(&zrv2_ReleaseSilo)>(Find(m, "zrv2_ReleaseSilo"));
  if (!create || !replace || !read || !release) return false;
  SiloId id = 0;
  if (create("unload", 0, 0, 2, &id) != 0) return false;
  const int32_t n = int32_t(content.size());
  std::vector<uint8_t> back(content.size());
  const bool ok = replace(id, 0, content.data(), n, 1, 1) == 0 && read(id, 0, 1, 0, n, back.data(), 0) == 0 &&
                  back == content;
  release(id);
  return ok;
}

TEST(LibraryUnload, RightAfterThreadedStores) {
  zrtest::TempDir dir;
  // A copy under a name of its own, so that this test's loads and unloads are
  // the only ones it sees.
  const std::string copy = dir.File("unload.dll");
  std::filesystem::copy_file(zrbb::LibraryPath(), copy);
  // Three megabytes that code well: six threads' worth of work.
  std::vector<uint8_t> content(3 << 20);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t("stored on worker threads "[i % 25] + i / 40000 % 3);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    void* m = Load(copy);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(StoreAndReadBack(m, content));
    Unload(m);
    // Workers of the store hold the DLL for a while; loading it again
    // meanwhile gets that same DLL, which works on.
    if (Processors() > 1) {
      EXPECT_TRUE(Loaded(copy));
    }
  }
  // The last worker to leave unloads it; after that it loads afresh.
  EXPECT_TRUE(UnloadedWithin(copy, std::chrono::seconds(30)));
  void* m = Load(copy);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(StoreAndReadBack(m, content));
  Unload(m);
  EXPECT_TRUE(UnloadedWithin(copy, std::chrono::seconds(30)));
}
}  // namespace
#endif
