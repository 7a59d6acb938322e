// Flat-file exports.
#include "frame/lock.h"
#include "host/files.h"
#include "zarvo2/files.h"

using namespace zr;

extern "C" {
// The lock ends on return, so a file found here may be gone when intFileOpen runs; callers still
// have to check that result.
int16_t ZRV2_API intFileExists(const char* path) {
  const ExportLock lock;
  return FileExists(path);
}
int32_t ZRV2_API intFileSize(const char* path) {
  const ExportLock lock;
  return FileSize(path);
}
int16_t ZRV2_API intFileCreate(const char* path) {
  const ExportLock lock;
  return FileCreate(path);
}
int16_t ZRV2_API intFileErase(const char* path) {
  const ExportLock lock;
  return FileErase(path);
}
ZrFile ZRV2_API intFileOpen(const char* path, int16_t access, int16_t share) {
  const ExportLock lock;
  return FileOpen(path, access, share);
}
int16_t ZRV2_API intFileRead(ZrFile handle, void* buffer, int32_t count) {
  const ExportLock lock;
  return FileReadExact(handle, buffer, count);
}
// Seeking and the read or write after it are separate exports, each with its own lock. Threads
// that share a handle must therefore do their own locking around the pair, or one can move the
// position under the other.
int16_t ZRV2_API intFileSeek(ZrFile handle, int32_t position) {
  const ExportLock lock;
  return FileSeekTo(handle, position);
}
int16_t ZRV2_API intFileWrite(ZrFile handle, const void* buffer, int32_t count) {
  const ExportLock lock;
  return FileWriteBytes(handle, buffer, count);
}
int16_t ZRV2_API intFileClose(ZrFile handle) {
  const ExportLock lock;
  return FileCloseHandle(handle);
}
int32_t ZRV2_API intFileLines(const char* path) {
  const ExportLock lock;
  return FileLines(path);
}
}
