/* zarvo2: system and module information.
 *
 * Text buffers the host passes are filled up to their current string length
 * (the host passes a string of that many spaces). */
#ifndef ZARVO2_SYSINFO_H
#define ZARVO2_SYSINFO_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* Operating-system type: 0 Windows 95, 1 NT 4 and earlier, 2 Windows 98/Me,
 * 3 Windows 2000 and later (natively: 3). */
int16_t ZRV2_API zrv2_OsType(void);

/* Writes the file version of path ("a.b.c.d") into buffer, whose capacity is
 * its string length on entry. Returns 0 when it fitted, or when the file has
 * no version (then the buffer holds ""); otherwise the number of characters
 * that did not fit (the first capacity characters are written, without a
 * terminator). */
int16_t ZRV2_API exeGetFileVersion(const char* path, char* buffer);

/* Writes the full path of the named module into buffer (at most its string
 * length on entry). Returns 0; 1 when the module cannot be loaded. */
int16_t ZRV2_API exeGetDllPath(const char* moduleName, char* buffer);

/* Copies the library's version text into buffer, at most the buffer's string
 * length on entry (terminated when it fits). */
void ZRV2_API zrv2_GetDllVersion(char* buffer);

/* Writes the platform id, major and minor version and build number. Returns 0. */
int16_t ZRV2_API zrv2_GetOSVersionInfo(int32_t* platform, int32_t* major, int32_t* minor,
                                       int32_t* build);

/* Free space available to the caller on the disk of path, in MiB; -1 on
 * failure. */
int32_t ZRV2_API zrv2_DiskFreeMB(const char* path);

/* Free space available to the caller on the disk of path, in KiB (1024
 * bytes), saturated at 2147483647; -1 on failure. */
int32_t ZRV2_API zrv2_DiskFreeKB(const char* path);

/* Hours to add to the local clock to reach UTC, 0 to 23. */
int16_t ZRV2_API zrv2_ZuluDif(void);

ZRV2_EXTERN_C_END

#endif
