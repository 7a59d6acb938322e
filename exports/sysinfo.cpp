// System and module information exports.
#include "frame/lock.h"
#include "host/sysinfo.h"
#include "zarvo2/sysinfo.h"

using namespace zr;

extern "C" {
int16_t ZRV2_API exeGetDllPath(const char* moduleName, char* buffer) {
  // The lock is a local, so it is held until the result has been computed and is let go on return.
  const ExportLock lock;
  // Both pointers pass through as given, and the return value goes back unchanged.
  return GetDllPath(moduleName, buffer);
}
void ZRV2_API zrv2_GetDllVersion(char* buffer) {
  const ExportLock lock;
  GetDllVersion(buffer);
}
int16_t ZRV2_API zrv2_GetOSVersionInfo(int32_t* platform, int32_t* major, int32_t* minor, int32_t* build) {
  const ExportLock lock;
  return GetOsVersionInfo(platform, major, minor, build);
}
int32_t ZRV2_API zrv2_DiskFreeMB(const char* path) {
  const ExportLock lock;
  return DiskFreeMB(path);
}
int32_t ZRV2_API zrv2_DiskFreeKB(const char* path) {
  const ExportLock lock;
  return DiskFreeKB(path);
}
int16_t ZRV2_API zrv2_ZuluDif(void) {
  const ExportLock lock;
  return ZuluDif();
}
}
