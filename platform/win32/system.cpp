// win32: modules, versions, OS version, disk space, clock, upper case and
// message boxes.
#include <windows.h>

#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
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
  // Linked into another module (the white-box tests): the module holding us.
  if (!m && !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&OwnModulePath), &m))
    return false;
  return ModuleFileName(m, buffer, capacity);
}

bool ModulePath(const char* moduleName, char* buffer, size_t capacity) {
  HMODULE m = LoadLibraryA(moduleName);
  if (reinterpret_cast<uintptr_t>(m) <= 32) return false;
  bool ok = ModuleFileName(m, buffer, capacity);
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
  if (!GetDiskFreeSpaceExA(path, &caller, &total, &all)) return false;
  *freeToCaller = caller.QuadPart;
  return true;
}

uint32_t TickCount() {
  uint32_t t;
  if (seam::detail::TickOverride(&t)) return t;
  return GetTickCount();
}

int64_t TimeNow() {
  int64_t t;
  if (seam::detail::TimeOverride(&t)) return t;
  return static_cast<int64_t>(_time64(nullptr));
}

namespace {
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

bool UtcTime(int64_t t, CalendarTime* out) {
  __time64_t tt = t;
  return Fill(_gmtime64(&tt), out);
}

bool LocalTime(int64_t t, CalendarTime* out) {
  int offset;
  if (seam::detail::LocalOffset(&offset)) return UtcTime(t + int64_t(offset) * 60, out);
  __time64_t tt = t;
  return Fill(_localtime64(&tt), out);
}

void ToUpperAnsi(char* text) {
  if (text) CharUpperA(text);
}

void ShowMessage(const char* text, const char* caption) {
  if (seam::detail::CaptureMessage(text, caption)) return;
  MessageBoxA(nullptr, text, caption, 0);
}
}  // namespace plat
