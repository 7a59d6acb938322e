/* zarvo2: system and module information.
 *
 * Text buffers the host passes are filled up to their current string length
 * (the host passes a string of that many spaces). */
#ifndef ZARVO2_SYSINFO_H
#define ZARVO2_SYSINFO_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* Reports the operating-system type, fixed at load.
 * Returns: 0 Windows 95, 1 NT 4 and earlier, 2 Windows 98/Me, 3 Windows 2000
 * and later. POSIX: from the version record of zrv2_GetOSVersionInfo, so 3
 * on kernels 5 and later, 1 before. */
int16_t ZRV2_API zrv2_OsType(void);

/* Writes the file version of path ("a.b.c.d") into buffer.
 * Arguments: buffer: its capacity is its string length on entry.
 * Returns: 0 when it fitted, or when the file has no version (then the
 * buffer holds ""); otherwise the number of characters that did not fit (the
 * first capacity characters are written, without a terminator). */
int16_t ZRV2_API exeGetFileVersion(const char* path, char* buffer);

/* Loads the named module (win32: LoadLibrary's search; POSIX: dlopen's name
 * or path), writes its full path into buffer, and releases the module again.
 * Arguments: buffer: receives at most its string length on entry, terminated
 * within it.
 * Returns: 0, also when the path was cut; 1 when the module cannot be loaded
 * (buffer untouched). */
int16_t ZRV2_API exeGetDllPath(const char* moduleName, char* buffer);

/* Copies the library's version text (four numbers such as "2.0.0.0": the
 * version resource of its own file; POSIX: the version it was built with)
 * into buffer.
 * Arguments: buffer: receives the text whole with its terminator when its
 * string length on entry holds it, else only that many characters, the
 * buffer keeping its own terminator.
 * Returns: nothing. */
void ZRV2_API zrv2_GetDllVersion(char* buffer);

/* Writes the platform id, major and minor version and build number of the
 * system's version record; outside the NT family (platform 2) only the low
 * 16 bits of the build number, whose high half repeats major and minor
 * there. POSIX: platform 2 and the kernel release "major.minor.patch".
 * Arguments: platform, major, minor, build: receive the figures; a null
 * pointer is skipped.
 * Returns: 0. */
int16_t ZRV2_API zrv2_GetOSVersionInfo(int32_t* platform, int32_t* major, int32_t* minor,
                                       int32_t* build);

/* Measures the free space available to the caller on the disk of path.
 * Arguments: path: a folder on the disk, for example its root.
 * Returns: the space in whole MiB (2^20 bytes), truncated, saturated at
 * 2147483647; -1 when the disk cannot be queried or OsType is 0. */
int32_t ZRV2_API zrv2_DiskFreeMB(const char* path);

/* As zrv2_DiskFreeMB, in whole KiB.
 * Returns: the same figure in whole KiB (1024 bytes), truncated, saturated at
 * 2147483647 (just under 2 TiB); -1 on the same failures. */
int32_t ZRV2_API zrv2_DiskFreeKB(const char* path);

/* Reports the hours to add to the local clock to reach UTC.
 * Returns: 0 to 23: the UTC hour minus the local hour of one clock reading,
 * plus 24 when negative (minutes are ignored, so a half-hour zone gives the
 * difference of the hour fields). */
int16_t ZRV2_API zrv2_ZuluDif(void);

ZRV2_EXTERN_C_END

#endif
