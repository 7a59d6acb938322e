#include "frame/lifecycle.h"

#include <cstdio>
#include <cstring>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "frame/registry.h"
#include "platform/platform.h"

namespace zr {
int16_t OsTypeFrom(uint32_t platformId, uint32_t major, uint32_t minor) {
  constexpr uint32_t kNtFamily = 2;
  if (platformId == kNtFamily) return major > 4 ? 3 : 1;
  return minor == 0 ? 0 : 2;
}

namespace {
// The version text of a file: its fixed file version, or else the
// FileVersion string of the US English table (only when it names a company).
bool VersionOf(const char* path, char* text, size_t cap) {
  uint32_t size = plat::FileVersionInfoSize(path);
  if (size == 0) return false;
  OwnedBlock block = OwnedBlock::Zeroed(int64_t(size) + 1000);
  uint8_t* info = block.data();
  if (!info) return false;
  bool found = false;
  if (plat::FileVersionInfo(path, size, info)) {
    const void* v = nullptr;
    uint32_t len = 0;
    if (plat::VersionQueryValue(info, "\\", &v, &len) && len >= 16) {
      auto* fixed = static_cast<const uint8_t*>(v);
      uint32_t ms = Rd32(fixed + 8), ls = Rd32(fixed + 12);
      std::snprintf(text, cap, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
      found = true;
    } else if (plat::VersionQueryValue(info, "\\StringFileInfo\\040904B0\\CompanyName", &v, &len) &&
               plat::VersionQueryValue(info, "\\StringFileInfo\\040904B0\\FileVersion", &v, &len)) {
      auto* s = static_cast<const char*>(v);
      size_t n = 0;
      while (n < len && n + 1 < cap && s[n]) ++n;
      std::memcpy(text, s, n);
      text[n] = 0;
      found = true;
    }
  }
  return found;
}
}  // namespace

int16_t GetFileVersionText(const char* path, char* buffer) {
  if (!buffer) return 0;
  size_t capacity = std::strlen(buffer);
  char text[512];
  if (!path || !VersionOf(path, text, sizeof text)) {
    buffer[0] = 0;
    return 0;
  }
  size_t n = std::strlen(text);
  if (n <= capacity) {
    std::memcpy(buffer, text, n + 1);
    return 0;
  }
  // Too long: the first capacity characters, and the buffer keeps its own
  // terminator behind them.
  std::memcpy(buffer, text, capacity);
  return int16_t(n - capacity);
}

const char* VersionText() {
  uint8_t* p = LockBlock(Lib().VersionString);
  return p ? reinterpret_cast<const char*>(p) : "";
}

void LibraryStartup() {
  LibraryState& lib = Lib();
  std::memset(lib.OwnPath, 0, sizeof lib.OwnPath);
  if (!plat::OwnModulePath(lib.OwnPath, sizeof lib.OwnPath - 1)) lib.OwnPath[0] = 0;

  uint8_t* vs = AllocZeroed(200, &lib.VersionString);
  if (vs) {
    std::memset(vs, ' ', 199);  // the reader takes the string length as capacity
    vs[199] = 0;
    GetFileVersionText(lib.OwnPath, reinterpret_cast<char*>(vs));
  }

  plat::OsVersion v = plat::GetOsVersion();
  lib.OsType = OsTypeFrom(v.platformId, v.major, v.minor);

  lib.SlotCount = kSlotCount;
  for (int i = 1; i <= kSlotCount; ++i) lib.Slots[i] = Slot{int16_t(i), 0, nullptr};
  lib.IdCounter = 0;

  // A workspace that cannot be made is not reported: the engine then
  // refuses to work and blocks stay plain.
  (void)zr_InitWorkspace(&lib.Workspace, 32700);
}

void LibraryShutdown() {
  LibraryState& lib = Lib();
  for (int i = 1; i <= kSlotCount; ++i)
    if (lib.Slots[i].RecordBlock) ReleaseSiloById(lib.Slots[i].Record->SiloId);
  zr_FreeWorkspace(&lib.Workspace);
  FreeBlock(&lib.VersionString);
  plat::ReleaseParkedBlocks();
}
}  // namespace zr

extern "C" void zr_ProcessAttach() { zr::LibraryStartup(); }
extern "C" void zr_ProcessDetach() { zr::LibraryShutdown(); }
