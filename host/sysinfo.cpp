#include "host/sysinfo.h"

#include <cstring>

#include "frame/lifecycle.h"
#include "frame/registry.h"
#include "platform/platform.h"

namespace zr {
namespace {
constexpr int32_t kMax32 = 0x7FFFFFFF;
constexpr uint32_t kNtFamily = 2;
}  // namespace

int16_t GetDllPath(const char* moduleName, char* buffer) {
  if (!moduleName || !*moduleName) return 1;  // names no module
  char none[1] = {0};
  char* out = buffer ? buffer : none;
  return plat::ModulePath(moduleName, out, std::strlen(out)) ? 0 : 1;
}

void GetDllVersion(char* buffer) {
  if (!buffer) return;
  // Bounded like exeGetFileVersion: a short buffer gets the first
  // characters and keeps its own terminator.
  size_t capacity = std::strlen(buffer);
  const char* text = VersionText();
  size_t n = std::strlen(text);
  if (n <= capacity)
    std::memcpy(buffer, text, n + 1);
  else
    std::memcpy(buffer, text, capacity);
}

int16_t GetOsVersionInfo(int32_t* platform, int32_t* major, int32_t* minor, int32_t* build) {
  plat::OsVersion v = plat::GetOsVersion();
  if (platform) *platform = int32_t(v.platformId);
  if (major) *major = int32_t(v.major);
  if (minor) *minor = int32_t(v.minor);
  // Outside the NT family the high half repeats major and minor.
  if (build) *build = int32_t(v.platformId == kNtFamily ? v.build : v.build & 0xFFFF);
  return 0;
}

// Whole MiB, truncated. Counts beyond what 32 bits hold saturate instead of
// wrapping into a negative value that would read as failure.
int32_t MiBOf(uint64_t freeBytes) {
  uint64_t mib = freeBytes >> 20;
  return mib > uint64_t(kMax32) ? kMax32 : int32_t(mib);
}

// Whole KiB (1024 bytes), truncated and saturated the same way (at 2 TiB).
int32_t KiBOf(uint64_t freeBytes) {
  uint64_t kib = freeBytes >> 10;
  return kib > uint64_t(kMax32) ? kMax32 : int32_t(kib);
}

namespace {
bool FreeBytes(const char* path, uint64_t* bytes) {
  // Windows 95 has no extended query.
  return Lib().OsType != 0 && plat::DiskFreeBytes(path, bytes);
}
}  // namespace

int32_t DiskFreeMB(const char* path) {
  uint64_t bytes = 0;
  return FreeBytes(path, &bytes) ? MiBOf(bytes) : -1;
}

int32_t DiskFreeKB(const char* path) {
  uint64_t bytes = 0;
  return FreeBytes(path, &bytes) ? KiBOf(bytes) : -1;
}

int16_t ZuluDif() {
  int64_t now = plat::TimeNow();  // one reading for both conversions
  plat::CalendarTime utc{}, local{};
  if (!plat::UtcTime(now, &utc) || !plat::LocalTime(now, &local)) return 0;
  int d = utc.hour - local.hour;
  if (d < 0) d += 24;
  return int16_t(d);
}
}  // namespace zr
