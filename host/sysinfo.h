// System and module information: module paths, the library's version, the
// OS version record, free disk space and the offset of local time from UTC.
#pragma once

#include <cstdint>

namespace zr {
// buffer's capacity is its string length on entry in all three.
int16_t GetDllPath(const char* moduleName, char* buffer);  // 0, or 1 when it cannot be loaded
void GetDllVersion(char* buffer);
int16_t GetOsVersionInfo(int32_t* platform, int32_t* major, int32_t* minor, int32_t* build);  // 0

// Free bytes available to the caller, as MiB or KiB; -1 when OsType is 0 or
// the query fails.
int32_t DiskFreeMB(const char* path);
int32_t DiskFreeKB(const char* path);
// The same arithmetic over a given count of free bytes.
int32_t MiBOf(uint64_t freeBytes);
int32_t KiBOf(uint64_t freeBytes);

int16_t ZuluDif();  // hours to add to local time to reach UTC, 0..23
}  // namespace zr
