// Flat-file exports.
#include "host/files.h"
#include "zarvo2/files.h"

using namespace zr;

extern "C" {
int16_t ZRV2_API intFileExists(const char* path) { return FileExists(path); }
int32_t ZRV2_API intFileSize(const char* path) { return FileSize(path); }
int16_t ZRV2_API intFileCreate(const char* path) { return FileCreate(path); }
int16_t ZRV2_API intFileErase(const char* path) { return FileErase(path); }
uint32_t ZRV2_API intFileOpen(const char* path, int16_t access, int16_t share) { return FileOpen(path, access, share); }
int16_t ZRV2_API intFileRead(uint32_t handle, void* buffer, int32_t count) { return FileReadExact(handle, buffer, count); }
int16_t ZRV2_API intFileSeek(uint32_t handle, int32_t position) { return FileSeekTo(handle, position); }
int16_t ZRV2_API intFileWrite(uint32_t handle, const void* buffer, int32_t count) {
  return FileWriteBytes(handle, buffer, count);
}
int16_t ZRV2_API intFileClose(uint32_t handle) { return FileCloseHandle(handle); }
int32_t ZRV2_API intFileLines(const char* path) { return FileLines(path); }
}
