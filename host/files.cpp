#include "host/files.h"

#include "frame/blocks.h"

namespace zr {
// Paths go to the platform as they are, whatever their length: nothing here
// copies them.
int16_t FileExists(const char* path) { return plat::FileStat(path, nullptr) ? -1 : 0; }

int32_t FileSize(const char* path) {
  uint32_t size = 0;
  return plat::FileStat(path, &size) ? int32_t(size) : 0;
}

int16_t FileCreate(const char* path) {
  FileHandle h = plat::FileCreateAlways(path);
  if (h == kInvalidFile) return 1;
  plat::FileClose(h);
  return 0;
}

int16_t FileErase(const char* path) {
  if (FileExists(path)) (void)plat::FileDelete(path);
  return 0;
}

FileHandle FileOpen(const char* path, int16_t access, int16_t share) {
  return plat::FileOpenExisting(path, access, share);
}

int16_t FileReadExact(FileHandle handle, void* buffer, int32_t count) {
  // A negative count would be a read of gigabytes into the host's buffer.
  if (count < 0) return 1;
  uint32_t got = 0;
  return plat::FileRead(handle, buffer, uint32_t(count), &got) ? 0 : 1;
}

int16_t FileSeekTo(FileHandle handle, int32_t position) {
  if (position >= 0) (void)plat::FileSeek(handle, uint32_t(position));
  return 0;
}

int16_t FileWriteBytes(FileHandle handle, const void* buffer, int32_t count) {
  uint32_t written = 0;
  if (count > 0) (void)plat::FileWrite(handle, buffer, uint32_t(count), &written);
  return 0;
}

int16_t FileCloseHandle(FileHandle handle) {
  (void)plat::FileClose(handle);
  return 0;
}

int32_t FileLines(const char* path) {
  if (!FileExists(path)) return -1;
  uint32_t size = 0, high = 0;
  if (!plat::FileStat(path, &size, &high) || high != 0 || size > 0x7FFFFFFFu) return -1;
  const int64_t n = size;
  OwnedBlock block = OwnedBlock::Zeroed(n);
  const uint8_t* p = block.data();
  if (!p) return -1;  // no room to hold the file: no count at all
  FileHandle file = plat::FileOpenExisting(path, 0, 64);
  if (!file) return -1;
  uint32_t got = 0;
  bool whole = plat::FileRead(file, block.data(), size, &got) && got == size;
  plat::FileClose(file);
  int32_t lines = -1;
  if (whole) {  // never count bytes that were not read
    lines = 0;
    for (int64_t i = 0; i + 1 < n; ++i)
      if (p[i] == 13 && p[i + 1] == 10) ++lines;
    if (n > 2 && p[n - 2] != 13) ++lines;  // a last line without its end
  }
  return lines;
}
}  // namespace zr
