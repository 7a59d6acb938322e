/* zarvo2: flat-file access by path and by open handle.
 *
 * Paths are zero-terminated ANSI text of any length. A file handle is a
 * 32-bit value, never 0 for an open file (win32: the file's HANDLE; POSIX: an
 * entry of the library's own handle table, not a file descriptor). Positions
 * run from the start of the file, 0 to 2^31 - 1. */
#ifndef ZARVO2_FILES_H
#define ZARVO2_FILES_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* Tells whether the path exists (_stat succeeds, folders included).
 * Nothing is opened.
 * Returns: ZRV2_TRUE (-1) when the path exists, else ZRV2_FALSE (0). */
int16_t ZRV2_API intFileExists(const char* path);

/* Reports a file's size. Nothing is opened.
 * Returns: the file's size (low 32 bits, so a file of 2 to 4 GB gives a
 * negative size); 0 when it does not exist, as for an empty file, and 0 for
 * a folder on every build. */
int32_t ZRV2_API intFileSize(const char* path);

/* Creates the file, or empties it, and closes it again.
 * Returns: 0 on success; 1 when it cannot be made (no such folder, no
 * permission, a read-only file, also for a privileged caller, or another
 * handle holds the file without sharing writes: it is then left as it
 * was). */
int16_t ZRV2_API intFileCreate(const char* path);

/* Deletes the file when it exists.
 * Returns: 0, also when the deletion failed (for example while a handle
 * holds the file). */
int16_t ZRV2_API intFileErase(const char* path);

/* Opens an existing file; never creates one.
 * Arguments: access: 0 read, 1 write, 2 read and write, other: queries only
 * (size, close). share, what other handles may do meanwhile: 0 or 64 read
 * and write, 32 read, 48 write, 16 and any other value neither.
 * Returns: the handle; 0 on failure.
 * Notes: an open fails when its access is not shared by a handle already
 * open on the file, or its share code does not allow such a handle's access.
 * (POSIX: checked exactly among this process's handles; towards other
 * processes, share "neither" is an exclusive flock() and every other readable
 * or writable handle a shared one.) */
ZrFile ZRV2_API intFileOpen(const char* path, int16_t access, int16_t share);

/* Reads count bytes at the current position into buffer.
 * Returns: 0 when exactly count bytes were read; 1 otherwise: a read past the
 * end (the bytes that were there are placed), a handle not open for reading,
 * a negative count (nothing is read). */
int16_t ZRV2_API intFileRead(ZrFile handle, void* buffer, int32_t count);

/* Moves to position from the start of the file (beyond the end is allowed).
 * Returns: 0; a failure, a negative position included, leaves the position
 * and is not reported. */
int16_t ZRV2_API intFileSeek(ZrFile handle, int32_t position);

/* Writes count bytes from buffer at the current position (nothing when
 * count is 0 or negative).
 * Returns: 0: failures and short writes are not reported; check the file's
 * size where it matters. */
int16_t ZRV2_API intFileWrite(ZrFile handle, const void* buffer, int32_t count);

/* Closes the handle.
 * Returns: 0. */
int16_t ZRV2_API intFileClose(ZrFile handle);

/* Counts the lines of a file: each CR LF pair counts one, plus one when the
 * file is longer than 2 bytes and its second-last byte is not CR (a last
 * line without its end).
 * Returns: the number of lines ("ab" and an empty file give 0); -1 when the
 * file does not exist, cannot be opened, cannot be held in memory or read in
 * full.
 * Notes: the file is read whole into memory, shared with readers and
 * writers. */
int32_t ZRV2_API intFileLines(const char* path);

ZRV2_EXTERN_C_END

#endif
