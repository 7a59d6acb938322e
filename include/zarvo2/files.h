/* zarvo2: flat-file access by path and by open handle.
 *
 * Paths are zero-terminated ANSI text. A file handle is a 32-bit value, never
 * 0 for an open file. */
#ifndef ZARVO2_FILES_H
#define ZARVO2_FILES_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* -1 when the file exists, else 0. Nothing is opened. */
int16_t ZRV2_API intFileExists(const char* path);

/* The file's size; 0 when it does not exist. Nothing is opened. */
int32_t ZRV2_API intFileSize(const char* path);

/* Creates the file, or empties it. 0 on success, 1 when it cannot be made. */
int16_t ZRV2_API intFileCreate(const char* path);

/* Deletes the file when it exists. Returns 0. */
int16_t ZRV2_API intFileErase(const char* path);

/* Opens an existing file. access: 0 read, 1 write, 2 read and write, other:
 * queries only. share: 0 or 64 others may read and write, 32 read, 48 write,
 * 16 and any other value neither. Returns the handle; 0 on failure. */
uint32_t ZRV2_API intFileOpen(const char* path, int16_t access, int16_t share);

/* Reads count bytes at the current position. 0 when exactly count bytes were
 * read; 1 otherwise (the bytes that were there are placed). */
int16_t ZRV2_API intFileRead(uint32_t handle, void* buffer, int32_t count);

/* Moves to position from the start of the file. Returns 0. */
int16_t ZRV2_API intFileSeek(uint32_t handle, int32_t position);

/* Writes count bytes at the current position. Returns 0. */
int16_t ZRV2_API intFileWrite(uint32_t handle, const void* buffer, int32_t count);

/* Closes the handle. Returns 0. */
int16_t ZRV2_API intFileClose(uint32_t handle);

/* Number of CR LF ended lines (plus an unended last line); -1 when the file
 * does not exist, cannot be opened or read in full. */
int32_t ZRV2_API intFileLines(const char* path);

ZRV2_EXTERN_C_END

#endif
