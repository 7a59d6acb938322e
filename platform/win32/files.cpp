// win32 files: the Windows file services; a handle is the HANDLE value.
#include <windows.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
// 0 and kInvalidFile are never files; the latter is also the pseudo handle
// of the current process, which must not reach CloseHandle.
HANDLE AsHandle(FileHandle h) {
  return (h == 0 || h == kInvalidFile) ? nullptr : reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h));
}
FileHandle FromHandle(HANDLE h) { return static_cast<FileHandle>(reinterpret_cast<uintptr_t>(h)); }

DWORD AccessFlags(int access) {
  unsigned bits = AccessBits(access);
  return (bits & kFileRead ? GENERIC_READ : 0) | (bits & kFileWrite ? GENERIC_WRITE : 0);
}

DWORD ShareFlags(int share) {
  unsigned bits = ShareBits(share);
  return (bits & kFileRead ? FILE_SHARE_READ : 0) | (bits & kFileWrite ? FILE_SHARE_WRITE : 0);
}

// CreateFile refuses to write to a read-only file, but not under Wine for a
// privileged user, who could then write where Windows would not.
bool ReadOnlyFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

bool FileStat(const char* path, uint32_t* size, uint32_t* high) {
  // The 64-bit form: _stat's 32-bit size field may refuse a file of 2 GB or
  // more, which would then look missing.
  struct _stati64 st;
  if (!path || _stati64(path, &st) != 0) return false;
  if (size) *size = static_cast<uint32_t>(st.st_size);
  if (high) *high = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) >> 32);
  return true;
}

FileHandle FileOpenExisting(const char* path, int access, int share) {
  if (!path) return 0;
  if ((access == 1 || access == 2) && ReadOnlyFile(path)) return 0;  // as under Windows, whoever asks
  HANDLE h = CreateFileA(path, AccessFlags(access), ShareFlags(share), nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? 0 : FromHandle(h);
}

FileHandle FileCreateAlways(const char* path) {
  if (!path) return kInvalidFile;
  if (ReadOnlyFile(path)) return kInvalidFile;
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidFile : FromHandle(h);
}

bool FileRead(FileHandle h, void* buffer, uint32_t count, uint32_t* got) {
  DWORD n = 0;
  HANDLE f = AsHandle(h);
  uint32_t wanted = count;
  if (f && (buffer || count == 0)) seam::detail::ReadLimit(&wanted);
  bool ok = f && (buffer || count == 0) && ReadFile(f, buffer, wanted, &n, nullptr);
  if (got) *got = n;
  return ok && n == count;
}

bool FileWrite(FileHandle h, const void* buffer, uint32_t count, uint32_t* written) {
  DWORD n = 0;
  HANDLE f = AsHandle(h);
  bool ok = f && (buffer || count == 0);
  uint32_t wanted = count;
  if (ok) {
    switch (seam::detail::WriteOutcome(&wanted)) {
      case 1: ok = false; break;
      case 2: break;  // wanted is now the shortened count
      default: wanted = count; break;
    }
  }
  if (ok) ok = WriteFile(f, buffer, wanted, &n, nullptr) != 0;
  if (written) *written = n;
  return ok && n == count;
}

bool FileSeek(FileHandle h, uint32_t position) {
  HANDLE f = AsHandle(h);
  if (!f) return false;
  // No high part: the position is a signed 32-bit move from the start.
  return SetFilePointer(f, static_cast<LONG>(position), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool FileSizeOf(FileHandle h, uint32_t* low, uint32_t* high) {
  HANDLE f = AsHandle(h);
  if (!f) return false;
  // 0xFFFFFFFF is also the low half of a real size; only the error tells.
  SetLastError(NO_ERROR);
  DWORD top = 0;
  DWORD n = GetFileSize(f, &top);
  if (n == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  if (low) *low = n;
  if (high) *high = top;
  return true;
}

bool FileClose(FileHandle h) {
  HANDLE f = AsHandle(h);
  return f && CloseHandle(f) != 0;
}

bool FileDelete(const char* path) {
  // DeleteFile, not OpenFile(OF_DELETE): OpenFile searches the program's
  // folder and the system folders for a bare name, so it could delete some
  // other file of that name, and it cannot take a path beyond 127 characters.
  return path && DeleteFileA(path) != 0;
}
}  // namespace plat
