// POSIX saves: what the path ends at is found first (through symbolic
// links); a regular file is replaced by a complete temporary beside it
// (written, fsync'ed, renamed over it, the folder fsync'ed), anything else is
// written the way creating it afresh would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
using seam::SaveStep;
using seam::detail::SaveStepFails;

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links

bool Copy(char* to, const char* from, size_t n) {
  if (n >= PATH_MAX) return false;
  std::memcpy(to, from, n);
  to[n] = 0;
  return true;
}

size_t FolderLength(const char* path) {  // up to and with the last '/'
  const char* slash = std::strrchr(path, '/');
  return slash ? size_t(slash - path) + 1 : 0;
}

// The file a path ends at: a symbolic link's target, followed link after
// link (a link's relative target counts from the link's folder). Returns
// false where opening the path would fail on the links themselves.
bool FinalPath(const char* path, char* out, struct stat* st, bool* exists) {
  if (!Copy(out, path, std::strlen(path))) return false;
  for (int hop = 0;; ++hop) {
    if (lstat(out, st) != 0) {
      *exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      return true;
    }
    if (hop == kMaxLinks) return false;
    char link[PATH_MAX];
    ssize_t n = readlink(out, link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = 0;
    if (link[0] == '/') {
      if (!Copy(out, link, size_t(n))) return false;
    } else {
      size_t folder = FolderLength(out);
      if (folder + size_t(n) >= PATH_MAX) return false;
      std::memcpy(out + folder, link, size_t(n) + 1);
    }
  }
}

bool WriteAll(int fd, const void* data, uint32_t size) {
  uint32_t wanted = size;
  if (!seam::detail::WriteAllowed(size, &wanted) || SaveStepFails(SaveStep::Write)) return false;
  const char* p = static_cast<const char*>(data);
  uint32_t done = 0;
  while (done < wanted) {
    size_t chunk = wanted - done > (1u << 30) ? (1u << 30) : wanted - done;
    ssize_t n = write(fd, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += uint32_t(n);
  }
  return done == size;
}

// No write permission for anyone is a read-only file, whoever asks: Windows
// refuses to replace a read-only file even for an administrator.
bool ReadOnly(const char* path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || access(path, W_OK) != 0;
}

// The direct create, for targets that take no temporary: a device or a pipe
// as it is, a regular file emptied first.
SaveResult WriteDirectly(const char* path, const void* data, uint32_t size) {
  if (SaveStepFails(SaveStep::Open)) return SaveResult::CannotCreate;
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return SaveResult::CannotCreate;  // a pipe without a reader, too
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && ftruncate(fd, 0) != 0) {
    close(fd);
    return SaveResult::CannotCreate;
  }
  bool ok = WriteAll(fd, data, size);
  if (ok && regular) ok = !SaveStepFails(SaveStep::Flush) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok ? SaveResult::Saved : SaveResult::WriteFailed;
}

void SyncFolder(const char* file) {
  char folder[PATH_MAX];
  size_t n = FolderLength(file);
  if (!Copy(folder, n ? file : ".", n ? n : 1)) return;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);  // some file systems cannot; the rename stands either way
  close(fd);
}
}  // namespace

SaveResult FileSaveWhole(const char* path, const void* data, uint32_t size) {
  if (!path || (!data && size)) return SaveResult::CannotCreate;
  // Whatever the path reaches that is no regular file (a device, a pipe,
  // also through links such as /dev/stdout) is written as it is.
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return WriteDirectly(path, data, size);
  char target[PATH_MAX];
  bool exists = false;
  if (!FinalPath(path, target, &st, &exists)) return SaveResult::CannotCreate;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return SaveResult::CannotCreate;
    if (!S_ISREG(st.st_mode)) return WriteDirectly(target, data, size);
    if (ReadOnly(target, st)) return SaveResult::CannotCreate;
    // The sharing rule of the direct create: refused while any handle holds it.
    FileHandle probe = FileOpenExisting(target, 2, 16);
    if (!probe) return SaveResult::CannotCreate;
    FileClose(probe);
  }

  char temp[PATH_MAX];
  size_t folder = FolderLength(target);
  const char* name = target + folder;
  if (!*name || folder + kSaveTempNameLength >= PATH_MAX) return SaveResult::CannotCreate;
  std::memcpy(temp, target, folder);
  SaveTempName(name, std::strlen(name), false, temp + folder);

  // What a killed save left is removed and made afresh: whatever stands
  // under that name now (a link, another owner's file) is never written.
  if (SaveStepFails(SaveStep::Open)) return SaveResult::CannotCreate;
  (void)unlink(temp);
  int fd = open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, exists ? 0600 : 0666);
  if (fd < 0) {
    // No temporary here (a folder we may not add to, a name too long): the
    // file itself still takes the bytes, as the direct create would.
    return WriteDirectly(target, data, size);
  }
  if (exists) {
    (void)fchown(fd, st.st_uid, st.st_gid);  // only for the privileged
    (void)fchmod(fd, st.st_mode & 07777);
  }
  SaveResult result = SaveResult::Saved;
  if (!WriteAll(fd, data, size) || SaveStepFails(SaveStep::Flush) || fsync(fd) != 0)
    result = SaveResult::WriteFailed;
  if (close(fd) != 0 && result == SaveResult::Saved) result = SaveResult::WriteFailed;
  if (result == SaveResult::Saved && (SaveStepFails(SaveStep::Rename) || std::rename(temp, target) != 0))
    result = SaveResult::CannotCreate;
  if (result != SaveResult::Saved) {
    (void)unlink(temp);
    return result;
  }
  SyncFolder(target);
  return SaveResult::Saved;
}
}  // namespace plat
