// Flat files by path and by open handle: the int* exports and the forms the
// container files, data files and capture read-back use.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zr {
using plat::FileHandle;
using plat::kInvalidFile;

int16_t FileExists(const char* path);  // -1 exists (_stat succeeds), 0 not
int32_t FileSize(const char* path);    // 0 when missing
int16_t FileCreate(const char* path);  // 0 created or emptied and closed, 1 not
int16_t FileErase(const char* path);   // 0; a failed deletion is not reported
// access 0 read, 1 write, 2 both, other queries only; share 0/64 others may
// read and write, 32 read, 48 write, other neither. Never creates.
FileHandle FileOpen(const char* path, int16_t access, int16_t share);  // 0 on failure
int16_t FileReadExact(FileHandle handle, void* buffer, int32_t count);  // 0 exact, 1 not
int16_t FileSeekTo(FileHandle handle, int32_t position);                // 0
int16_t FileWriteBytes(FileHandle handle, const void* buffer, int32_t count);  // 0
int16_t FileCloseHandle(FileHandle handle);                             // 0
// CR LF ended lines, plus an unended last one; -1 when the file is missing,
// cannot be opened, held in memory or read in full.
int32_t FileLines(const char* path);
}  // namespace zr
