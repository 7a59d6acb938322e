// win32: modules, versions, OS version, disk space, clock, upper case and
// message boxes.
#include <windows.h>

#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
// The buffer must have room for capacity + 1 bytes, because the terminator can land at
// buffer[capacity]. A path that is too long is cut, and the result is still true: with capacity
// 260 and a 300-character path the call returns 261, n becomes 260 and buffer[260] is set to 0.
// The explicit terminator matters, as Windows XP leaves a cut path without one.
bool ModuleFileName(HMODULE m, char* buffer, size_t capacity) {
  DWORD n = GetModuleFileNameA(m, buffer, static_cast<DWORD>(capacity + 1));
  if (n == 0) return false;
  if (n > capacity) n = static_cast<DWORD>(capacity);
  buffer[n] = 0;
  return true;
}
}  // namespace

bool OwnModulePath(char* buffer, size_t capacity) {
  HMODULE m = GetModuleHandleA("zarvo2.dll");
  // Linked into another module (the white-box tests): the module holding us,
  // whose image starts at the allocation that holds this function (the way
  // that works on every Windows, where GetModuleHandleEx needs XP).
  if (!m) {
    MEMORY_BASIC_INFORMATION info;
    // VirtualQuery returns the number of bytes it filled in, so a short count means failure. For a
    // loaded image the allocation base is also its module handle.
    if (VirtualQuery(reinterpret_cast<const void*>(&OwnModulePath), &info, sizeof info) != sizeof info ||
        !info.AllocationBase)
      return false;
    m = static_cast<HMODULE>(info.AllocationBase);
  }
  return ModuleFileName(m, buffer, capacity);
}

bool ModulePath(const char* moduleName, char* buffer, size_t capacity) {
  HMODULE m = LoadLibraryA(moduleName);
  // Null is LoadLibraryA's failure; values up to 32 were error codes under 16-bit Windows.
  if (reinterpret_cast<uintptr_t>(m) <= 32) return false;
  bool ok = ModuleFileName(m, buffer, capacity);
  // Released only after the path has been read, since this may be the last reference and the
  // handle would then name no module.
  FreeLibrary(m);
  return ok;
}

uint32_t FileVersionInfoSize(const char* path) {
  DWORD dummy = 0;
  return GetFileVersionInfoSizeA(path, &dummy);
}

bool FileVersionInfo(const char* path, uint32_t size, void* data) {
  return GetFileVersionInfoA(path, 0, size, data) != 0;
}

bool VersionQueryValue(const void* data, const char* subBlock, const void** value, uint32_t* length) {
  LPVOID v = nullptr;
  UINT len = 0;
  // On failure the caller's value and length stay untouched. On success the value points into
  // data, so it lasts only as long as that block does.
  if (!VerQueryValueA(data, subBlock, &v, &len) || !v) return false;
  *value = v;
  *length = len;
  return true;
}

OsVersion GetOsVersion() {
  uint32_t v[4];
  if (seam::detail::OsVersionOverride(v)) return {v[0], v[1], v[2], v[3]};
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  // Must be set before the call: GetVersionExA tells from it which form of the structure it was
  // given.
  info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
  GetVersionExA(&info);
  return {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

bool DiskFreeBytes(const char* path, uint64_t* freeToCaller) {
  switch (seam::detail::DiskFreeOverride(freeToCaller)) {
    case 1: return true;
    case 2: return false;
    default: break;
  }
  ULARGE_INTEGER caller, total, all;
  // The first figure is what the calling user may still use, which under a disk quota can be less
  // than the free space of the whole volume.
  if (!GetDiskFreeSpaceExA(path, &caller, &total, &all)) return false;
  *freeToCaller = caller.QuadPart;
  return true;
}

// Milliseconds in 32 bits, wrapping to 0 after about 49.7 days. Unsigned subtraction stays right
// across one wrap: from 0xFFFFFF00 to 0x100 is 0x200, or 512 ms.
uint32_t TickCount() {
  uint32_t t;
  if (seam::detail::TickOverride(&t)) return t;
  return GetTickCount();
}

namespace {
// The fields keep the C runtime's bases: March 2024 gives year 124 and month 2. A null tm, the
// runtime's answer to a time it cannot convert, gives false and leaves out unchanged.
bool Fill(const struct tm* tm, CalendarTime* out) {
  if (!tm) return false;
  out->year = tm->tm_year;
  out->month = tm->tm_mon;
  out->day = tm->tm_mday;
  out->hour = tm->tm_hour;
  out->minute = tm->tm_min;
  out->second = tm->tm_sec;
  return true;
}
}  // namespace

#if defined(_WIN64)
// Every x64 C runtime has the 64-bit time functions (and no 32-bit ones).
int64_t TimeNow() {
  int64_t t;
  if (seam::detail::TimeOverride(&t)) return t;
  return static_cast<int64_t>(_time64(nullptr));
}

bool UtcTime(int64_t t, CalendarTime* out) {
  __time64_t tt = t;
  return Fill(_gmtime64(&tt), out);
}

bool LocalTime(int64_t t, CalendarTime* out) {
  int offset;
  // The override is in minutes and is added before a plain UTC conversion: an offset of 90 turns t
  // = 0 into 5400, which reads as 01:30.
  if (seam::detail::LocalOffset(&offset)) return UtcTime(t + int64_t(offset) * 60, out);
  __time64_t tt = t;
  return Fill(_localtime64(&tt), out);
}
#else
// The C runtime's 64-bit time functions (msvcrt.dll from Windows XP on),
// found when first needed; a runtime without them (Windows 2000) gets the
// 32-bit ones, which end in 2038.
namespace {
using Time64Fn = __time64_t(__cdecl*)(__time64_t*);
using Tm64Fn = struct tm*(__cdecl*)(const __time64_t*);
struct Crt64 {
  Time64Fn time64 = nullptr;
  Tm64Fn gmtime64 = nullptr, localtime64 = nullptr;
};
const Crt64& Crt() {
  static const Crt64 crt = [] {
    Crt64 c;
    HMODULE m = GetModuleHandleA("msvcrt.dll");
    if (!m) return c;
    c.time64 = reinterpret_cast<Time64Fn>(reinterpret_cast<void*>(GetProcAddress(m, "_time64")));
    c.gmtime64 = reinterpret_cast<Tm64Fn>(reinterpret_cast<void*>(GetProcAddress(m, "_gmtime64")));
    c.localtime64 = reinterpret_cast<Tm64Fn>(reinterpret_cast<void*>(GetProcAddress(m, "_localtime64")));
    return c;
  }();
  return crt;
}

bool Broken(int64_t t, Tm64Fn f64, struct tm* (__cdecl* f32)(const __time32_t*), CalendarTime* out) {
  if (f64) {
    __time64_t tt = t;
    return Fill(f64(&tt), out);
  }
  // Without this check the cast would wrap: 0x80000000, one second past the 32-bit limit, would
  // turn negative and come out as a date in 1901.
  if (t < 0 || t > 0x7FFFFFFF) return false;
  __time32_t tt = static_cast<__time32_t>(t);
  return Fill(f32(&tt), out);
}
}  // namespace

int64_t TimeNow() {
  int64_t t;
  if (seam::detail::TimeOverride(&t)) return t;
  if (Crt().time64) return static_cast<int64_t>(Crt().time64(nullptr));
  return static_cast<int64_t>(_time32(nullptr));
}

bool UtcTime(int64_t t, CalendarTime* out) { return Broken(t, Crt().gmtime64, _gmtime32, out); }

bool LocalTime(int64_t t, CalendarTime* out) {
  int offset;
  if (seam::detail::LocalOffset(&offset)) return UtcTime(t + int64_t(offset) * 60, out);
  return Broken(t, Crt().localtime64, _localtime32, out);
}
#endif

void ToUpperAnsi(char* text) {
  if (text) CharUpperA(text);
}

void ShowMessage(const char* text, const char* caption) {
  if (seam::detail::CaptureMessage(text, caption)) return;
  // Read now, not at start-up: a host or the tool may set it at any time.
  char setting[16];
  DWORD n = GetEnvironmentVariableA("ZRV2_MESSAGES", setting, sizeof setting);
  // The call returns 0 for an unset variable and the size needed, terminator included, for one
  // that does not fit. Fifteen characters return 15 and are parsed; sixteen return 17 and count as
  // no setting.
  MessageRoute route = ParseMessageRoute(n > 0 && n < sizeof setting ? setting : nullptr);
  if (route == MessageRoute::Box) {
    MessageBoxA(nullptr, text, caption, 0);
    return;
  }
  if (route == MessageRoute::None) return;
  char line[512];
  size_t length = FormatMessageLine(text, caption, line, sizeof line);
  // A length of 512 or more becomes 511, with the newline at index 510 and index 511 left for the
  // terminator OutputDebugStringA needs.
  if (length >= sizeof line) {  // cut, still one line
    length = sizeof line - 1;
    line[length - 1] = '\n';
  }
  if (route == MessageRoute::Debug) {
    OutputDebugStringA(line);
    return;
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  // A process without a standard error stream gets a null handle here, and the message is then
  // dropped.
  if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, line, static_cast<DWORD>(length), &written, nullptr);
}
}  // namespace plat
