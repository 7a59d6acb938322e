// POSIX: modules, versions, OS version, disk space, clock, upper case and
// the message sink.
// 64-bit counts on 32-bit builds too (statvfs of a large disk).
#define _FILE_OFFSET_BITS 64

#include <dlfcn.h>
#include <link.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/seams.h"

#ifndef ZRV2_VERSION_TEXT
// Used when the build defines no version; FileVersionInfo then reports four zero words.
#define ZRV2_VERSION_TEXT "0.0.0.0"
#endif

namespace plat {
namespace {
// Links and relative parts are resolved where realpath can; otherwise the path is copied as given.
// At most capacity bytes are copied and the terminator goes after them, so the buffer must hold
// capacity + 1 bytes.
bool CopyPath(const char* from, char* buffer, size_t capacity) {
  if (!from) return false;
  char resolved[PATH_MAX];
  const char* p = realpath(from, resolved) ? resolved : from;
  size_t n = std::strlen(p);
  if (n > capacity) n = capacity;
  std::memcpy(buffer, p, n);
  buffer[n] = 0;
  return true;
}

// There are no version resources here. The library's own file carries the
// version it was built with, presented the way a version resource's root
// block is laid out (file version words at offsets 8 and 12).
constexpr uint32_t kFixedInfoSize = 52;
// Both sides have been through realpath, so a link or a relative spelling of the library's path
// still matches.
bool IsOwnFile(const char* path) {
  char own[PATH_MAX], other[PATH_MAX];
  if (!path || !OwnModulePath(own, sizeof own - 1)) return false;
  if (!realpath(path, other)) return false;
  return std::strcmp(own, other) == 0;
}
// Lowest byte first whatever the host's order: 0x00010000 is stored as 00 00 01 00.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

bool OwnModulePath(char* buffer, size_t capacity) {
  Dl_info info;
  // The address of a function in this module makes dladdr name the file that holds this code, not
  // the main program.
  if (!dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) || !info.dli_fname) return false;
  return CopyPath(info.dli_fname, buffer, capacity);
}

bool ModulePath(const char* moduleName, char* buffer, size_t capacity) {
  if (!moduleName || !*moduleName) return false;
  void* h = dlopen(moduleName, RTLD_LAZY | RTLD_LOCAL);
  if (!h) return false;
  struct link_map* map = nullptr;
  bool ok = dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name;
  // Copied before dlclose, since the name belongs to the link map and may go away with the handle.
  if (ok) ok = CopyPath(map->l_name, buffer, capacity);
  dlclose(h);
  return ok;
}

uint32_t FileVersionInfoSize(const char* path) { return IsOwnFile(path) ? kFixedInfoSize : 0; }

bool FileVersionInfo(const char* path, uint32_t size, void* data) {
  if (size < kFixedInfoSize || !IsOwnFile(path)) return false;
  unsigned v[4] = {0, 0, 0, 0};
  // Parts missing from the text stay 0.
  std::sscanf(ZRV2_VERSION_TEXT, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
  uint8_t* p = static_cast<uint8_t*>(data);
  std::memset(p, 0, kFixedInfoSize);
  PutLe32(p + 0, 0xFEEF04BDu);
  PutLe32(p + 4, 0x00010000u);
  PutLe32(p + 8, (v[0] & 0xFFFF) << 16 | (v[1] & 0xFFFF));
  PutLe32(p + 12, (v[2] & 0xFFFF) << 16 | (v[3] & 0xFFFF));
  return true;
}

bool VersionQueryValue(const void* data, const char* subBlock, const void** value, uint32_t* length) {
  // Only the root block, a single backslash, can be queried. The result points into the caller's
  // data, so it lives no longer than that.
  if (!data || !subBlock || std::strcmp(subBlock, "\\") != 0) return false;
  *value = data;
  *length = kFixedInfoSize;
  return true;
}

OsVersion GetOsVersion() {
  uint32_t v[4];
  if (seam::detail::OsVersionOverride(v)) return {v[0], v[1], v[2], v[3]};
  // The kernel's release "major.minor.patch", reported as an NT-family system.
  OsVersion r{2, 0, 0, 0};
  struct utsname u;
  if (uname(&u) == 0) {
    unsigned a = 0, b = 0, c = 0;
    // Parsing stops at the first mismatch: "6.8.0-45-generic" gives 6, 8 and 0.
    std::sscanf(u.release, "%u.%u.%u", &a, &b, &c);
    r.major = a;
    r.minor = b;
    r.build = c;
  }
  return r;
}

bool DiskFreeBytes(const char* path, uint64_t* freeToCaller) {
  switch (seam::detail::DiskFreeOverride(freeToCaller)) {
    case 1: return true;
    case 2: return false;
    default: break;
  }
  if (!path) return false;
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize; both are widened
  // before multiplying so the product keeps 64 bits.
  struct statvfs s;
  if (statvfs(path, &s) != 0) return false;
  *freeToCaller = uint64_t(s.f_bavail) * uint64_t(s.f_frsize);
  return true;
}

uint32_t TickCount() {
  uint32_t t;
  if (seam::detail::TickOverride(&t)) return t;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds: 5 s and 250000000 ns give 5250. The cast wraps to 0 after about 49.7 days, so
  // compare ticks by unsigned difference.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

int64_t TimeNow() {
  int64_t t;
  if (seam::detail::TimeOverride(&t)) return t;
  return int64_t(std::time(nullptr));
}

namespace {
// Values keep the struct tm bases, years from 1900 and months from 0: March 2024 is year 124,
// month 2.
void Fill(const struct tm& tm, CalendarTime* out) {
  out->year = tm.tm_year;
  out->month = tm.tm_mon;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
}
}  // namespace

bool UtcTime(int64_t t, CalendarTime* out) {
  time_t tt = time_t(t);
  struct tm tm;
  if (!gmtime_r(&tt, &tm)) return false;
  Fill(tm, out);
  return true;
}

bool LocalTime(int64_t t, CalendarTime* out) {
  int offset;
  // The override is in minutes: 120 moves t by 7200 seconds, and the UTC split then yields local
  // fields.
  if (seam::detail::LocalOffset(&offset)) return UtcTime(t + int64_t(offset) * 60, out);
  time_t tt = time_t(t);
  struct tm tm;
  if (!localtime_r(&tt, &tm)) return false;
  Fill(tm, out);
  return true;
}

void ToUpperAnsi(char* text) {
  // Only a to z change, whatever the locale; bytes above 127 stay as they are, and null text is
  // left alone.
  for (; text && *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

void ShowMessage(const char* text, const char* caption) {
  // A capture takes the message before the environment is consulted, so it works even when the
  // route is None.
  if (seam::detail::CaptureMessage(text, caption)) return;
  if (ParseMessageRoute(std::getenv("ZRV2_MESSAGES")) == MessageRoute::None) return;
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
}
}  // namespace plat
