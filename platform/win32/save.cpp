// win32 saves: a disk file is replaced by a complete temporary beside it,
// written through to the disk and moved over it; a device, a link, or a
// target whose folder takes no temporary is written the way CreateFile with
// CREATE_ALWAYS would.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
using seam::SaveStep;
using seam::detail::SaveStepFails;

bool WriteAll(HANDLE h, const void* data, uint32_t size) {
  uint32_t wanted = size;
  if (!seam::detail::WriteAllowed(size, &wanted) || SaveStepFails(SaveStep::Write)) return false;
  DWORD n = 0;
  return WriteFile(h, data, wanted, &n, nullptr) && n == size;
}

SaveResult Finish(HANDLE h, bool written, bool flush) {
  bool ok = written;
  if (ok && flush) ok = !SaveStepFails(SaveStep::Flush) && FlushFileBuffers(h);
  ok = CloseHandle(h) && ok;
  return ok ? SaveResult::Saved : SaveResult::WriteFailed;
}

SaveResult WriteDirectly(const char* path, const void* data, uint32_t size) {
  if (SaveStepFails(SaveStep::Open)) return SaveResult::CannotCreate;
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return SaveResult::CannotCreate;
  return Finish(h, WriteAll(h, data, size), GetFileType(h) == FILE_TYPE_DISK);
}

size_t FolderLength(const char* path) {  // up to and with the last separator
  size_t n = 0;
  for (size_t i = 0; path[i]; ++i)
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) n = i + 1;
  return n;
}

// What a replace keeps: the attributes a new file may carry. Read-only,
// hidden and system files are refused before, as CreateFile refuses them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
}  // namespace

SaveResult FileSaveWhole(const char* path, const void* data, uint32_t size) {
  if (!path || (!data && size)) return SaveResult::CannotCreate;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  // The target as it is now: open it as the direct create would (writable,
  // nobody else holding it), without changing it.
  HANDLE probe = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return SaveResult::CannotCreate;  // a folder, read-only, held, no path
  } else {
    bool disk = GetFileType(probe) == FILE_TYPE_DISK;
    if (!disk) {  // a device: written as it is, through this very handle
      if (SaveStepFails(SaveStep::Open)) {
        CloseHandle(probe);
        return SaveResult::CannotCreate;
      }
      return Finish(probe, WriteAll(probe, data, size), false);
    }
    CloseHandle(probe);
    attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                       FILE_ATTRIBUTE_SYSTEM)))
      return SaveResult::CannotCreate;
    // A link is written through, so that it stays and its target changes.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return WriteDirectly(path, data, size);
  }

  size_t length = std::strlen(path), folder = FolderLength(path);
  char temp[MAX_PATH];
  if (folder == length || folder + kSaveTempNameLength >= MAX_PATH) return WriteDirectly(path, data, size);
  std::memcpy(temp, path, folder);
  SaveTempName(path + folder, length - folder, true, temp + folder);

  if (SaveStepFails(SaveStep::Open)) return SaveResult::CannotCreate;
  (void)DeleteFileA(temp);  // what a killed save left
  HANDLE h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WriteDirectly(path, data, size);
  SaveResult result = Finish(h, WriteAll(h, data, size), true);
  if (result == SaveResult::Saved) {
    if (SaveStepFails(SaveStep::Rename)) {
      result = SaveResult::CannotCreate;
    } else if (!MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      // Where MoveFileEx is a stub (Windows 95, 98, Me) the file takes the
      // bytes itself.
      if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        (void)DeleteFileA(temp);
        return WriteDirectly(path, data, size);
      }
      result = SaveResult::CannotCreate;
    }
  }
  if (result != SaveResult::Saved) {
    (void)DeleteFileA(temp);
    return result;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES)
    (void)SetFileAttributesA(path, (attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
  return SaveResult::Saved;
}
}  // namespace plat
